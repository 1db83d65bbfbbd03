#include "matrixfiles.hpp"

#include <cerrno>

namespace {

// A damaged compressed stream explains a table error, and may hide behind a
// table that reads well: either way it is what the user must hear of, so a
// compressed table is read on to its end.
readfailure readrest(matrixtable& table, readfailure failure) {
    if (failure.kind == readerror::cannotread || failure.kind == readerror::damaged) return failure;
    if (readfailure tail = readtoend(table.input); tail.kind != readerror::none) return tail;
    return failure;
}

}  // namespace

readfailure openmatrix(const std::string& path, tableformat format, const readsettings& reading, bool showprogress,
                       matrixtable& table) {
    table.reading = reading;
    table.format = format;
    if (readfailure failure = openinput(path, table.input); failure.kind != readerror::none) return failure;
    // The reader then takes what a thread of its own reads or decompresses meanwhile.
    if (reading.threads > 1) {
        if (int errnum = startreadahead(table.input, aheadbytes(reading))) return nothread(errnum);
    }
    if (showprogress) startprogress(table.shown, &table.input.source.stored, storedsize(table.input.source));
    return {};
}

readfailure readmatrix(matrixtable& table, itemmatrix& sub) {
    readfailure failure = readheader(table.input, table.format, table.header);
    if (failure.kind != readerror::none) return readrest(table, failure);
    sub.n = table.header.n;
    return failure;
}

subformat layoutread(const matrixtable& table) {
    switch (table.header.format) {
        case tableformat::table: return subformat::table;
        case tableformat::lsmat: return subformat::lsmat;
        case tableformat::phylip: return table.header.lower ? subformat::phyliplower : subformat::phylip;
    }
    return subformat::table;
}

int opensubmatrix(submatrixfile& file, const outputtarget& target, const matrixtable& table) {
    int errnum = opensubmatrix(file.sink, target, identify(table.input.source.fd));
    file.opened = errnum == 0;
    return errnum;
}

void writesubmatrix(matrixtable& table, submatrixfile& file, std::span<const int32_t> chosen,
                    const writesettings& writing, writtenmatrix& written) {
    // The output's own trouble from now on waits until the whole table has
    // been read and checked: a table error anywhere is what the user must hear of.
    tablegrammar grammar = grammarof(table.header);
    sinktext(file.sink, chosen.size(), writing, rowsourceof(grammar, chosen));
    written.failure = readrest(table, readrecords(table.input, grammar, chosen, file.sink, table.reading));
}

void endsubmatrix(submatrixfile& file, writtenmatrix& written) {
    if (!file.opened) return;
    file.opened = false;
    bool keep = written.failure.kind == readerror::none && written.errnum == 0;
    int errnum = finishsubmatrix(file.sink, keep);
    if (written.errnum == 0) written.errnum = errnum;
    // Past a table error, nothing else is told.
    const rowsink& sink = file.sink;
    written.heldtoomuch = keep && (sink.out.text.outofmemory || sink.later.outofmemory || sink.toomuch);
    written.scratchfailed = keep && (sink.out.text.scratchfailed || sink.later.scratchfailed);
}

void closematrix(matrixtable& table) {
    stopprogress(table.shown);
    closeinput(table.input);
}

readfailure readrecords(matrixinput& input, const tablegrammar& grammar, std::span<const int32_t> chosen,
                        const rowhandoff& handoff, const readsettings& settings) {
    if (readsinstages(grammar.n, settings)) return readblocks(input, grammar, chosen, handoff, settings);
    return readinorder(input, grammar, chosen, handoff);
}

readfailure readrecords(matrixinput& input, const tablegrammar& grammar, std::span<const int32_t> chosen,
                        rowsink& sink, const readsettings& settings) {
    if (!readsinstages(grammar.n, settings)) return readrecords(input, grammar, chosen, handoffto(sink), settings);
    rowstage stage;
    // A thread of its own may write the rows, but not beside a thread reading
    // ahead, so that a run keeps to one thread more than it is given.
    startstages(stage, sink, !input.ahead);
    readfailure failure = readrecords(input, grammar, chosen, handoffto(stage), settings);
    endstages(stage);
    return failure;
}

readfailure readrecords(matrixinput& input, int32_t n, std::span<const int32_t> chosen, const rowhandoff& handoff,
                        const readsettings& settings) {
    return readrecords(input, tablegrammarof(n), chosen, handoff, settings);
}

readfailure readrecords(matrixinput& input, int32_t n, std::span<const int32_t> chosen, rowsink& sink,
                        const readsettings& settings) {
    return readrecords(input, tablegrammarof(n), chosen, sink, settings);
}

int opensubmatrix(rowsink& sink, const outputtarget& target, const fileidentity& input) {
    sink.errnum = openoutput(target, input, sink.out);
    return sink.errnum;
}

int finishsubmatrix(rowsink& sink, bool keep) {
    if (keep) flushtext(sink);
    dropheld(sink);
    return closeoutput(sink.out, keep ? sink.errnum : ECANCELED);
}
