#include "reader/header.hpp"

#include "reader/fields.hpp"
#include "reader/grammar.hpp"

readfailure readheader(matrixinput& input, int32_t& n) {
    if (!skipspace(input)) return failat(input, readerror::nocount);
    scannedinteger count = scanwhole(input, scaninteger);
    if (count.status != numberscan::ok)
        return failat(input, count.status == numberscan::malformed ? readerror::nocount : readerror::countrange);
    if (count.value < 0) return failat(input, readerror::negativecount);
    input.pos += count.length;
    int64_t labels = headerlabelsof(count.value);
    for (int64_t label = 0; label < labels; ++label)
        if (!skipword(input)) return ended(input, readerror::shortheader, label, labels);
    n = count.value;
    return {};
}
