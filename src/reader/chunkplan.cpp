#include "reader/chunkplan.hpp"

#include <algorithm>

int64_t planchunks(std::span<const chunkcount> counts, const tablegrammar& grammar, const keptrows& rows,
                   int64_t field, int64_t line, std::span<chunkplan> plans) {
    for (std::size_t chunk = 0; chunk < counts.size(); ++chunk) {
        const chunkcount& count = counts[chunk];
        chunkplan& plan = plans[chunk];
        plan = {};
        plan.field = field;
        plan.line = line + count.firstlines;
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
