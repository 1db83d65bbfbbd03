/*
 * Formats kept rows in pieces while the pieces of the round before are sent, with two sets of
 * buffers that swap roles. aimrows flips filling and fixes the row range, after which formatpiece
 * fills the current set and sendpieces reads the other. finishrows clears the sends and moves
 * rows.from past the range just aimed at.
 */
#include "stages/rowstage.hpp"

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
    // Rounding perpiece up can leave fewer pieces: 10 rows, a group of 4 and 3 threads ask for 6
    // pieces, but at 2 rows each 5 hold them all.
    if (stage.perpiece > 0) stage.formats = (count + stage.perpiece - 1) / stage.perpiece;
    if (stage.pieces[stage.filling].size() < stage.formats) stage.pieces[stage.filling].resize(stage.formats);
}

void formatpiece(rowstage& stage, const keptrows& rows, std::size_t piece) {
    std::size_t first = stage.first + piece * stage.perpiece;
    std::size_t last = std::min(stage.last, first + stage.perpiece);
    takerows(*stage.sink, rows, first, last, stage.pieces[stage.filling][piece]);
}

void sendpieces(rowstage& stage) {
    std::vector<textpiece>& pieces = stage.pieces[stage.filling ^ 1];
    for (std::size_t piece = 0; piece < stage.sends; ++piece) sendtext(*stage.sink, pieces[piece]);
}

void finishrows(rowstage& stage, keptrows& rows) {
    stage.sends = 0;
    rows.from = stage.last;
}
