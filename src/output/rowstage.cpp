#include "output/rowstage.hpp"

#include <algorithm>

#include "common/fastcounts.hpp"

namespace {

void waitsender(rowstage& stage) {
    if (!running(stage.sender)) return;
    std::unique_lock<std::mutex> hold(stage.sender.lock);
    stage.sender.wake.wait(hold, [&] { return !stage.sending; });
}

void sendset(rowstage& stage, std::size_t set, std::size_t count) {
    rowsink& sink = *stage.sink;
    // The pieces compressed after the stage before come first.
    sink.errnum = writepieces(sink.pieces, sink.out, sink.errnum);
    std::vector<formattedrows>& batches = stage.batches[set];
    for (std::size_t batch = 0; batch < count; ++batch) sendtext(sink, batches[batch]);
}

void* senderloop(void* arg) {
    rowstage& stage = *static_cast<rowstage*>(arg);
    stoppable& sender = stage.sender;
    std::unique_lock<std::mutex> hold(sender.lock);
    for (;;) {
        sender.wake.wait(hold, [&] { return stage.sending || sender.stopping; });
        if (sender.stopping) return nullptr;
        std::size_t set = stage.sendset, count = stage.sendcount;
        hold.unlock();
        sendset(stage, set, count);
        countfast(fastcount.sent, 1);
        hold.lock();
        stage.sending = false;
        sender.wake.notify_all();
    }
}

void aimrows(rowstage& stage, const keptrows& rows, std::size_t whole, std::size_t threads) {
    stage.filling ^= 1;
    stage.sends = stage.formatting;
    stage.first = rows.from;
    stage.last = std::max(stage.first, whole);
    // Batches of at most a group each, and two a thread when the rows allow,
    // since formatting them is most of the work of a large sub-matrix.
    std::size_t count = wantsrows(*stage.sink) ? stage.last - stage.first : 0;
    std::size_t group = stage.sink->grouprows;
    stage.formatting = std::min(count, std::max((count + group - 1) / group, 2 * threads));
    stage.perbatch = stage.formatting > 0 ? (count + stage.formatting - 1) / stage.formatting : 0;
    if (stage.perbatch > 0) stage.formatting = (count + stage.perbatch - 1) / stage.perbatch;
    if (stage.batches[stage.filling].size() < stage.formatting) stage.batches[stage.filling].resize(stage.formatting);
}

// Hands the batches to be sent to the sender, if there is one and they are
// worth waking it for.
void startsending(rowstage& stage) {
    // Waking the sender costs more than writing a few rows on a thread of the stage.
    constexpr std::size_t worthwaking = 256 * 1024;
    std::size_t bytes = bytestowrite(stage.sink->pieces);
    for (std::size_t batch = 0; batch < stage.sends; ++batch) bytes += stage.batches[stage.filling ^ 1][batch].size;
    stage.bysender = running(stage.sender) && bytes >= worthwaking;
    if (!stage.bysender) return;
    {
        std::lock_guard<std::mutex> hold(stage.sender.lock);
        stage.sendset = stage.filling ^ 1;
        stage.sendcount = stage.sends;
        stage.sending = true;
    }
    stage.sender.wake.notify_all();
}

}  // namespace

void startstages(rowstage& stage, rowsink& sink, bool sparethread) {
    stage.sink = &sink;
    sink.pieces.batched = true;
    // Writing is a long part of the stage a thread would do alone: given a
    // thread of its own, it runs beside the next stage.
    if (sparethread) startthreads(stage.sender, 1, senderloop, &stage);
}

void endstages(rowstage& stage) {
    waitsender(stage);
    stopthreads(stage.sender);
}

stageitems aimstage(rowstage& stage, const keptrows& rows, std::size_t whole, std::size_t threads) {
    // The batches about to be formatted anew were sent while the stage before
    // ran, and the sending is what makes pieces ready to compress.
    waitsender(stage);
    rowsink& sink = *stage.sink;
    // Every row formatted and sent, and no text to follow at the flush (which
    // continues the last piece): the text has ended, and the last pieces,
    // however few, are compressed now. Until then only once there are enough
    // to keep every thread busy, and then a multiple of the threads, a piece
    // to each, since a thread's second piece would keep the others waiting
    // for it. Those compressed in the stage before join the pieces to write,
    // which the stage's sending writes first.
    bool ended = stage.formatting == 0 && rows.from == rows.m && !sendsatflush(sink);
    if (ended) endtext(sink.pieces);
    stage.packs = sink.pieces.format == outputformat::none ? 0
                                                           : takepieces(sink.pieces, ended ? 1 : threads, sink.errnum != 0);
    aimrows(stage, rows, whole, threads);
    startsending(stage);
    stageitems items;
    items.early = stage.packs + (stage.sends > 0 && !stage.bysender ? 1 : 0);
    items.late = stage.formatting;
    items.working = stage.bysender;
    return items;
}

void runstageitem(rowstage& stage, const keptrows& rows, std::size_t item) {
    std::size_t sends = stage.packs + (stage.sends > 0 && !stage.bysender ? 1 : 0);
    if (item < stage.packs) {
        compresstaken(stage.sink->pieces, item);
        countfast(fastcount.packedinstage, 1);
    } else if (item < sends) {
        sendset(stage, stage.filling ^ 1, stage.sends);
    } else {
        std::size_t batch = item - sends;
        std::size_t first = stage.first + batch * stage.perbatch;
        std::size_t last = std::min(stage.last, first + stage.perbatch);
        formatfor(*stage.sink, rows, first, last, stage.batches[stage.filling][batch]);
    }
}

namespace {

rowstage& stageof(void* taker) { return *static_cast<rowstage*>(taker); }

stageitems aimstaged(void* taker, const keptrows& rows, std::size_t whole, std::size_t threads) {
    return aimstage(stageof(taker), rows, whole, threads);
}

void runstaged(void* taker, const keptrows& rows, std::size_t item) { runstageitem(stageof(taker), rows, item); }

}  // namespace

rowhandoff handoffto(rowstage& stage) {
    rowhandoff handoff;
    handoff.taker = &stage;
    handoff.grouprows = stage.sink->grouprows;
    handoff.boxable = true;
    handoff.form = stage.sink->form;
    handoff.separator = valueseparator(stage.sink->layout);
    handoff.aim = aimstaged;
    handoff.run = runstaged;
    return handoff;
}
