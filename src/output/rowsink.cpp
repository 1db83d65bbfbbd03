/*
 * Takes formatted rows to the output by a route that sinktext fixes before any row comes: sent on
 * at once, held as text until the header is known, or held as a triangle until the square can be
 * written. formatfor fills a buffer or the triangle, sendtext passes buffers on in call order, and
 * flushtext writes whatever was held. The first error stays in errnum, and later text is then
 * dropped.
 */
#include "output/rowsink.hpp"

#include <algorithm>
#include <cerrno>

namespace {

// Writes bytes of the text, plain or into the compressed pieces.
int sendbytes(rowsink& sink, const char* bytes, std::size_t size) {
    if (sink.pieces.format == outputformat::none) return writeoutput(sink.out, bytes, size);
    return addtext(sink.pieces, sink.out, bytes, size);
}

int takebytes(void* taker, const char* bytes, std::size_t size) {
    return sendbytes(*static_cast<rowsink*>(taker), bytes, size);
}

void sendline(rowsink& sink, const std::string& line) {
    if (sink.errnum == 0) sink.errnum = sendbytes(sink, line.data(), line.size());
}

// lsmat's header of labels known before the rows: the chosen items'.
std::string chosenlabels(const rowsource& source) {
    std::string identifiers;
    for (int32_t item : source.chosen) (identifiers += '\t') += labelof(*source.labels, static_cast<std::size_t>(item));
    return identifiers;
}

// The square rows of the lower triangle held, a group at a time.
void sendsquare(rowsink& sink) {
    formattedrows text;
    for (std::size_t first = 0; first < sink.m && sink.errnum == 0; first += sink.grouprows) {
        std::size_t last = std::min(sink.m, first + sink.grouprows);
        // A failure here reaches errnum through sendtext, which also ends the loop.
        if (!formatsquare(sink.triangle, first, last, sink.layout, text)) text.nomemory = true;
        sendtext(sink, text);
    }
}

}  // namespace

rowsource rowsourceof(const tablegrammar& grammar, std::span<const int32_t> chosen) {
    rowsource source;
    source.words = grammar.wordidentifier;
    source.lower = grammar.lower;
    source.labels = grammar.labels;
    source.chosen = chosen;
    return source;
}

void sinktext(rowsink& sink, std::size_t m, const writesettings& settings, const rowsource& source) {
    sink.m = m;
    sink.layout = settings.layout;
    // With no items nothing is held, so the header goes out at once even for these layouts.
    sink.transposing = source.lower && writessquare(settings.layout) && m > 0;
    sink.headerlast = settings.layout == subformat::lsmat && source.labels == nullptr && m > 0;
    // A triangle already holds its rows, so they never go to the held text as well.
    sink.rowslater = sink.headerlast && !sink.transposing;
    bool text = writesvaluetext(settings.layout) || sink.transposing;
    sink.form = text ? keptform::text : source.words ? keptform::labelled : keptform::numbers;
    startpieces(sink.pieces, settings.format, settings.piecesize);
    // With the default buffer and m = 1000 a row may take 14045 bytes, giving groups of 74; a row
    // wider than the buffer still gives 1.
    sink.grouprows = std::max<std::size_t>(1, settings.buffersize / widestrow(m));
    if (sink.transposing) starttriangle(sink.triangle, m, valueseparator(settings.layout));
    if (sink.headerlast) return;
    std::string identifiers = source.labels != nullptr ? chosenlabels(source) : std::string();
    sendline(sink, headerline(settings.layout, m, identifiers));
}

void formatfor(rowsink& sink, const keptrows& rows, std::size_t first, std::size_t last, formattedrows& text) {
    if (!sink.transposing) {
        formatrows(rows, first, last, sink.layout, sink.rowslater, text);
        return;
    }
    // The text stays empty and only carries the failure: errnum is left to sendtext, since other
    // threads may be formatting or sending meanwhile.
    if (!holdtriangle(sink.triangle, rows, first, last)) text.nomemory = true;
}

void sendtext(rowsink& sink, formattedrows& text) {
    if (sink.errnum == 0 && text.nomemory) {
        sink.errnum = ENOMEM;
        sink.toomuch = sink.transposing;
    }
    // Gathered in the order of the calls, so the header's columns follow the rows.
    if (sink.errnum == 0 && sink.rowslater) sink.identifiers += text.identifiers;
    if (sink.errnum == 0 && text.size > 0) {
        const char* bytes = text.bytes.get();
        sink.errnum = sink.rowslater ? holdtext(sink.later, bytes, text.size) : sendbytes(sink, bytes, text.size);
    }
    // Emptied after a failure too, so the buffer can be reused without its old rows or nomemory
    // flag.
    emptytext(text);
}

void flushtext(rowsink& sink) {
    if (sink.errnum == 0 && sendsatflush(sink)) {
        // The text written now comes on this thread alone: each piece is
        // compressed as soon as it is whole.
        sink.pieces.batched = false;
        // The triangle's identifiers must be fetched before the header line is built from them.
        if (sink.transposing && sink.headerlast) sink.identifiers = triangleidentifiers(sink.triangle);
        if (sink.headerlast) sendline(sink, headerline(sink.layout, sink.m, sink.identifiers));
        if (sink.transposing) sendsquare(sink);
        if (sink.rowslater && sink.errnum == 0) sink.errnum = passheldtext(sink.later, takebytes, &sink);
    }
    // Called even after a failure: the pieces are then let go and the earlier error is kept.
    sink.errnum = flushpieces(sink.pieces, sink.out, sink.errnum);
}

void dropheld(rowsink& sink) {
    dropheldtext(sink.later);
    starttriangle(sink.triangle, 0);
}

namespace {

rowsink& sinkof(void* taker) { return *static_cast<rowsink*>(taker); }

// With one thread the rows are formatted and sent as they are taken.
void takeinorder(void* taker, const keptrows& rows, std::size_t first, std::size_t last) {
    rowsink& sink = sinkof(taker);
    if (wantsrows(sink) && last > first) formatfor(sink, rows, first, last, sink.inorder);
    sendtext(sink, sink.inorder);
}

}  // namespace

rowhandoff handoffto(rowsink& sink) {
    // Layout, form and group size are copied here, so sinktext must have run first, and the sink
    // must outlive the handoff, which points to it.
    rowhandoff handoff;
    handoff.taker = &sink;
    handoff.grouprows = sink.grouprows;
    handoff.boxable = true;
    handoff.form = sink.form;
    handoff.separator = valueseparator(sink.layout);
    handoff.take = takeinorder;
    return handoff;
}
