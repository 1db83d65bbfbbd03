#include "reader/blockread.hpp"

#include <algorithm>
#include <atomic>
#include <vector>

#include "common/threads.hpp"
#include "input/blockfeed.hpp"
#include "numbers/whitespace.hpp"
#include "reader/chunkscan.hpp"
#include "reader/fieldread.hpp"
#include "reader/fields.hpp"
#include "reader/keptrows.hpp"
#include "reader/records.hpp"
#include "reader/tokenplan.hpp"
#include "reader/valueconvert.hpp"

namespace {

// A region of the buffer, from the cursor to a little before a block on,
// and what the stages find in it.
struct regionwork {
    const char* text = nullptr;  // the buffer it lies in
    std::size_t begin = 0;
    std::size_t end = 0;
    std::size_t chunks = 0;
    std::vector<chunkscan> scans;
    std::vector<chunkplan> plans;
    std::vector<std::size_t> trusted;  // the chunks to convert
    std::vector<tokenfault> faults;    // one per trusted chunk
    int64_t endfield = 0;              // the fields before it are read once it is converted
};

// What the threads share: the pool and the regions being read. The
// calling thread writes a stage's fields before it starts the stage and reads
// the results after every thread has finished it.
//
// A stage converts the trusted chunks of the region before, when it keeps
// many values, while it scans the chunks of this one and reads the slices of
// the next block, formats the rows that are whole by then and sends on those
// formatted in the stage before: one wait for the threads a block, and a
// thread that is done with its part takes another kind.
struct blockwork {
    workerpool pool;
    std::atomic<std::size_t> next{0};  // the stage's next item to take

    std::size_t chunksize = 0;
    std::size_t fewvalues = 0;
    std::size_t threads = 1;
    std::size_t converts = 0;  // trusted chunks of `converting` in the stage
    std::size_t chunks = 0;    // chunks of `scanning` in the stage
    regionwork regions[2];
    regionwork* scanning = &regions[0];
    regionwork* converting = &regions[1];
    bool convertwaits = false;  // `converting` waits for the next stage
    bytebuffer parked;       // the buffer it lies in, once the cursor has left it
    recordshape shape{};
    keptrows rows;
    int64_t convertedto = 0;  // the fields before it are read and converted
    rowhandoff out;           // what takes the rows
    stageitems outitems;      // its items in the stage

    blockfeed feed;  // the block after the region, and the block size
};

void scanone(blockwork& work, std::size_t chunk) {
    regionwork& region = *work.scanning;
    std::size_t begin = region.begin + chunk * work.chunksize;
    std::size_t end = std::min(region.end, begin + work.chunksize);
    scanchunk(region.text, region.begin, region.end, begin, end, region.scans[chunk]);
}

void convertone(blockwork& work, regionwork& region, std::size_t index) {
    std::size_t chunk = region.trusted[index];
    region.faults[index] = convertchunk(region.text, region.text + region.end, region.scans[chunk],
                                        region.plans[chunk], work.shape, work.rows);
}

// Takes the stage's items until none is left: the taker's first items (the
// pieces of a compressed output to compress, the rows to send), the next
// block to read whole, trusted chunks to convert, the taker's later items
// (the rows to format), then chunks to scan, then slices of the next block to read, the
// longest first.
void runstage(void* context) {
    blockwork& work = *static_cast<blockwork*>(context);
    std::size_t early = work.outitems.early;
    std::size_t reads = early + (work.feed.readwanted ? 1 : 0);
    std::size_t converts = reads + work.converts;
    std::size_t late = converts + work.outitems.late;
    std::size_t scans = late + work.chunks;
    std::size_t count = scans + work.feed.slices;
    for (std::size_t item; (item = work.next.fetch_add(1, std::memory_order_relaxed)) < count;) {
        if (item < early)
            work.out.run(work.out.taker, work.rows, item);
        else if (item < reads)
            readblock(work.feed);
        else if (item < converts)
            convertone(work, *work.converting, item - reads);
        else if (item < late)
            work.out.run(work.out.taker, work.rows, early + item - converts);
        else if (item < scans)
            scanone(work, item - late);
        else
            readslice(work.feed, item - scans);
    }
}

// Runs a stage on every thread, the calling one too, and waits for them all.
// The rows whole by then are the taker's; whether it has more to do.
bool runparallel(blockwork& work) {
    std::size_t whole = rowsbefore(work.rows, work.convertedto / work.shape.width);
    work.outitems = work.out.aim(work.out.taker, work.rows, whole, work.threads);
    work.next.store(0, std::memory_order_relaxed);
    runpool(work.pool);
    work.rows.from = std::max(work.rows.from, whole);
    return work.outitems.early + work.outitems.late > 0 || work.outitems.working;
}

// Runs stages once the whole table is read and converted, until the taker
// has nothing more to do with the rows.
void flushrows(blockwork& work) {
    while (runparallel(work)) {
    }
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

// The region's first fault, as the sequential reader reports it. It is told
// from the region's own bytes, which may lie in a buffer the cursor has
// left, and not from the cursor, which may still hold the first bytes of a
// number it read in pieces before; the cursor stays where it is, at a place
// of the same line count as the fault's would be.
readfailure firstfault(const matrixinput& input, const regionwork& region) {
    for (std::size_t index = 0; index < region.trusted.size(); ++index) {
        const tokenfault& fault = region.faults[index];
        if (fault.kind == readerror::none) continue;
        if (input.failure.kind != readerror::none) return input.failure;
        std::size_t chunk = region.trusted[index];
        const chunkscan& scan = region.scans[chunk];
        const char* at = tokenstart(region.text, scan, fault.token);
        readfailure failure;
        failure.kind = fault.kind;
        failure.line = region.plans[chunk].line + linefeeds(tokenstart(region.text, scan, 0), at);
        failure.found = foundtoken(at, region.text + region.end);
        return failure;
    }
    return {};
}

// Whether the fields [first, last) of the region hold fewer kept values and
// checks than `fewvalues`, to be converted here at once. Any other region is
// converted by all threads with the next, its buffer set aside meanwhile.
bool fewtoconvert(const blockwork& work, const regionwork& region, int64_t first, int64_t last) {
    std::size_t checks = 0;
    for (std::size_t chunk : region.trusted) checks += region.scans[chunk].checks.size();
    std::size_t rows = rowsbefore(work.rows, (last - 1) / work.shape.width + 1) -
                       rowsbefore(work.rows, first / work.shape.width);
    return checks + rows * work.rows.m < work.fewvalues;
}

// The region whose conversion waited for this stage is done: its first
// fault, if any.
readfailure finishconverting(const matrixinput& input, blockwork& work) {
    if (!work.convertwaits) return {};
    work.convertwaits = false;
    work.converts = 0;
    work.convertedto = work.converting->endfield;
    return firstfault(input, *work.converting);
}

// Converts the region that waits, before the cursor's buffer changes.
readfailure convertwaiting(const matrixinput& input, blockwork& work) {
    if (!work.convertwaits) return {};
    work.converts = work.converting->trusted.size();
    runparallel(work);
    return finishconverting(input, work);
}

// Makes the ring hold every row that the fields before `field` are in.
bool holdrowsbefore(blockwork& work, int64_t field) {
    std::size_t rows = rowsbefore(work.rows, (field - 1) / work.shape.width + 1);
    return rows == 0 || holdrows(work.rows, rows - 1);
}

// Reads the records in the region [input.pos, end) of the buffer; the cursor
// is left at the end of its last token. The region before, if its conversion
// waits, is converted while this one is scanned.
readfailure readregion(matrixinput& input, blockwork& work, int64_t& field,
                       std::size_t end) {
    regionwork& region = *work.scanning;
    region.text = input.buffer.data();
    region.begin = input.pos;
    region.end = end;
    region.chunks = (end - input.pos + work.chunksize - 1) / work.chunksize;
    if (region.scans.size() < region.chunks) {
        region.scans.resize(region.chunks);
        region.plans.resize(region.chunks);
    }
    region.trusted.clear();
    // The next block is read while this one is scanned, when it will be needed.
    bool readon = pooled(work.pool) && !input.exhausted && input.failure.kind == readerror::none &&
                  input.source.fd >= 0 && input.end - end < work.feed.block;
    if (readon && work.feed.atoffsets)
        startslices(work.feed, input.end - end);
    else if (readon)
        startread(work.feed, input.end - end);
    work.chunks = region.chunks;
    work.converts = work.convertwaits ? work.converting->trusted.size() : 0;
    runparallel(work);
    work.chunks = 0;
    work.feed.readwanted = false;
    if (work.feed.slices > 0) finishslices(work.feed);
    // The region before comes first.
    if (readfailure fault = finishconverting(input, work); fault.kind != readerror::none) return fault;

    int64_t blockfield = field;
    int64_t line = input.line;
    int64_t lastline = input.line;
    std::size_t lastend = input.pos;
    readfailure failure;
    for (std::size_t chunk = 0; chunk < region.chunks && field < work.shape.total; ++chunk) {
        const chunkscan& scan = region.scans[chunk];
        if (scan.tokens > 0) {
            chunkplan& plan = region.plans[chunk];
            plan.field = field;
            plan.line = line + scan.firstlines;
            if (trustchunk(scan, work.shape, field, plan.tokens)) {
                region.trusted.push_back(chunk);
                field += static_cast<int64_t>(plan.tokens);
            } else {
                input.pos = scan.begin + scan.marks[0];
                input.line = plan.line;
                failure = readchunk(input, work.shape, field, work.rows, scan.end, end);
                if (failure.kind != readerror::none) break;
            }
            lastline = line + scan.lastlines;
            lastend = scan.lastend;
        }
        line += scan.lines;
    }
    region.faults.assign(region.trusted.size(), tokenfault{});
    region.endfield = field;
    if (!holdrowsbefore(work, field)) return notenoughmemory(work.rows.m);
    if (region.trusted.empty()) {
        work.convertedto = field;
    } else if (fewtoconvert(work, region, blockfield, field)) {
        for (std::size_t index = 0; index < region.trusted.size(); ++index) convertone(work, region, index);
        if (readfailure fault = firstfault(input, region); fault.kind != readerror::none) return fault;
        work.convertedto = field;
    } else {
        // Converted with the next stage, or now when the reading ends here.
        std::swap(work.scanning, work.converting);
        work.convertwaits = true;
        if (failure.kind != readerror::none) {
            if (readfailure fault = convertwaiting(input, work); fault.kind != readerror::none) return fault;
        }
    }
    if (failure.kind != readerror::none) return failure;
    input.pos = lastend;
    input.line = lastline;
    return {};
}

}  // namespace

readfailure readblocks(matrixinput& input, int32_t n, std::span<const int32_t> chosen, const rowhandoff& handoff,
                       const readsettings& settings) {
    blockwork work;
    work.shape = shapeof(n);
    work.chunksize = std::max<std::size_t>(settings.chunksize, 1);
    work.fewvalues = settings.fewvalues;
    work.out = handoff;
    work.threads = static_cast<std::size_t>(settings.threads);
    std::size_t block = settings.blocksize > 0 ? settings.blocksize
                                               : 2 * static_cast<std::size_t>(settings.threads) * work.chunksize;
    // Room for the rows of about a block, to begin with.
    if (!startrows(work.rows, chosen, std::min(chosen.size(), block / (2 * static_cast<std::size_t>(n) + 2) + 2)))
        return notenoughmemory(chosen.size());
    work.rows.boxed = handoff.boxable;
    if (int errnum = startpool(work.pool, settings.threads, runstage, &work)) return nothread(errnum);
    startfeed(work.feed, input, block, work.chunksize);

    int64_t field = 0;
    readfailure failure;
    while (field < work.shape.total && failure.kind == readerror::none) {
        if (work.feed.next.ready) {
            takeblock(input, work.feed.next);
            // The buffer the cursor left holds the region that waits: it is
            // kept, and the one kept before, converted by now, takes the next block.
            if (work.convertwaits) work.feed.next.bytes.swap(work.parked);
        }
        if (!input.exhausted && input.end - input.pos < block) {
            // Reading on changes the cursor's buffer.
            failure = convertwaiting(input, work);
            if (failure.kind != readerror::none) break;
            fillup(input, work);
        }
        std::size_t end = regionend(input, block);
        // A token longer than a block, or white space to the end: the sequential reader reads on.
        if (!holdstoken(input, end)) {
            failure = convertwaiting(input, work);
            if (failure.kind == readerror::none) failure = readtoken(input, work.shape, field, work.rows);
            if (failure.kind == readerror::none) work.convertedto = field;
        } else {
            failure = readregion(input, work, field, end);
        }
    }
    if (failure.kind == readerror::none) failure = convertwaiting(input, work);
    if (failure.kind == readerror::none) flushrows(work);
    // A block read on ahead holds what follows the table, which is the
    // cursor's again: a compressed input is read on to its end.
    if (work.feed.next.ready) takeblock(input, work.feed.next);
    stoppool(work.pool);
    return failure;
}
