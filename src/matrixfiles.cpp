#include "matrixfiles.hpp"

#include <cerrno>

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

void writesubmatrix(rowsink& sink, const outputtarget& target, std::size_t m, const fileidentity& input,
                    const writesettings& settings) {
    sink.errnum = openoutput(target, input, sink.out);
    sinktext(sink, m, settings);
}

int finishsubmatrix(rowsink& sink, bool keep) {
    if (keep) flushtext(sink);
    return closeoutput(sink.out, keep ? sink.errnum : ECANCELED);
}
