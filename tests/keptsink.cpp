/*
 * Connects the reader and the writer to a matrix of doubles held in memory. On the way in,
 * readkept sizes the matrix and gives the reader callbacks that copy finished rows into it, so the
 * matrix must stay in place until readrecords returns. On the way out, writekept feeds the stored
 * rows one by one to a row sink.
 */
#include "keptsink.hpp"

#include <algorithm>
#include <numeric>

namespace {

// Row k lands at k * m, whatever order the ranges come in: with m = 3, row 2 fills values 6 to 8.
void keeprows(keptmatrix& kept, const keptrows& rows, std::size_t first, std::size_t last) {
    for (std::size_t k = first; k < last; ++k) {
        kept.ids[k] = idof(rows, k);
        std::copy_n(rowof(rows, k), rows.m, kept.values.begin() + static_cast<std::ptrdiff_t>(k * rows.m));
    }
}

void takekept(void* taker, const keptrows& rows, std::size_t first, std::size_t last) {
    keeprows(*static_cast<keptmatrix*>(taker), rows, first, last);
}

// In stages, the rows whole by a stage are kept at once, by the calling thread.
stageitems aimkept(void* taker, const keptrows& rows, std::size_t whole, std::size_t) {
    // The max makes the range empty when `whole` lies before the first row held.
    keeprows(*static_cast<keptmatrix*>(taker), rows, rows.from, std::max(rows.from, whole));
    return {};
}

void runkept(void*, const keptrows&, std::size_t) {}

}  // namespace

readfailure readkept(matrixinput& input, int32_t n, std::span<const int32_t> chosen, keptmatrix& kept,
                     const readsettings& settings) {
    std::size_t m = chosen.size();
    kept.ids.assign(m, 0);
    kept.values.assign(m * m, 0.0);
    rowhandoff handoff;
    handoff.taker = &kept;
    // An empty choice still gets a group of one row, not zero.
    handoff.grouprows = std::max<std::size_t>(m, 1);
    handoff.boxable = false;
    handoff.take = takekept;
    handoff.aim = aimkept;
    handoff.run = runkept;
    return readrecords(input, n, chosen, handoff, settings);
}

int writekept(const std::string& path, const keptmatrix& kept, const writesettings& settings) {
    std::vector<int32_t> all(kept.ids.size());
    std::iota(all.begin(), all.end(), 0);
    keptrows rows;
    if (!startrows(rows, all, 1)) return ENOMEM;
    rowsink sink;
    opensubmatrix(sink, resolvetarget(path));
    sinktext(sink, all.size(), settings);
    rowhandoff handoff = handoffto(sink);
    // Stops early once the sink wants no more rows; finishsubmatrix then gives the result.
    for (std::size_t k = 0; k < all.size() && wantsrows(sink); ++k) {
        idof(rows, k) = kept.ids[k];
        std::copy_n(kept.values.begin() + static_cast<std::ptrdiff_t>(k * all.size()), all.size(), rowof(rows, k));
        handoff.take(handoff.taker, rows, k, k + 1);
    }
    return finishsubmatrix(sink, true);
}

readfailure readtableheader(matrixinput& input, int32_t& n) {
    tableheader header;
    readfailure failure = readheader(input, tableformat::table, header);
    n = header.n;
    return failure;
}
