/*
 * Judges a chunk from its scan alone, without its text: a word that is no number must fall on a
 * name, and each record's first field must be an integer.
 */
#include "reader/tokenplan.hpp"

#include <algorithm>

#include "common/fastcounts.hpp"

namespace {

bool trustchunkof(const chunkscan& scan, const recordshape& shape, int64_t field, std::size_t& tokens) {
    auto left = static_cast<std::size_t>(shape.total - field);
    // Set before any check, so the caller has the clipped count even on false; a `field` past the
    // total would wrap `left`.
    tokens = std::min(scan.tokens, left);
    // Words that are no number are names; the others lists them in order.
    for (uint32_t token : scan.others) {
        if (token >= tokens) break;
        if (columnof(shape, field + token) != -1) return false;
    }
    // The first token that starts a record: with width 5 and field 7, (5 - 2) % 5 = 3, which is
    // field 10. The outer remainder turns 5 into 0 when the chunk begins a record.
    auto first = static_cast<std::size_t>((shape.width - field % shape.width) % shape.width);
    auto width = static_cast<std::size_t>(shape.width);
    for (std::size_t token = first; token < tokens; token += width)
        if (!isinteger(scan, token)) return false;
    return true;
}

}  // namespace

bool trustchunk(const chunkscan& scan, const recordshape& shape, int64_t field, std::size_t& tokens) {
    bool trusted = trustchunkof(scan, shape, field, tokens);
    countfast(fastcount.planned, 1);
    if (trusted) countfast(fastcount.trusted, 1);
    return trusted;
}
