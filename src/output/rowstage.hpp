// The output's part of each stage of the parallel reading: the rows that are
// whole are formatted in a stage, a batch a thread, and sent on in the next,
// in order, by one thread, while the next rows are read; the compressed
// output's pieces are compressed by the stage's threads beside them.
#pragma once

#include <cstddef>
#include <vector>

#include "common/threads.hpp"
#include "output/rowsink.hpp"
#include "output/rowtext.hpp"
#include "reader/keptrows.hpp"
#include "reader/rowhandoff.hpp"

struct rowstage {
    rowsink* sink = nullptr;
    std::vector<formattedrows> batches[2];
    std::size_t filling = 0;     // the set the stage formats into; the other is sent
    std::size_t formatting = 0;  // batches formatted in the stage
    std::size_t perbatch = 0;    // rows of each but the last
    std::size_t sends = 0;       // batches the stage sends, of those formatted in the one before
    std::size_t first = 0;       // the first row the stage formats
    std::size_t last = 0;        // the row after its last
    std::size_t packs = 0;       // compressed pieces the stage compresses

    // Where a thread of its own may be had, it sends the batches while the
    // next stage runs, rather than one of the stage's threads. Its lock
    // guards the fields after it, and it wakes its starter as well.
    stoppable sender;
    bool bysender = false;  // the sender sends this stage's batches, not the stage
    bool sending = false;   // the sender has batches to send: these
    std::size_t sendset = 0;
    std::size_t sendcount = 0;
};

// The rows of `sink` come in stages from now on; given a spare thread, a
// sender of its own writes them (where it cannot start, the stages do).
void startstages(rowstage& stage, rowsink& sink, bool sparethread);

// Waits for the sender and stops it: once the stages are over, before
// anything else touches the output.
void endstages(rowstage& stage);

// Readies the next stage, the rows before `whole` being whole: the batches
// formatted in the one before are to be sent, the rows not yet formatted to
// be, in batches enough for `threads` threads, and the ready pieces of a
// compressed output to be compressed. Rows for an output that has failed
// are only let go.
stageitems aimstage(rowstage& stage, const keptrows& rows, std::size_t whole, std::size_t threads);

// Item `item` of the stage, on any of its threads.
void runstageitem(rowstage& stage, const keptrows& rows, std::size_t item);

// The stages as the reader with several threads sees them.
rowhandoff handoffto(rowstage& stage);
