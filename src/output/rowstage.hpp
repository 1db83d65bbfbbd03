// The rows' part of each stage of the parallel reading: the rows that are
// whole are formatted in a stage, a piece a thread, and sent on in the next,
// in order, by one thread, while the next rows are read.
#pragma once

#include <cstddef>
#include <vector>

#include "common/threads.hpp"

#include "output/rowsink.hpp"
#include "reader/keptrows.hpp"

struct rowstage {
    rowsink* sink = nullptr;
    std::vector<textpiece> pieces[2];
    std::size_t filling = 0;   // the set the stage formats into; the other is sent
    std::size_t formats = 0;   // pieces formatted in the stage
    std::size_t perpiece = 0;  // rows of each but the last
    std::size_t sends = 0;     // pieces the stage sends, of those formatted in the one before
    std::size_t first = 0;     // the first row the stage formats
    std::size_t last = 0;      // the row after its last

    // Where a thread of its own may be had, it sends the pieces while the
    // next stage runs, rather than one of the stage's threads. Its lock
    // guards the fields after it, and it wakes its starter as well.
    stoppable sender;
    bool bysender = false;  // the sender sends this stage's pieces, not the stage
    bool sending = false;   // the sender has pieces to send: these
    std::size_t sendset = 0;
    std::size_t sendcount = 0;
};

// Starts the thread that sends the pieces; false when it cannot be had, and
// the stages send them themselves.
bool startsender(rowstage& stage);
void stopsender(rowstage& stage);

// Waits until the sender has sent what it was given: before the pieces are
// formatted anew, and before anything else touches the output.
void waitsender(rowstage& stage);

// Readies the next stage: the pieces formatted in the one before are to be
// sent, and the rows before `whole` to be formatted, in pieces enough for
// `threads` threads. Rows for an output that has failed are only let go.
void aimrows(rowstage& stage, const keptrows& rows, std::size_t whole, std::size_t threads);

// The items of a stage: formats piece `piece`; sends the pieces formatted
// before, as one item, unless the sender does.
void formatpiece(rowstage& stage, const keptrows& rows, std::size_t piece);
void sendpieces(rowstage& stage);

// Hands the pieces to be sent to the sender, if there is one and they are
// worth waking it for.
void startsending(rowstage& stage);

// After the stage: the rows formatted in it leave the ring.
void finishrows(rowstage& stage, keptrows& rows);
