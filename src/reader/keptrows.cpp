#include "reader/keptrows.hpp"

#include <algorithm>
#include <limits>
#include <new>

namespace {

bool allocate(keptrows& rows, std::size_t capacity, std::unique_ptr<int32_t[]>& ids,
              std::unique_ptr<double[]>& values) {
    if (rows.m != 0 && capacity > std::numeric_limits<std::ptrdiff_t>::max() / sizeof(double) / rows.m) return false;
    ids.reset(new (std::nothrow) int32_t[capacity]);
    values.reset(new (std::nothrow) double[capacity * rows.m]);
    return ids != nullptr && values != nullptr;
}

}  // namespace

bool startrows(keptrows& rows, std::span<const int32_t> chosen, std::size_t capacity) {
    rows.chosen = chosen;
    rows.columns.assign(chosen.begin(), chosen.end());
    rows.columns.push_back(std::numeric_limits<int32_t>::max());
    rows.m = chosen.size();
    rows.from = 0;
    rows.capacity = std::max<std::size_t>(capacity, 1);
    return allocate(rows, rows.capacity, rows.ids, rows.values);
}

bool holdrows(keptrows& rows, std::size_t last) {
    if (last < rows.from + rows.capacity) return true;
    // Doubling keeps the moves few however the rows come.
    std::size_t capacity = std::max(last - rows.from + 1, 2 * rows.capacity);
    std::unique_ptr<int32_t[]> ids;
    std::unique_ptr<double[]> values;
    if (!allocate(rows, capacity, ids, values)) return false;
    for (std::size_t k = rows.from; k < rows.from + rows.capacity && k < rows.m; ++k) {
        ids[k % capacity] = idof(rows, k);
        std::copy_n(rowof(rows, k), rows.m, values.get() + (k % capacity) * rows.m);
    }
    rows.ids = std::move(ids);
    rows.values = std::move(values);
    rows.capacity = capacity;
    return true;
}

std::size_t rowsbefore(const keptrows& rows, int64_t index) {
    return static_cast<std::size_t>(std::lower_bound(rows.chosen.begin(), rows.chosen.end(), index) -
                                    rows.chosen.begin());
}

std::size_t rowofrecord(const keptrows& rows, int64_t index) {
    std::size_t at = rowsbefore(rows, index);
    return at < rows.m && rows.chosen[at] == index ? at : rows.m;
}
