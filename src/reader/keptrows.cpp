/*
 * Keeps the chosen rows in a ring whose slots are found by remainder, so row numbers keep growing
 * while the storage is reused. Startrows must come first, as it fixes the form and the row width
 * by which later calls pick and size arrays. Growing and shrinking both build a second set of
 * slots, move the held rows over and only then swap it in, so a refused allocation loses nothing.
 * The rest finds an index among the chosen ones and cuts a row's text at its separators.
 */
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
        for (std::size_t slot = 0; slot < capacity; ++slot) slots.texts[slot].separator = rows.separator;
    } else {
        slots.ids = tryarray<int32_t>(capacity);
        if (!slots.ids) return false;
    }
    if (keepsvaluetext(rows)) return true;
    // Dividing keeps the test itself from overflowing; the product below then fits in bytes too.
    // The check on m avoids a division by zero when nothing is chosen.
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
    // Form and m must be set before allocate, which reads both.
    rows.form = form;
    ringslots slots;
    // At least one slot, since slots are found modulo the capacity.
    capacity = std::max<std::size_t>(capacity, 1);
    if (!allocate(rows, capacity, slots)) return false;
    takeslots(rows, slots, capacity);
    rows.least = capacity;
    return true;
}

namespace {

// Moves the rows held, from rows.from up to `end`, to a ring of `capacity`
// slots; false when there is no memory for it, and then the ring is as it was.
bool movering(keptrows& rows, std::size_t capacity, std::size_t end) {
    ringslots slots;
    if (!allocate(rows, capacity, slots)) return false;
    // A row's slot changes with the capacity: row 7 goes from slot 3 of 4 to slot 7 of 8.
    for (std::size_t k = rows.from; k < end && k < rows.m; ++k) {
        if (keepsidentifiertext(rows))
            slots.texts[k % capacity] = std::move(textof(rows, k));
        else
            slots.ids[k % capacity] = idof(rows, k);
        if (!keepsvaluetext(rows)) std::copy_n(rowof(rows, k), rows.m, slots.values.get() + (k % capacity) * rows.m);
    }
    // Only after the loop, since idof, rowof and textof find the old slots by the old capacity.
    takeslots(rows, slots, capacity);
    return true;
}

}  // namespace

bool holdrows(keptrows& rows, std::size_t last) {
    if (last < rows.from + rows.capacity) return true;
    // Doubling keeps the moves few however the rows come.
    return movering(rows, std::max(last - rows.from + 1, 2 * rows.capacity), rows.from + rows.capacity);
}

void fitrows(keptrows& rows, std::size_t last) {
    // With from 10 and last 29, needed is 20 and fitted 38, so a ring of 64 shrinks to 38 while
    // one of 56 stays.
    std::size_t needed = last >= rows.from ? last - rows.from + 1 : 1;
    std::size_t fitted = std::max(needed + needed / 2 + 8, rows.least);
    if (rows.capacity <= 2 * needed + 16 || rows.capacity <= fitted) return;
    // A smaller ring that cannot be had leaves the one there is.
    movering(rows, fitted, last + 1);
}

std::size_t rowsbefore(const keptrows& rows, int64_t index) {
    // For chosen 2, 5, 9: index 5 gives 1, 6 gives 2 and 10 gives 3, which is m.
    return static_cast<std::size_t>(std::lower_bound(rows.chosen.begin(), rows.chosen.end(), index) -
                                    rows.chosen.begin());
}

std::size_t rowofrecord(const keptrows& rows, int64_t index) {
    std::size_t at = rowsbefore(rows, index);
    return at < rows.m && rows.chosen[at] == index ? at : rows.m;
}

void startrowtext(rowtext& text, const char* identifier, std::size_t size) {
    text.bytes.assign(identifier, identifier + size);
    text.identifier = size;
    text.values = 0;
}

void appendvaluetexts(rowtext& text, const rowtext& more) {
    // Copies all the bytes of `more`, so it must hold no identifier.
    text.bytes.insert(text.bytes.end(), more.bytes.begin(), more.bytes.end());
    text.values += more.values;
}

std::size_t valuesend(const rowtext& text, std::size_t values) {
    std::size_t at = text.identifier;
    for (std::size_t value = 0; value < values; ++value) {
        // Steps over the separator, where the scan would otherwise stop at once. For "ab", tab,
        // "1", tab, "25", one value ends at 4 and two at 7.
        ++at;
        while (at < text.bytes.size() && text.bytes[at] != text.separator) ++at;
    }
    return at;
}

std::string_view fieldtext(const rowtext& text, std::size_t field) {
    if (field == 0) return std::string_view(text.bytes.data(), text.identifier);
    std::size_t begin = valuesend(text, field - 1) + 1;
    return std::string_view(text.bytes.data() + begin, valuesend(text, field) - begin);
}
