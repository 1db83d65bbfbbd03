// The grammar of a matrix table: what each of its fields is, written once,
// as a record of rules that every part of the reader obeys (the reader of
// one thread, the stages of several, the field readers and the messages).
// A table format is a filling-in of this record, not a reader of its own.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The formats a table is read in: the matrix table (a count, n + 1 labels,
// records of an integer identifier, a name and n values); lsmat (a header
// line of the n labels, then records of a label and n values); PHYLIP (the
// count, then records of a name and n values, or, lower-triangular, the
// values before the diagonal).
enum class tableformat : uint8_t { table, lsmat, phylip };

// The format a --from word names: table, lsmat or phylip; false for any other.
inline bool tableformatnamed(const std::string& word, tableformat& format) {
    if (word == "table") format = tableformat::table;
    else if (word == "lsmat") format = tableformat::lsmat;
    else if (word == "phylip") format = tableformat::phylip;
    else return false;
    return true;
}

// What a field is. In a record: the identifier (carried to the output: an
// integer, or a word for lsmat's labels and PHYLIP's names), the name (a
// word, read over) and the values (decimal numbers).
enum class fieldrole : uint8_t { identifier, name, value };

// The labels of an lsmat header, each record's own: one after another, and
// where each ends.
struct headerlabels {
    std::string bytes;
    std::vector<std::size_t> ends;
};

inline std::string_view labelof(const headerlabels& labels, std::size_t k) {
    std::size_t begin = k == 0 ? 0 : labels.ends[k - 1];
    return std::string_view(labels.bytes).substr(begin, labels.ends[k] - begin);
}

struct tablegrammar {
    int32_t n = 0;                       // the items, read from the count or the labels
    tableformat format = tableformat::table;
    bool lower = false;                  // record r holds only the r values before the diagonal
    bool wordidentifier = false;         // the identifier is a word, not an integer
    const headerlabels* labels = nullptr;  // lsmat: the label each record's must be
    int64_t lead = 2;                    // fields of a record before its values
    int64_t records = 0;                 // records after the header, one an item
    int64_t total = 0;                   // fields of all the records, numbered from 0
};

// The records of a square table of n items whose records start with `lead`
// fields before their n values, or of a lower-triangular one.
inline tablegrammar recordgrammar(int32_t n, tableformat format, bool lower) {
    tablegrammar grammar;
    grammar.n = n;
    grammar.format = format;
    grammar.lower = lower;
    grammar.wordidentifier = format != tableformat::table;
    grammar.lead = format == tableformat::table ? 2 : 1;
    grammar.records = n;
    int64_t values = lower ? int64_t{n} * (n - 1) / 2 : int64_t{n} * n;
    grammar.total = grammar.records * grammar.lead + values;
    return grammar;
}

// The matrix table of n items: n records of an identifier, a name and n values.
inline tablegrammar tablegrammarof(int32_t n) { return recordgrammar(n, tableformat::table, false); }

// The labels of the matrix table's header after its count: one heads the
// names, one each of the n value columns.
inline int64_t headerlabelsof(int32_t n) { return int64_t{n} + 1; }

// The fields of record `record`.
inline int64_t widthof(const tablegrammar& grammar, int64_t record) {
    return grammar.lead + (grammar.lower ? record : grammar.n);
}

inline int64_t recordstart(const tablegrammar& grammar, int64_t record) {
    if (!grammar.lower) return record * (grammar.lead + grammar.n);
    return record * grammar.lead + record * (record - 1) / 2;
}

// The record a field is in; grammar.records for the field after the last.
inline int64_t recordof(const tablegrammar& grammar, int64_t field) {
    if (!grammar.lower) return field / (grammar.lead + grammar.n);
    // The largest r whose record starts at or before the field: the root of
    // r² + (2 lead - 1) r = 2 field, put right by whole steps.
    double b = static_cast<double>(2 * grammar.lead - 1);
    auto record = static_cast<int64_t>((std::sqrt(b * b + 8.0 * static_cast<double>(field)) - b) / 2);
    while (record > 0 && recordstart(grammar, record) > field) --record;
    while (recordstart(grammar, record + 1) <= field) ++record;
    return std::min(record, grammar.records);
}

inline fieldrole roleof(const tablegrammar& grammar, int64_t field) {
    int64_t at = field - recordstart(grammar, recordof(grammar, field));
    if (at == 0) return fieldrole::identifier;
    return at < grammar.lead ? fieldrole::name : fieldrole::value;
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
                int64_t end = std::min<int64_t>(widthof(grammar, record), to - start) - grammar.lead;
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
