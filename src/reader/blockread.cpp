#include "reader/blockread.hpp"

#include <algorithm>
#include <atomic>
#include <vector>

#include "common/fastcounts.hpp"
#include "common/threads.hpp"
#include "input/blockfeed.hpp"
#include "numbers/whitespace.hpp"
#include "reader/chunkcount.hpp"
#include "reader/chunkplan.hpp"
#include "reader/chunkstream.hpp"
#include "reader/fields.hpp"
#include "reader/grammar.hpp"
#include "reader/keptrows.hpp"
#include "reader/records.hpp"

namespace {

// A region of the buffer, from the cursor to a little before a block on,
// and what the stages find in it.
struct regionwork {
    const char* text = nullptr;  // the buffer it lies in
    std::size_t begin = 0;
    std::size_t end = 0;
    int64_t line = 0;   // of text[begin]
    bool last = false;  // it ends the input, which ended soundly
    std::size_t chunks = 0;
    std::vector<chunkcount> counts;
    std::vector<chunkplan> plans;
    std::vector<rowtext> tails;  // the values kept as text of each chunk's first record, begun before it
    int64_t endfield = 0;  // where the plan has it end
};

// The items of a stage, in the order they are taken: the taker's first
// items (the pieces of a compressed output to compress, the rows to send),
// the next block to read whole, the planned chunks to read, the taker's
// later items (the rows to format), then chunks to count, then slices of
// the next block to read.
struct stagebounds {
    std::size_t early, blocks, reads, late, counts, all;
};

// What the threads share: the pool and the regions being read. The calling
// thread writes a stage's fields before it starts the stage and reads the
// results after every thread has finished it.
//
// A stage reads the chunks of the region before, whose plan is known, while
// it counts the tokens of this one and reads the slices of the next block,
// formats the rows that are whole by then and sends on those formatted in
// the stage before: one wait for the threads a block, and a thread that is
// done with its part takes another kind.
struct blockwork {
    workerpool pool;
    stagebounds bounds{};                  // the stage's items
    std::vector<std::atomic<bool>> taken;  // each, once a thread has it

    std::size_t span = 1;  // chunks in a row that are one thread's

    std::size_t chunksize = 0;
    std::size_t threads = 1;
    bool checkincount = false;  // the count checks the shape of each chunk
    std::size_t counting = 0;  // chunks of `counted` to count in the stage
    std::size_t reading = 0;   // chunks of `planned` to read in the stage
    regionwork regions[2];
    regionwork* counted = &regions[0];
    regionwork* planned = &regions[1];
    bool waiting = false;  // `planned` waits to be read
    bytebuffer parked;     // the buffer it lies in, once the cursor has left it
    tablegrammar grammar;
    keptrows rows;
    int64_t readto = 0;    // the fields before it are read
    rowhandoff out;        // what takes the rows
    stageitems outitems;   // its items in the stage

    blockfeed feed;  // the block after the region, and the block size

    // A run that keeps few rows reads a plain file as a stream of chunks
    // instead, from the first field of `streamafter` on.
    chunkstream stream;
    bool streaming = false;
    int64_t streamafter = 0;
    std::size_t streamrows = 0;
};

void countone(blockwork& work, std::size_t chunk) {
    regionwork& region = *work.counted;
    std::size_t begin = region.begin + chunk * work.chunksize;
    std::size_t end = std::min(region.end, begin + work.chunksize);
    countchunk(region.text, region.begin, region.end, begin, end, work.checkincount, region.counts[chunk]);
}

void readone(blockwork& work, std::size_t chunk) {
    regionwork& region = *work.planned;
    readchunk(region.text, region.end, region.counts[chunk], work.grammar, work.rows, region.plans[chunk],
              region.tails[chunk]);
}

stagebounds boundsof(const blockwork& work) {
    stagebounds bounds{};
    bounds.early = work.outitems.early;
    bounds.blocks = bounds.early + (work.feed.readwanted ? 1 : 0);
    bounds.reads = bounds.blocks + work.reading;
    bounds.late = bounds.reads + work.outitems.late;
    bounds.counts = bounds.late + work.counting;
    bounds.all = bounds.counts + work.feed.slices;
    return bounds;
}

void runitem(blockwork& work, std::size_t item) {
    const stagebounds& bounds = work.bounds;
    if (item < bounds.early)
        work.out.run(work.out.taker, work.rows, item);
    else if (item < bounds.blocks)
        readblock(work.feed);
    else if (item < bounds.reads)
        readone(work, item - bounds.blocks);
    else if (item < bounds.late)
        work.out.run(work.out.taker, work.rows, bounds.early + item - bounds.reads);
    else if (item < bounds.counts)
        countone(work, item - bounds.late);
    else
        readslice(work.feed, item - bounds.counts);
}

bool takeitem(blockwork& work, std::size_t item) { return !work.taken[item].exchange(true, std::memory_order_relaxed); }

// Takes the items of [from, to) that no thread has taken yet.
void takeany(blockwork& work, std::size_t from, std::size_t to) {
    for (std::size_t item = from; item < to; ++item)
        if (takeitem(work, item)) runitem(work, item);
}

// The chunks of a region, and the slices of a block, are a thread's in runs
// of `span`, the same runs every stage: the thread that read a slice counts
// the chunk over it, and reads it if planned, from its own cache.
void takeown(blockwork& work, std::size_t place, std::size_t from, std::size_t to) {
    for (std::size_t item = from; item < to; ++item)
        if ((item - from) / work.span % work.threads == place && takeitem(work, item)) runitem(work, item);
}

// A thread takes the items of its place in the stage's order, those of no
// place on the way, and then helps with whatever is left.
void runstage(void* context, std::size_t place) {
    blockwork& work = *static_cast<blockwork*>(context);
    const stagebounds& bounds = work.bounds;
    takeany(work, 0, bounds.blocks);
    takeown(work, place, bounds.blocks, bounds.reads);
    takeany(work, bounds.reads, bounds.late);
    takeown(work, place, bounds.late, bounds.counts);
    takeown(work, place, bounds.counts, bounds.all);
    takeany(work, 0, bounds.all);
}

// Runs a stage on every thread, the calling one too, and waits for them all.
// The rows whole by then are the taker's; whether it has more to do.
bool runparallel(blockwork& work) {
    std::size_t whole = rowsbefore(work.rows, recordof(work.grammar, work.readto));
    work.outitems = work.out.aim(work.out.taker, work.rows, whole, work.threads);
    work.bounds = boundsof(work);
    std::size_t items = work.bounds.all;
    if (work.taken.size() < items) work.taken = std::vector<std::atomic<bool>>(items);
    for (std::size_t item = 0; item < items; ++item) work.taken[item].store(false, std::memory_order_relaxed);
    runpool(work.pool);
    work.rows.from = std::max(work.rows.from, whole);
    return work.outitems.early + work.outitems.late > 0 || work.outitems.working;
}

// Runs stages once the whole table is read, until the taker has nothing more
// to do with the rows.
void flushrows(blockwork& work) {
    while (runparallel(work)) {
    }
}

// ---- the plan ---------------------------------------------------------------

// Makes the ring hold every row that the fields before `field` are in.
bool holdrowsbefore(blockwork& work, int64_t field) {
    std::size_t rows = rowsbefore(work.rows, recordof(work.grammar, field - 1) + 1);
    if (rows == 0) return true;
    if (!holdrows(work.rows, rows - 1)) return false;
    fitrows(work.rows, rows - 1);
    return true;
}

// Plans the region counted, from the fields read so far on, and makes the
// ring hold the rows it plans.
readfailure planregion(blockwork& work, regionwork& region) {
    int64_t field = planchunks(std::span(region.counts).first(region.chunks), work.grammar, work.rows, work.readto,
                               region.line, std::span(region.plans).first(region.chunks));
    region.endfield = field;
    countfast(fastcount.chunks, region.chunks);
    if (!holdrowsbefore(work, field)) return notenoughmemory(work.rows.m);
    return {};
}

// From the first chunk that did not read as one sound field a token (a
// glued field, a fault) to the region's end, the cursor's reader reads, on
// a cursor of its own over the region's bytes: the fields, and the
// message, the one thread's reading would give. A row's text is begun anew
// with its identifier, and the tails of the chunks from there on are let
// go, so what those chunks read of them is read once.
readfailure readirregular(blockwork& work, const regionwork& region, std::size_t chunk) {
    const chunkcount& count = region.counts[chunk];
    matrixinput cursor;
    openmemory(std::span<const char>(region.text + count.first, region.end - count.first), cursor);
    cursor.line = region.plans[chunk].line;
    int64_t field = region.plans[chunk].field;
    readfailure failure = readfields(cursor, work.grammar, work.rows, field, work.grammar.total, !region.last);
    closeinput(cursor);
    countfast(fastcount.irregular, 1);
    if (failure.kind == readerror::none) work.readto = field;
    return failure;
}

// The region read in the stage before is read through: each chunk either
// read as planned, or, from the first that was not, read again in order.
readfailure finishplanned(blockwork& work) {
    if (!work.waiting) return {};
    work.waiting = false;
    work.reading = 0;
    const regionwork& region = *work.planned;
    for (std::size_t chunk = 0; chunk < region.chunks; ++chunk) {
        const chunkplan& plan = region.plans[chunk];
        if (plan.regular < plan.tokens) return readirregular(work, region, chunk);
        finishchunk(work.grammar, work.rows, plan, region.tails[chunk]);
    }
    work.readto = region.endfield;
    return {};
}

// Reads the region that waits, before the cursor's buffer changes.
readfailure readplanned(blockwork& work) {
    if (!work.waiting) return {};
    work.reading = work.planned->chunks;
    runparallel(work);
    return finishplanned(work);
}

// ---- blocks -------------------------------------------------------------------

// Reads until a block is there: the first block of a file in slices, on
// every thread; the rest of it, and every other input, on the cursor.
void fillup(matrixinput& input, blockwork& work) {
    if (work.feed.atoffsets && pooled(work.pool) && input.failure.kind == readerror::none) {
        startslices(work.feed, input.end - input.pos);
        if (work.feed.slices > 0) {
            runparallel(work);
            finishslices(work.feed);
            takeblock(input, work.feed.next);
        }
    }
    if (!input.exhausted && input.end - input.pos < work.feed.block) topup(input, work.feed.block);
}

// The end of the next region: the cursor's block up to just after its last
// white space, since a token cut there may go on; the whole rest at the input's end.
// Less than two blocks are taken whole: what a region leaves is copied before
// the next block, and the buffer may first be filled past one block.
std::size_t regionend(const matrixinput& input, std::size_t block) {
    std::size_t limit = input.end - input.pos < 2 * block ? input.end : input.pos + block;
    if (limit == input.end && input.exhausted && input.failure.kind == readerror::none) return limit;
    while (limit > input.pos && !isspacebyte(input.buffer[limit - 1])) --limit;
    return limit;
}

bool holdstoken(const matrixinput& input, std::size_t end) {
    std::size_t at = input.pos;
    while (at < end && isspacebyte(input.buffer[at])) ++at;
    return at < end;
}

// The fields of the token at the cursor, however long, read by the cursor's
// reader: a token longer than a block, or one the input's failure cuts.
readfailure readtoken(matrixinput& input, blockwork& work) {
    int64_t& field = work.readto;
    do {
        if (readfailure failure = readfields(input, work.grammar, work.rows, field, field + 1);
            failure.kind != readerror::none)
            return failure;
    } while (field < work.grammar.total && input.pos < input.end && !isspacebyte(input.buffer[input.pos]));
    return {};
}

// Counts the tokens of the region [input.pos, end) of the buffer while the
// region before is read; then plans this one, and leaves the cursor at the
// end of its last token of the table.
readfailure readregion(matrixinput& input, blockwork& work, std::size_t end) {
    regionwork& region = *work.counted;
    region.text = input.buffer.data();
    region.begin = input.pos;
    region.end = end;
    region.line = input.line;
    region.last = end == input.end && input.exhausted;
    region.chunks = (end - input.pos + work.chunksize - 1) / work.chunksize;
    if (region.counts.size() < region.chunks) {
        region.counts.resize(region.chunks);
        region.plans.resize(region.chunks);
        region.tails.resize(region.chunks);
    }
    // The next block is read while this one is counted, when it will be needed.
    bool readon = pooled(work.pool) && !input.exhausted && input.failure.kind == readerror::none &&
                  input.source.fd >= 0 && input.end - end < work.feed.block;
    if (readon && work.feed.atoffsets)
        startslices(work.feed, input.end - end);
    else if (readon)
        startread(work.feed, input.end - end);
    work.counting = region.chunks;
    work.reading = work.waiting ? work.planned->chunks : 0;
    runparallel(work);
    work.counting = 0;
    work.feed.readwanted = false;
    if (work.feed.slices > 0) finishslices(work.feed);
    // The region before comes first.
    if (readfailure failure = finishplanned(work); failure.kind != readerror::none) return failure;
    if (readfailure failure = planregion(work, region); failure.kind != readerror::none) return failure;
    // The cursor goes on after the last token that holds a field of the table.
    int64_t line = region.line;
    for (std::size_t chunk = 0; chunk < region.chunks; ++chunk) {
        const chunkcount& count = region.counts[chunk];
        if (region.plans[chunk].tokens > 0) {
            input.pos = count.lastend;
            input.line = line + count.lastlines;
        }
        line += count.lines;
        if (region.plans[chunk].field + static_cast<int64_t>(region.plans[chunk].tokens) == work.grammar.total) break;
    }
    std::swap(work.counted, work.planned);
    work.waiting = true;
    return {};
}

// ---- the stream --------------------------------------------------------------

// Rows the ring holds for a stream, when the settings do not say: those of
// about 4 MB of values.
constexpr std::size_t streamrowbytes = std::size_t{4} << 20;

bool streamable(const matrixinput& input, const blockwork& work) {
    return work.streaming && work.readto >= work.streamafter && work.feed.atoffsets && pooled(work.pool) &&
           !input.exhausted && input.failure.kind == readerror::none;
}

// Reads on as a stream from the cursor: what waits is read first, and the
// rows whole by then are handed on, so that the ring has room for those the
// stream keeps. A stream that stopped at what the blocks must read starts
// again once they have read past it, unless it took too little to pay.
readfailure streamon(matrixinput& input, blockwork& work) {
    if (readfailure failure = readplanned(work); failure.kind != readerror::none) return failure;
    flushrows(work);
    keptrows& rows = work.rows;
    std::size_t room = work.streamrows > 0 ? work.streamrows
                                           : std::max(rows.capacity, streamrowbytes / (rows.m * sizeof(double) + 1));
    std::size_t rowsto = std::min(rows.m, rows.from + room);
    if (rowsto > rows.from && !holdrows(rows, rowsto - 1)) return notenoughmemory(rows.m);
    streamplace from{0, input.line, work.readto};
    if (cursoroffset(input, from.offset) != 0) {
        work.streaming = false;
        return {};
    }
    // The stream's reads count for the progress line; they are read again if it takes nothing.
    uint64_t stored = input.source.stored.load(std::memory_order_relaxed);
    streamend end = streamchunks(work.stream, work.pool, work.threads, input.source, work.grammar, rows, rowsto,
                                 work.chunksize, from);
    bool moved = end.place.field > from.field;
    if (moved) {
        readonat(input, end.place.offset, end.place.line);
        work.readto = end.place.field;
    } else {
        input.source.stored.store(stored, std::memory_order_relaxed);
    }
    work.streaming = moved && (end.ringfull || end.chunks >= 4);
    work.streamafter = end.ringfull ? work.readto : work.readto + 1;
    return {};
}

}  // namespace

readfailure readblocks(matrixinput& input, const tablegrammar& grammar, std::span<const int32_t> chosen,
                       const rowhandoff& handoff, const readsettings& settings) {
    blockwork work;
    work.grammar = grammar;
    int64_t n = grammar.n;
    work.chunksize = std::max<std::size_t>(settings.chunksize, 1);
    work.out = handoff;
    work.threads = static_cast<std::size_t>(settings.threads);
    work.checkincount = keepsfew(chosen.size(), n);
    work.streaming = work.checkincount;
    work.streamrows = settings.streamrows;
    std::size_t block = input.ahead ? input.ahead->blocksize : blockbytes(settings);
    work.span = std::max<std::size_t>(1, block / work.chunksize / work.threads);
    // Room for the rows of about a block, to begin with: of values of a
    // byte or two kept as numbers, or of several bytes kept as text, since a
    // slot keeps the room of its longest row.
    std::size_t bytesavalue = handoff.form == keptform::text ? 8 : 2;
    std::size_t rowsofablock = block / (bytesavalue * static_cast<std::size_t>(n) + 2) + 2;
    work.rows.separator = handoff.separator;
    if (!startrows(work.rows, chosen, std::min(chosen.size(), rowsofablock), handoff.form))
        return notenoughmemory(chosen.size());
    work.rows.boxed = handoff.boxable;
    if (int errnum = startpool(work.pool, settings.threads, runstage, &work)) return nothread(errnum);
    startfeed(work.feed, input, block, work.chunksize);

    auto planned = [&] { return work.waiting ? work.planned->endfield : work.readto; };
    readfailure failure;
    while (planned() < work.grammar.total && failure.kind == readerror::none) {
        if (work.feed.next.ready) {
            takeblock(input, work.feed.next);
            // The buffer the cursor left holds the region that waits: it is
            // kept, and the one kept before, read by now, takes the next block.
            if (work.waiting) work.feed.next.bytes.swap(work.parked);
        }
        if (streamable(input, work)) {
            failure = streamon(input, work);
            continue;
        }
        if (!input.exhausted && input.end - input.pos < block) {
            // Reading on changes the cursor's buffer.
            failure = readplanned(work);
            if (failure.kind != readerror::none) break;
            fillup(input, work);
        }
        std::size_t end = regionend(input, block);
        // A token longer than a block, or white space to the end: the cursor's reader reads on.
        if (!holdstoken(input, end)) {
            // The region read through may have held fields the plan did not count.
            failure = readplanned(work);
            if (failure.kind == readerror::none && work.readto < work.grammar.total) failure = readtoken(input, work);
        } else {
            failure = readregion(input, work, end);
        }
    }
    if (failure.kind == readerror::none) failure = readplanned(work);
    if (failure.kind == readerror::none) flushrows(work);
    // A block read on ahead holds what follows the table, which is the
    // cursor's again: a compressed input is read on to its end.
    if (work.feed.next.ready) takeblock(input, work.feed.next);
    stoppool(work.pool);
    return failure;
}
