#include "reader/chunkstream.hpp"

#include <sched.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <span>

#include "common/fastcounts.hpp"
#include "numbers/whitespace.hpp"

namespace {

constexpr std::size_t page = 4096;
// Past a chunk's look ahead the count reads windows of 64 bytes.
constexpr std::size_t slack = 128;

// A thread fills one slot while its others wait for the plan or to be read:
// with two, a thread slower for a moment (the host's other work) held the
// rest up; four, of about 136 KB each, are still about a core's cache of 512 KB.
constexpr std::size_t slotsathread = 4;

// A token that runs on past the look ahead stops the stream: few are so long.
std::size_t lookaheadfor(std::size_t chunksize) { return std::clamp<std::size_t>(chunksize, 64, page); }

void makeslots(chunkstream& stream, std::size_t threads) {
    std::size_t count = slotsathread * threads;
    std::size_t size = stream.chunksize + stream.lookahead + 1 + page + slack;
    if (stream.slotcount != count || stream.slots[0].bytes.size() != size) {
        stream.slots = std::make_unique<streamslot[]>(count);
        stream.slotcount = count;
        // Zeroed, so that what the count's windows read past a chunk's bytes is never undefined.
        for (std::size_t k = 0; k < count; ++k) stream.slots[k].bytes.assign(size, '\0');
        stream.planslots.assign(count, nullptr);
    }
    for (std::size_t k = 0; k < count; ++k) {
        stream.slots[k].state.store(slotstate::free, std::memory_order_relaxed);
        stream.slots[k].chunk.store(-1, std::memory_order_relaxed);
    }
}

uint64_t chunkoffset(const chunkstream& stream, int64_t chunk) {
    return stream.offset + static_cast<uint64_t>(chunk) * stream.chunksize;
}

// Reads chunk `chunk`, with the byte before it and its look ahead, and
// counts it; cut when its bytes are not all there, or a token runs on past them.
slotstate readandcount(chunkstream& stream, streamslot& slot, int64_t chunk) {
    std::size_t before = chunk > 0 ? 1 : 0;
    uint64_t from = chunkoffset(stream, chunk) - before;
    std::size_t wanted = before + stream.chunksize + stream.lookahead;
    char* base = slot.bytes.data();
    // Copies from the page cache are fastest when each byte keeps its offset in a page.
    std::size_t shift = static_cast<std::size_t>((from - reinterpret_cast<std::uintptr_t>(base)) % page);
    char* text = base + shift;
    std::size_t got = 0;
    if (readstoredat(*stream.source, text, wanted, from, got) != 0 || got < wanted) return slotstate::cut;
    slot.text = text;
    slot.begin = before;
    slot.end = before + stream.chunksize;
    std::size_t space = slot.end;
    while (space < got && !isspacebyte(text[space])) ++space;
    if (space == got) return slotstate::cut;
    slot.regionend = space + 1;
    countchunk(text, 0, slot.regionend, slot.begin, slot.end, true, slot.count);
    return slotstate::counted;
}

streamslot* freeslotof(chunkstream& stream, std::size_t place) {
    for (std::size_t k = place * slotsathread; k < (place + 1) * slotsathread; ++k)
        if (stream.slots[k].state.load(std::memory_order_acquire) == slotstate::free) return &stream.slots[k];
    return nullptr;
}

// Reads and counts the next chunk into a free slot of the thread's own.
bool takecount(chunkstream& stream, std::size_t place) {
    streamslot* slot = freeslotof(stream, place);
    if (slot == nullptr) return false;
    int64_t chunk = stream.nextcount.load(std::memory_order_relaxed);
    if (chunk >= stream.limit.load(std::memory_order_relaxed)) return false;
    if (!stream.nextcount.compare_exchange_strong(chunk, chunk + 1, std::memory_order_relaxed)) return true;
    slotstate state = readandcount(stream, *slot, chunk);
    slot->chunk.store(chunk, std::memory_order_relaxed);
    slot->state.store(state, std::memory_order_release);
    return true;
}

// Reads a kept chunk, or one its count could not show sound, that waits.
bool takeread(chunkstream& stream) {
    for (std::size_t k = 0; k < stream.slotcount; ++k) {
        streamslot& slot = stream.slots[k];
        slotstate waiting = slotstate::toread;
        if (slot.state.load(std::memory_order_relaxed) != slotstate::toread ||
            !slot.state.compare_exchange_strong(waiting, slotstate::reading, std::memory_order_acquire))
            continue;
        readchunk(slot.text, slot.regionend, slot.count, *stream.grammar, *stream.rows, slot.plan, slot.tail);
        slot.state.store(slotstate::read, std::memory_order_release);
        return true;
    }
    return false;
}

// The slot chunk `chunk` is counted in, once it is.
streamslot* countedslot(chunkstream& stream, int64_t chunk) {
    for (std::size_t k = 0; k < stream.slotcount; ++k) {
        streamslot& slot = stream.slots[k];
        slotstate state = slot.state.load(std::memory_order_acquire);
        if ((state == slotstate::counted || state == slotstate::cut) &&
            slot.chunk.load(std::memory_order_relaxed) == chunk)
            return &slot;
    }
    return nullptr;
}

void stopat(chunkstream& stream, int64_t chunk) { stream.limit.store(chunk, std::memory_order_relaxed); }

// Plans the next chunk counted: where its fields are, and whether it holds
// a kept one; a chunk with none that its count shows sound is done with at
// once, any other waits to be read.
bool planone(chunkstream& stream) {
    int64_t chunk = stream.planned;
    if (chunk >= stream.limit.load(std::memory_order_relaxed)) return false;
    streamslot* found = countedslot(stream, chunk);
    if (found == nullptr) return false;
    streamslot& slot = *found;
    const tablegrammar& grammar = *stream.grammar;
    const keptrows& rows = *stream.rows;
    const chunkcount& count = slot.count;
    // The table's end, and what follows it, is the blocks'.
    if (slot.state.load(std::memory_order_relaxed) == slotstate::cut ||
        stream.field + static_cast<int64_t>(count.tokens) >= grammar.total) {
        stopat(stream, chunk);
        return false;
    }
    chunkplan& plan = slot.plan;
    planchunks(std::span(&count, 1), grammar, rows, stream.field, stream.line, std::span(&plan, 1));
    if (plan.kept &&
        rowsbefore(rows, recordof(grammar, plan.field + static_cast<int64_t>(plan.tokens) - 1) + 1) >
            stream.rowsto) {
        stream.ringfull = true;
        stopat(stream, chunk);
        return false;
    }
    stream.field += static_cast<int64_t>(plan.tokens);
    stream.line += count.lines;
    stream.planslots[static_cast<std::size_t>(chunk) % stream.slotcount] = &slot;
    ++stream.planned;
    if (plannedsound(slot.text, slot.regionend, count, grammar, plan))
        slot.state.store(slotstate::sound, std::memory_order_relaxed);
    else
        slot.state.store(slotstate::toread, std::memory_order_release);
    return true;
}

// Done with the next chunk planned, once it is read: the tail of a row's
// text it read goes to its row, the blocks would go on after its last token,
// and its slot is its thread's to fill again.
bool finishone(chunkstream& stream) {
    int64_t chunk = stream.finished;
    if (chunk >= stream.planned) return false;
    streamslot& slot = *stream.planslots[static_cast<std::size_t>(chunk) % stream.slotcount];
    slotstate state = slot.state.load(std::memory_order_acquire);
    if (state != slotstate::sound && state != slotstate::read) return false;
    const chunkplan& plan = slot.plan;
    const chunkcount& count = slot.count;
    if (plan.regular < plan.tokens) {
        stopat(stream, chunk);
        return false;
    }
    finishchunk(*stream.grammar, *stream.rows, plan, slot.tail);
    countfast(fastcount.chunks, 1);
    countfast(fastcount.streamed, 1);
    if (plan.tokens > 0) {
        stream.reached.offset = chunkoffset(stream, chunk) + (count.lastend - slot.begin);
        stream.reached.line = plan.line - count.firstlines + count.lastlines;
        stream.reached.field = plan.field + static_cast<int64_t>(plan.tokens);
    }
    ++stream.finished;
    slot.state.store(slotstate::free, std::memory_order_release);
    return true;
}

// Whichever thread finds the plan free plans and finishes what it can,
// between chunks of its own: the plan is never away for a chunk's time, as
// it would be on one thread that counts too, while the others wait for it.
void lead(chunkstream& stream) {
    if (stream.planning.load(std::memory_order_relaxed) || stream.planning.exchange(true, std::memory_order_acquire))
        return;
    bool moved = true;
    while (moved) {
        moved = false;
        while (planone(stream)) moved = true;
        while (finishone(stream)) moved = true;
    }
    if (stream.finished == stream.limit.load(std::memory_order_relaxed))
        stream.stopping.store(true, std::memory_order_release);
    stream.planning.store(false, std::memory_order_release);
}

// A thread with nothing to do waits for the others in a short spin, then
// gives its processor up between looks: with more threads than processors
// (other runs, other programs), the thread it waits for may be the one its
// spin keeps from running.
void runstream(void* context, std::size_t place) {
    auto& stream = *static_cast<chunkstream*>(context);
    int idle = 0;
    while (!stream.stopping.load(std::memory_order_acquire)) {
        lead(stream);
        if (takeread(stream) || takecount(stream, place)) {
            idle = 0;
        } else if (++idle < 256) {
            spinpause();
        } else {
            sched_yield();
        }
    }
}

}  // namespace

streamend streamchunks(chunkstream& stream, workerpool& pool, std::size_t threads, bytesource& source,
                       const tablegrammar& grammar, keptrows& rows, std::size_t rowsto, std::size_t chunksize,
                       streamplace from) {
    stream.source = &source;
    stream.grammar = &grammar;
    stream.rows = &rows;
    stream.rowsto = rowsto;
    stream.chunksize = chunksize;
    stream.lookahead = lookaheadfor(chunksize);
    makeslots(stream, threads);
    stream.offset = from.offset;
    stream.nextcount.store(0, std::memory_order_relaxed);
    stream.limit.store(std::numeric_limits<int64_t>::max(), std::memory_order_relaxed);
    stream.stopping.store(false, std::memory_order_relaxed);
    stream.planning.store(false, std::memory_order_relaxed);
    stream.planned = stream.finished = 0;
    stream.field = from.field;
    stream.line = from.line;
    stream.reached = from;
    stream.ringfull = false;
    runpool(pool, runstream, &stream);
    return {stream.reached, stream.finished, stream.ringfull};
}
