#include "output/rowsink.hpp"

#include <algorithm>
#include <cerrno>

void sinktext(rowsink& sink, std::size_t m, const writesettings& settings) {
    sink.m = m;
    startpieces(sink.pieces, settings.format, settings.piecesize);
    sink.grouprows = std::max<std::size_t>(1, settings.buffersize / widestrow(m));
    formattedrows count;
    if (!roomforrows(count, m, 1)) {
        sink.errnum = ENOMEM;
        return;
    }
    count.size = static_cast<std::size_t>(formatcount(count.bytes.get(), m) - count.bytes.get());
    sendtext(sink, count);
}

void sendtext(rowsink& sink, formattedrows& text) {
    if (sink.errnum == 0 && text.nomemory) sink.errnum = ENOMEM;
    if (sink.errnum == 0 && text.size > 0) {
        if (sink.pieces.format == outputformat::none)
            sink.errnum = writeoutput(sink.out, text.bytes.get(), text.size);
        else
            sink.errnum = addtext(sink.pieces, sink.out, text.bytes.get(), text.size);
    }
    emptytext(text);
}

void flushtext(rowsink& sink) { sink.errnum = flushpieces(sink.pieces, sink.out, sink.errnum); }

namespace {

rowsink& sinkof(void* taker) { return *static_cast<rowsink*>(taker); }

// With one thread the rows are formatted and sent as they are taken.
void takeinorder(void* taker, const keptrows& rows, std::size_t first, std::size_t last) {
    rowsink& sink = sinkof(taker);
    if (wantsrows(sink) && last > first) formatrows(rows, first, last, sink.inorder);
    sendtext(sink, sink.inorder);
}

}  // namespace

rowhandoff handoffto(rowsink& sink) {
    rowhandoff handoff;
    handoff.taker = &sink;
    handoff.grouprows = sink.grouprows;
    handoff.boxable = true;
    handoff.take = takeinorder;
    return handoff;
}
