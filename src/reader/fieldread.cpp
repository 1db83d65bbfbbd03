/*
 * Reads table fields one at a time from the cursor, storing the kept ones in the ring of rows and
 * only checking or skipping the rest. Both entry points loop over one field reader, which shares
 * the cursor and the running field number with them. They differ in where they stop: after one
 * token, or at a chunk's end.
 */
#include "reader/fieldread.hpp"

#include <algorithm>

#include "reader/records.hpp"

namespace {

// False when only white space is left: the field readers then meet the end themselves and report
// through `ended`.
bool tokenreachesend(const matrixinput& input) {
    std::size_t at = input.pos;
    while (at < input.end && isspacebyte(input.buffer[at])) ++at;
    if (at == input.end) return false;
    while (at < input.end && !isspacebyte(input.buffer[at])) ++at;
    return at == input.end;
}

// Reads field `field` as the sequential reader does, and moves on to the next.
readfailure readfield(matrixinput& input, const recordshape& shape, int64_t& field, keptrows& rows) {
    // The sequential reader would have met the read failure reading on for this field.
    if (input.failure.kind != readerror::none && tokenreachesend(input)) return input.failure;
    // With a width of 5, field 12 is in record 2.
    auto record = static_cast<int32_t>(field / shape.width);
    int64_t column = columnof(shape, field);
    std::size_t k = rowofrecord(rows, record);
    bool keeprow = k < rows.m;
    // Must come before `idof` and `rowof`, which point into the ring.
    if (keeprow && !holdrows(rows, k)) return notenoughmemory(rows.m);
    readfailure failure;
    if (column == -2) {
        int32_t id = 0;
        failure = readidentifier(input, id, record, shape.n);
        if (failure.kind == readerror::none && keeprow) idof(rows, k) = id;
    } else if (column == -1) {
        if (!skipword(input)) failure = ended(input, readerror::shorttable, record, shape.n);
    } else {
        // Stays null unless both the row and the column are kept; `readvalue` then still checks
        // the number, so a bad one fails either way.
        double* keep = nullptr;
        if (std::size_t at = keeprow ? rowofrecord(rows, column) : rows.m; at < rows.m) keep = rowof(rows, k) + at;
        failure = readvalue(input, keep, record, shape.n);
    }
    // After a failure `field` still names the field that failed.
    if (failure.kind == readerror::none) ++field;
    return failure;
}

}  // namespace

readfailure readtoken(matrixinput& input, const recordshape& shape, int64_t& field, keptrows& rows) {
    do {
        if (readfailure failure = readfield(input, shape, field, rows); failure.kind != readerror::none)
            return failure;
    } while (field < shape.total && input.pos < input.end && !isspacebyte(input.buffer[input.pos]));
    return {};
}

readfailure readchunk(matrixinput& input, const recordshape& shape, int64_t& field, keptrows& rows,
                      std::size_t chunkend, std::size_t regionend) {
    for (;;) {
        if (readfailure failure = readfield(input, shape, field, rows); failure.kind != readerror::none)
            return failure;
        // Tested before looking further, so nothing after the table's last field is touched.
        if (field == shape.total) return {};
        const char* text = input.buffer.data();
        std::size_t at = input.pos;
        if (at < regionend && !isspacebyte(text[at])) continue;  // the token holds another field
        while (at < regionend && isspacebyte(text[at])) ++at;
        // With `chunkend` 100, a token from 98 to 105 is read whole, and one starting at 100 is
        // left. `at` is a copy, so the cursor stays at the last token's end.
        if (at >= chunkend) return {};
    }
}
