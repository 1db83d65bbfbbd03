// The grammar of a matrix table: what each of its fields is, written once,
// as a record of rules that every part of the reader obeys (the reader of
// one thread, the stages of several, the field readers and the messages).
// A table format is a filling-in of this record, not a reader of its own.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

// What a field is. Before the records: the item count, then the labels.
// In a record: the identifier (a decimal integer, carried to the output),
// the name (a word, read over) and the values (decimal numbers).
enum class fieldrole : uint8_t { identifier, name, value };

struct tablegrammar {
    int32_t n = 0;        // the items, read from the count
    int64_t labels = 0;   // the labels after the count
    int64_t lead = 0;     // fields of a record before its values
    int64_t records = 0;  // records after the labels, one an item
    int64_t width = 0;    // fields of a record
    int64_t total = 0;    // fields of all the records, numbered from 0
};

// The matrix table of n items: the count, n + 1 labels (one heads the names,
// one each of the n value columns), then n records of an identifier, a name
// and n values.
inline tablegrammar tablegrammarof(int32_t n) {
    tablegrammar grammar;
    grammar.n = n;
    grammar.labels = int64_t{n} + 1;
    grammar.lead = 2;
    grammar.records = n;
    grammar.width = grammar.lead + n;
    grammar.total = grammar.records * grammar.width;
    return grammar;
}

inline int64_t recordof(const tablegrammar& grammar, int64_t field) { return field / grammar.width; }
inline int64_t recordstart(const tablegrammar& grammar, int64_t record) { return record * grammar.width; }

inline fieldrole roleof(const tablegrammar& grammar, int64_t field) {
    int64_t at = field - recordstart(grammar, recordof(grammar, field));
    if (at == 0) return fieldrole::identifier;
    return at < grammar.lead ? fieldrole::name : fieldrole::value;
}

// The value column of a field, or below 0 for the fields before the values.
inline int64_t columnof(const tablegrammar& grammar, int64_t field) {
    return field - recordstart(grammar, recordof(grammar, field)) - grammar.lead;
}

// Walks the fields [field, to) of the records, handing each to `reader` by
// its role: reader.identifier(record), reader.name(record), and
// reader.values(record, column, end, done) for the values of a record from
// `column` up to `end`, which sets `done` to the column after the last it
// read. Each says whether to go on; the walk stops at the first that does
// not, `field` left at the first field not read, and says whether it got to `to`.
template <typename fieldreader>
bool walkfields(const tablegrammar& grammar, int64_t& field, int64_t to, fieldreader& reader) {
    while (field < to) {
        int64_t record = recordof(grammar, field);
        int64_t start = recordstart(grammar, record);
        switch (roleof(grammar, field)) {
            case fieldrole::identifier:
                if (!reader.identifier(record)) return false;
                ++field;
                break;
            case fieldrole::name:
                if (!reader.name(record)) return false;
                ++field;
                break;
            case fieldrole::value: {
                int64_t column = field - start - grammar.lead;
                int64_t end = std::min<int64_t>(grammar.width, to - start) - grammar.lead;
                int64_t done = column;
                bool on = reader.values(record, column, end, done);
                field = start + grammar.lead + done;
                if (!on) return false;
                break;
            }
        }
    }
    return true;
}
