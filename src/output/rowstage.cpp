#include "output/rowstage.hpp"

#include <algorithm>

void aimrows(rowstage& stage, const keptrows& rows, std::size_t whole, std::size_t threads) {
    stage.filling ^= 1;
    stage.sends = stage.formats;
    stage.first = rows.from;
    stage.last = std::max(stage.first, whole);
    // Pieces of at most a group each, and two a thread when the rows allow,
    // since formatting them is most of the work of a large sub-matrix.
    std::size_t count = wantsrows(*stage.sink) ? stage.last - stage.first : 0;
    std::size_t group = stage.sink->grouprows;
    stage.formats = std::min(count, std::max((count + group - 1) / group, 2 * threads));
    stage.perpiece = stage.formats > 0 ? (count + stage.formats - 1) / stage.formats : 0;
    if (stage.perpiece > 0) stage.formats = (count + stage.perpiece - 1) / stage.perpiece;
    if (stage.pieces[stage.filling].size() < stage.formats) stage.pieces[stage.filling].resize(stage.formats);
}

void formatpiece(rowstage& stage, const keptrows& rows, std::size_t piece) {
    std::size_t first = stage.first + piece * stage.perpiece;
    std::size_t last = std::min(stage.last, first + stage.perpiece);
    takerows(*stage.sink, rows, first, last, stage.pieces[stage.filling][piece]);
}

namespace {

void sendset(rowstage& stage, std::size_t set, std::size_t count) {
    // The pieces compressed after the stage before come first.
    writepacked(*stage.sink);
    std::vector<textpiece>& pieces = stage.pieces[set];
    for (std::size_t piece = 0; piece < count; ++piece) sendtext(*stage.sink, pieces[piece]);
}

}  // namespace

void sendpieces(rowstage& stage) { sendset(stage, stage.filling ^ 1, stage.sends); }

void finishrows(rowstage& stage, keptrows& rows) {
    stage.sends = 0;
    rows.from = stage.last;
}

namespace {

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
        hold.lock();
        stage.sending = false;
        sender.wake.notify_all();
    }
}

}  // namespace

bool startsender(rowstage& stage) { return startthreads(stage.sender, 1, senderloop, &stage) == 0; }

void stopsender(rowstage& stage) { stopthreads(stage.sender); }

void waitsender(rowstage& stage) {
    if (!running(stage.sender)) return;
    std::unique_lock<std::mutex> hold(stage.sender.lock);
    stage.sender.wake.wait(hold, [&] { return !stage.sending; });
}

void startsending(rowstage& stage) {
    // Waking the sender costs more than writing a few rows on a thread of the stage.
    constexpr std::size_t worthwaking = 256 * 1024;
    std::size_t bytes = 0;
    for (std::size_t piece = 0; piece < stage.sends; ++piece) bytes += stage.pieces[stage.filling ^ 1][piece].size;
    for (const bytebuffer& packed : stage.sink->outgoing) bytes += packed.size();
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
