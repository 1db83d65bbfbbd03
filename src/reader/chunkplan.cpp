/*
 * Turns the token counts of a region's chunks into a starting field and line for each, by a
 * running sum in chunk order, then settles a chunk from its count alone or reads it from its first
 * token. Text of a record begun in an earlier chunk waits in a tail until finishchunk, called in
 * chunk order, appends it to its row.
 */
#include "reader/chunkplan.hpp"

#include <algorithm>

#include "common/fastcounts.hpp"
#include "reader/records.hpp"

int64_t planchunks(std::span<const chunkcount> counts, const tablegrammar& grammar, const keptrows& rows,
                   int64_t field, int64_t line, std::span<chunkplan> plans) {
    for (std::size_t chunk = 0; chunk < counts.size(); ++chunk) {
        const chunkcount& count = counts[chunk];
        chunkplan& plan = plans[chunk];
        plan = {};
        plan.field = field;
        plan.line = line + count.firstlines;
        // Tokens past the last field are left out: with total 10 and field 8, a chunk of 5 tokens
        // plans 2 and later chunks none. A field above the total would wrap to a huge count.
        plan.tokens = std::min<std::size_t>(count.tokens, static_cast<std::size_t>(grammar.total - field));
        if (plan.tokens > 0) {
            int64_t first = recordof(grammar, field);
            int64_t last = recordof(grammar, field + static_cast<int64_t>(plan.tokens) - 1);
            plan.kept = rowsbefore(rows, last + 1) > rowsbefore(rows, first);
        }
        field += static_cast<int64_t>(plan.tokens);
        line += count.lines;
    }
    return field;
}

bool plannedsound(const char* text, std::size_t end, const chunkcount& count, const tablegrammar& grammar,
                  chunkplan& plan) {
    if (plan.tokens > 0 && (plan.kept || !countedsound(text, end, count, grammar, plan.field, plan.tokens)))
        return false;
    plan.regular = plan.tokens;
    plan.unread = plan.tokens > 0;
    return true;
}

void readchunk(const char* text, std::size_t end, const chunkcount& count, const tablegrammar& grammar,
               keptrows& rows, chunkplan& plan, rowtext& tail) {
    if (plannedsound(text, end, count, grammar, plan)) return;
    rowtext* into = nullptr;
    if (keepsvaluetext(rows)) {
        into = &tail;
        tail.bytes.clear();
        tail.identifier = 0;
        tail.values = 0;
        tail.separator = rows.separator;
    }
    // Fewer regular tokens than planned mark where the sound fields stop.
    plan.regular = readregular(text, count.first, end, grammar, rows, plan.field, plan.tokens, into);
}

void finishchunk(const tablegrammar& grammar, keptrows& rows, const chunkplan& plan, const rowtext& tail) {
    if (plan.tokens == 0) return;
    countfast(plan.kept ? fastcount.regular : fastcount.counted, 1);
    if (plan.unread) countfast(fastcount.unread, 1);
    // A chunk that starts with an identifier starts a new record, so it has no tail to hand over.
    if (!keepsvaluetext(rows) || roleof(grammar, plan.field) == fieldrole::identifier) return;
    std::size_t k = rowofrecord(rows, recordof(grammar, plan.field));
    // An unread chunk never reset its tail, but its first record is not a chosen one, so nothing
    // stale is appended.
    if (k < rows.m) appendvaluetexts(textof(rows, k), tail);
}
