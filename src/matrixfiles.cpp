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

readfailure openmatrix(const std::string& path, const readsettings& reading, bool showprogress, matrixtable& table) {
    table.reading = reading;
    if (readfailure failure = openinput(path, table.input); failure.kind != readerror::none) return failure;
    // The reader then takes what a thread of its own reads or decompresses meanwhile.
    if (reading.threads > 1) {
        if (int errnum = startreadahead(table.input, aheadbytes(reading))) return nothread(errnum);
    }
    if (showprogress) startprogress(table.shown, &table.input.source.stored, storedsize(table.input.source));
    return {};
}

readfailure readmatrix(matrixtable& table, itemmatrix& sub) {
    readfailure failure = readheader(table.input, sub.n);
    if (failure.kind != readerror::none) return readrest(table, failure);
    return failure;
}

int opensubmatrix(submatrixfile& file, const outputtarget& target, const matrixtable& table) {
    int errnum = opensubmatrix(file.sink, target, identify(table.input.source.fd));
    file.opened = errnum == 0;
    return errnum;
}

void writesubmatrix(matrixtable& table, submatrixfile& file, const itemmatrix& sub, std::span<const int32_t> chosen,
                    const writesettings& writing, writtenmatrix& written) {
    // The output's own trouble from now on waits until the whole table has
    // been read and checked: a table error anywhere is what the user must hear of.
    sinktext(file.sink, chosen.size(), writing);
    written.failure = readrest(table, readrecords(table.input, sub.n, chosen, file.sink, table.reading));
}

void endsubmatrix(submatrixfile& file, writtenmatrix& written) {
    if (!file.opened) return;
    file.opened = false;
    bool keep = written.failure.kind == readerror::none && written.errnum == 0;
    int errnum = finishsubmatrix(file.sink, keep);
    if (written.errnum == 0) written.errnum = errnum;
    // Past a table error, nothing else is told.
    written.heldtoomuch = keep && file.sink.out.text.outofmemory;
    written.scratchfailed = keep && file.sink.out.text.scratchfailed;
}

void closematrix(matrixtable& table) {
    stopprogress(table.shown);
    closeinput(table.input);
}

readfailure readrecords(matrixinput& input, int32_t n, std::span<const int32_t> chosen, const rowhandoff& handoff,
                        const readsettings& settings) {
    if (readsinstages(n, settings)) return readblocks(input, n, chosen, handoff, settings);
    return readinorder(input, n, chosen, handoff);
}

readfailure readrecords(matrixinput& input, int32_t n, std::span<const int32_t> chosen, rowsink& sink,
                        const readsettings& settings) {
    if (!readsinstages(n, settings)) return readrecords(input, n, chosen, handoffto(sink), settings);
    rowstage stage;
    // A thread of its own may write the rows, but not beside a thread reading
    // ahead, so that a run keeps to one thread more than it is given.
    startstages(stage, sink, !input.ahead);
    readfailure failure = readrecords(input, n, chosen, handoffto(stage), settings);
    endstages(stage);
    return failure;
}

int opensubmatrix(rowsink& sink, const outputtarget& target, const fileidentity& input) {
    sink.errnum = openoutput(target, input, sink.out);
    return sink.errnum;
}

int finishsubmatrix(rowsink& sink, bool keep) {
    if (keep) flushtext(sink);
    return closeoutput(sink.out, keep ? sink.errnum : ECANCELED);
}
