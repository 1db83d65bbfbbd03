#include "reader/keptrows.hpp"

#include <algorithm>
#include <limits>

namespace {

// The slots of a ring of `capacity` rows: identifiers and values, or texts.
struct ringslots {
    refusablearray<int32_t> ids;
    refusablearray<double> values;
    refusablearray<rowtext> texts;
};

bool allocate(const keptrows& rows, std::size_t capacity, ringslots& slots) {
    if (keepsidentifiertext(rows)) {
        slots.texts = tryarray<rowtext>(capacity);
        if (!slots.texts) return false;
    } else {
        slots.ids = tryarray<int32_t>(capacity);
        if (!slots.ids) return false;
    }
    if (keepsvaluetext(rows)) return true;
    if (rows.m != 0 && capacity > std::numeric_limits<std::ptrdiff_t>::max() / sizeof(double) / rows.m) return false;
    slots.values = tryarray<double>(capacity * rows.m);
    return slots.values != nullptr;
}

void takeslots(keptrows& rows, ringslots& slots, std::size_t capacity) {
    rows.ids = std::move(slots.ids);
    rows.values = std::move(slots.values);
    rows.texts = std::move(slots.texts);
    rows.capacity = capacity;
}

}  // namespace

bool startrows(keptrows& rows, std::span<const int32_t> chosen, std::size_t capacity, keptform form) {
    rows.chosen = chosen;
    rows.m = chosen.size();
    rows.columns = tryarray<int32_t>(rows.m + 1);
    if (!rows.columns) return false;
    std::copy(chosen.begin(), chosen.end(), rows.columns.get());
    rows.columns[rows.m] = std::numeric_limits<int32_t>::max();
    rows.from = 0;
    rows.form = form;
    ringslots slots;
    capacity = std::max<std::size_t>(capacity, 1);
    if (!allocate(rows, capacity, slots)) return false;
    takeslots(rows, slots, capacity);
    return true;
}

bool holdrows(keptrows& rows, std::size_t last) {
    if (last < rows.from + rows.capacity) return true;
    // Doubling keeps the moves few however the rows come.
    std::size_t capacity = std::max(last - rows.from + 1, 2 * rows.capacity);
    ringslots slots;
    if (!allocate(rows, capacity, slots)) return false;
    for (std::size_t k = rows.from; k < rows.from + rows.capacity && k < rows.m; ++k) {
        if (keepsidentifiertext(rows))
            slots.texts[k % capacity] = std::move(textof(rows, k));
        else
            slots.ids[k % capacity] = idof(rows, k);
        if (!keepsvaluetext(rows)) std::copy_n(rowof(rows, k), rows.m, slots.values.get() + (k % capacity) * rows.m);
    }
    takeslots(rows, slots, capacity);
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

void startrowtext(rowtext& text, const char* identifier, std::size_t size) {
    text.bytes.assign(identifier, size);
    text.ends.assign(1, size);
}

void addvaluetext(rowtext& text, const char* value, std::size_t size) {
    text.bytes.append(value, size);
    text.ends.push_back(text.bytes.size());
}

void appendvaluetexts(rowtext& text, const rowtext& more) {
    std::size_t base = text.bytes.size();
    text.bytes += more.bytes;
    for (std::size_t end : more.ends) text.ends.push_back(base + end);
}

void keepvaluetexts(rowtext& text, std::size_t values) {
    if (text.ends.size() <= values + 1) return;
    text.ends.resize(values + 1);
    text.bytes.resize(text.ends.back());
}

std::string_view fieldtext(const rowtext& text, std::size_t field) {
    std::size_t begin = field == 0 ? 0 : text.ends[field - 1];
    return std::string_view(text.bytes).substr(begin, text.ends[field] - begin);
}
