#include "matrixfiles.hpp"

#include <algorithm>
#include <cerrno>
#include <numeric>
#include <vector>

readfailure readrecords(matrixinput& input, int32_t n, std::span<const int32_t> chosen, rowsink& sink,
                        const readsettings& settings) {
    if (settings.threads > 1 && n > 0) return readblocks(input, n, chosen, sink, settings);
    return readinorder(input, n, chosen, sink);
}

readfailure readkept(matrixinput& input, int32_t n, std::span<const int32_t> chosen, keptmatrix& kept,
                     const readsettings& settings) {
    rowsink sink;
    sinkvalues(sink, kept, chosen.size());
    return readrecords(input, n, chosen, sink, settings);
}

void writesubmatrix(rowsink& sink, const outputtarget& target, std::size_t m, const fileidentity& input,
                    const writesettings& settings) {
    sink = {};
    sink.errnum = openoutput(target, input, sink.out);
    sinktext(sink, m, settings);
}

int finishsubmatrix(rowsink& sink, bool keep) {
    if (keep) flushtext(sink);
    return closeoutput(sink.out, keep ? sink.errnum : ECANCELED);
}

int writekept(const std::string& path, const keptmatrix& kept, const writesettings& settings) {
    std::vector<int32_t> all(kept.ids.size());
    std::iota(all.begin(), all.end(), 0);
    keptrows rows;
    if (!startrows(rows, all, 1)) return ENOMEM;
    rowsink sink;
    writesubmatrix(sink, resolvetarget(path), all.size(), {}, settings);
    textpiece text;
    for (std::size_t k = 0; k < all.size() && wantsrows(sink); ++k) {
        idof(rows, k) = kept.ids[k];
        std::copy_n(kept.values.begin() + static_cast<std::ptrdiff_t>(k * all.size()), all.size(), rowof(rows, k));
        takerows(sink, rows, k, k + 1, text);
        sendtext(sink, text);
    }
    return finishsubmatrix(sink, true);
}
