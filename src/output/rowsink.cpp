#include "output/rowsink.hpp"

#include <algorithm>
#include <cerrno>
#include <iterator>
#include <new>

#include "output/rowtext.hpp"

namespace {

// Room for `rows` more rows, kept for the next time: the pages come in only
// as they are written.
bool roomforrows(const rowsink& sink, textpiece& text, std::size_t rows) {
    std::size_t wanted = text.size + rows * widestrow(sink.m);
    if (text.capacity >= wanted) return true;
    std::unique_ptr<char[]> bytes(new (std::nothrow) char[wanted]);
    if (!bytes) return false;
    std::copy_n(text.bytes.get(), text.size, bytes.get());
    text.bytes = std::move(bytes);
    text.capacity = wanted;
    return true;
}

}  // namespace

void sinkvalues(rowsink& sink, keptmatrix& kept, std::size_t m) {
    sink = {};
    sink.m = m;
    sink.kept = &kept;
    sink.grouprows = std::max<std::size_t>(m, 1);
    kept.ids.assign(m, 0);
    kept.values.assign(m * m, 0.0);
}

void sinktext(rowsink& sink, std::size_t m, const writesettings& settings) {
    sink.m = m;
    sink.kept = nullptr;
    sink.format = settings.format;
    sink.piecesize = settings.piecesize > 0 ? settings.piecesize : piecebytes(settings.format);
    sink.grouprows = std::max<std::size_t>(1, settings.buffersize / widestrow(m));
    textpiece count;
    if (!roomforrows(sink, count, 1)) {
        sink.errnum = ENOMEM;
        return;
    }
    count.size = static_cast<std::size_t>(formatcount(count.bytes.get(), m) - count.bytes.get());
    sendtext(sink, count);
}

void takerows(const rowsink& sink, const keptrows& rows, std::size_t first, std::size_t last, textpiece& text) {
    if (sink.kept) {
        for (std::size_t k = first; k < last; ++k) {
            sink.kept->ids[k] = idof(rows, k);
            std::copy_n(rowof(rows, k), sink.m, sink.kept->values.begin() + static_cast<std::ptrdiff_t>(k * sink.m));
        }
        return;
    }
    if (!roomforrows(sink, text, last - first)) {
        text.nomemory = true;
        return;
    }
    char* out = text.bytes.get() + text.size;
    for (std::size_t k = first; k < last; ++k) out = formatrow(out, idof(rows, k), rowof(rows, k), sink.m);
    text.size = static_cast<std::size_t>(out - text.bytes.get());
    text.rows += last - first;
}

namespace {

int sendbytes(rowsink& sink, const char* bytes, std::size_t size) {
    return size > 0 ? writeoutput(sink.out, bytes, size) : 0;
}

// The compressed pieces join those to write, after any still there.
void holdpacked(rowsink& sink) {
    for (bytebuffer& out : sink.packed) sink.outgoing.push_back(std::move(out));
    sink.packing.clear();
    sink.packed.clear();
}

}  // namespace

std::size_t aimpacking(rowsink& sink, std::size_t multiple) {
    holdpacked(sink);
    std::size_t count = sink.errnum == 0 ? sink.ready.size() / multiple * multiple : 0;
    auto taken = sink.ready.begin() + static_cast<std::ptrdiff_t>(count);
    sink.packing.assign(std::make_move_iterator(sink.ready.begin()), std::make_move_iterator(taken));
    sink.ready.erase(sink.ready.begin(), taken);
    sink.packed.resize(count);
    return count;
}

void compressready(rowsink& sink, std::size_t piece) {
    const bytebuffer& text = sink.packing[piece];
    bytebuffer& out = sink.packed[piece];
    // A piece that cannot be compressed is marked by an empty result: no
    // format compresses text to nothing.
    if (compresspiece(sink.format, text.data(), text.size(), out) != 0) out.clear();
}

void writepacked(rowsink& sink) {
    for (std::size_t piece = 0; piece < sink.outgoing.size() && sink.errnum == 0; ++piece) {
        const bytebuffer& out = sink.outgoing[piece];
        sink.errnum = out.empty() ? ENOMEM : sendbytes(sink, out.data(), out.size());
    }
    sink.outgoing.clear();
}

namespace {

// Compresses every ready piece on this thread and writes them, after the
// pieces compressed before and not yet written.
void packhere(rowsink& sink) {
    for (std::size_t piece = 0, count = aimpacking(sink); piece < count; ++piece) compressready(sink, piece);
    holdpacked(sink);
    writepacked(sink);
}

// Takes text into the pieces to compress, each whole one compressed and
// written at once unless they are batched.
int packtext(rowsink& sink, const char* bytes, std::size_t size) {
    std::size_t piece = sink.piecesize;
    while (size > 0) {
        if (sink.filling.capacity() < piece) sink.filling.reserve(piece);
        std::size_t part = std::min(size, piece - sink.filling.size());
        sink.filling.insert(sink.filling.end(), bytes, bytes + part);
        bytes += part;
        size -= part;
        if (sink.filling.size() < piece) break;
        sink.ready.push_back(std::move(sink.filling));
        sink.filling = {};
        if (!sink.batched) {
            packhere(sink);
            if (sink.errnum != 0) return sink.errnum;
        }
    }
    return 0;
}

}  // namespace

void sendtext(rowsink& sink, textpiece& text) {
    if (sink.errnum == 0 && text.nomemory) sink.errnum = ENOMEM;
    if (sink.errnum == 0) {
        if (sink.format == outputformat::none)
            sink.errnum = sendbytes(sink, text.bytes.get(), text.size);
        else
            sink.errnum = packtext(sink, text.bytes.get(), text.size);
    }
    text.size = 0;
    text.rows = 0;
    text.nomemory = false;
}

void endtext(rowsink& sink) {
    if (sink.format == outputformat::none || sink.filling.empty()) return;
    sink.ready.push_back(std::move(sink.filling));
    sink.filling = {};
}

void flushtext(rowsink& sink) {
    endtext(sink);
    packhere(sink);
}
