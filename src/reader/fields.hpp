// The fields of a table read from the cursor one at a time: white space
// skipped with its lines counted, a word skipped, a number scanned whole
// however far it runs past the buffer, and the failure of the field at the
// cursor as a message shows it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>

#include "common/readfailure.hpp"
#include "input/matrixinput.hpp"
#include "numbers/numbers.hpp"
#include "numbers/whitespace.hpp"
#include "reader/keptrows.hpp"

// A number longer than this when it meets the buffer's end is read a buffer
// at a time rather than kept whole.
constexpr std::size_t longnumber = 16 * 1024;

// Skips white space, counting lines; false when the input ends first. At the
// end the line stays that of the last field, which is where a short table shows.
bool skipspace(matrixinput& input);

// Skips one word; false when the input ends before it starts.
bool skipword(matrixinput& input);

// Reads on a number that runs into the end of the buffer, a buffer at a time,
// from the cursor, leaving the cursor where it ends and its first bytes in
// `longfield`; all its bytes go to `copy` too, where that is not null.
scannedinteger streaminteger(matrixinput& input);
scanneddouble streamdouble(matrixinput& input, std::string* copy = nullptr);

// Scans the number at the cursor, reading on when it runs into the end of the
// buffer, since it may continue in the next block. A number that fits the
// buffer is scanned there, the cursor left at its start; one that does not is
// read a buffer at a time, so that its length costs no memory, and the cursor
// is left at its end with a length of 0 (its first bytes are then in
// `longfield`, and all of them in `copy` where that is given, for a value
// kept as text).
template <typename scanner>
auto scanwhole(matrixinput& input, scanner scan, std::string* copy = nullptr) {
    input.longfield.clear();
    for (;;) {
        auto result = scan(input.buffer.data() + input.pos);
        if (input.pos + result.length < input.end || input.exhausted) return result;
        if (input.end - input.pos > longnumber) {
            if constexpr (std::is_same_v<decltype(result), scannedinteger>)
                return streaminteger(input);
            else
                return streamdouble(input, copy);
        }
        if (!refill(input, input.pos) && input.failure.kind != readerror::none) {
            result.status = numberscan::malformed;  // the failure itself is reported
            return result;
        }
    }
}

// The failure of the field at the cursor: the read error met, if any, else
// `kind` with the field as found.
readfailure failat(matrixinput& input, readerror kind);

// A token that lies whole in [at, end) as a failure finds it: its first bytes.
std::string foundtoken(const char* at, const char* end);

// The failure of an input that ended after `done` of `wanted` labels or records.
readfailure ended(matrixinput& input, readerror kind, int64_t done, int64_t wanted);

// The readers of single fields of record `record`, which report what is wrong
// as the table's messages say it: a value, kept in `*keep` unless that is
// null, and an identifier.
readfailure readvalue(matrixinput& input, double* keep, int32_t record, int32_t n);
readfailure readidentifier(matrixinput& input, int32_t& id, int32_t record, int32_t n);

// A value kept as the text it has: checked as readvalue checks it, and added to `text`.
readfailure readvaluetext(matrixinput& input, rowtext& text, int32_t record, int32_t n);

// A word identifier, a label or a name, whole into `word`, however long.
readfailure readword(matrixinput& input, std::string& word, int32_t record, int32_t n);

// The failure of a row whose label `word`, just read, is not the header's `label`.
readfailure mislabelled(const matrixinput& input, std::string_view word, std::string_view label);
