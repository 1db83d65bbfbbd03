/*
 * Turns the tokens of one scanned chunk into identifiers and values of the kept rows. One pass
 * walks forward over the chosen fields that lie in the chunk and writes each to its slot; a second
 * goes over the tokens the scan listed in its checks and tests their range without storing
 * anything. Both report to one fault, which ends up naming the earliest bad token, so neither pass
 * stops at its first failure.
 */
#include "reader/valueconvert.hpp"

#include <algorithm>

#include "numbers/numbers.hpp"
#include "numbers/sixdigits.hpp"
#include "common/fastcounts.hpp"

namespace {

void notefault(tokenfault& fault, std::size_t token, readerror kind) {
    // The second pass may find a token before one the conversion has already noted, so the lower
    // token wins whatever order they come in.
    if (fault.kind == readerror::none || token < fault.token) fault = {kind, token};
}

const char* tokenat(const char* text, const chunkscan& scan, const chunkplan& plan, tokenwalk& walk, int64_t field) {
    return walkto(text, scan, walk, static_cast<std::size_t>(field - plan.field));
}

}  // namespace

tokenfault convertchunk(const char* text, const char* textend, const chunkscan& scan, const chunkplan& plan,
                        const recordshape& shape, keptrows& rows) {
    tokenfault fault;
    if (plan.tokens == 0) return fault;
    int64_t first = plan.field, last = plan.field + static_cast<int64_t>(plan.tokens);
    std::span<const int32_t> chosen = rows.chosen;
    const int32_t* row = chosen.data() + rowsbefore(rows, first / shape.width);
    const int32_t* rowsend = chosen.data() + chosen.size();
    // The kept fields come in order: each is found reading on from the one before.
    tokenwalk walk = firsttoken(text, scan);
    uint64_t converted = 0, boxed = 0;
    for (; row != rowsend && *row <= (last - 1) / shape.width; ++row) {
        auto k = static_cast<std::size_t>(row - chosen.data());
        int64_t identifier = *row * shape.width;
        if (identifier >= first) {
            scannedinteger id = scaninteger(tokenat(text, scan, plan, walk, identifier));
            walk.at += id.length;
            if (id.status == numberscan::ok)
                idof(rows, k) = id.value;
            else
                notefault(fault, static_cast<std::size_t>(identifier - first), readerror::identifierrange);
        }
        double* values = rowof(rows, k);
        // A record may start in an earlier chunk: with its identifier at field 24 and the chunk's
        // first field at 30, columns 0 to 3 lie before the chunk and lowest is 4.
        int64_t lowest = std::max<int64_t>(0, first - identifier - 2);
        int64_t beyond = std::min<int64_t>(shape.n, last - identifier - 2);
        const int32_t* column = chosen.data() + rowsbefore(rows, lowest);
        for (; column != rowsend && *column < beyond; ++column) {
            int64_t field = identifier + 2 + *column;
            // The token is a whole number of the plain shape: the scan checked it.
            double& value = values[column - chosen.data()];
            const char* at = tokenat(text, scan, plan, walk, field);
            const char* end = rows.boxed ? readboxed(at, textend, value) : nullptr;
            boxed += end != nullptr ? 1 : 0;
            // A null from readboxed only sends the same token on to convertfield, whose null alone
            // counts as a fault.
            if (end == nullptr) end = convertfield(at, textend, value);
            ++converted;
            if (end != nullptr)
                walk.at = end;
            else
                notefault(fault, static_cast<std::size_t>(field - first), readerror::valuerange);
        }
    }
    countfast(fastcount.bulk, converted);
    countfast(fastcount.sixdigits, boxed);
    for (uint32_t token : scan.checks) {
        // Stopping here relies on the checks being in ascending order.
        if (token >= plan.tokens) break;
        int64_t column = columnof(shape, first + token);
        const char* at = tokenstart(text, scan, token);
        // Column -2 is the identifier, two fields before column 0; column -1, the field between
        // them, has no range to check.
        if (column == -2 && scaninteger(at).status != numberscan::ok)
            notefault(fault, token, readerror::identifierrange);
        if (column >= 0 && checkdouble(at).status != numberscan::ok) notefault(fault, token, readerror::valuerange);
    }
    return fault;
}
