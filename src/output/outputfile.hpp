// The output file: where the sub-matrix's bytes go.
//
// A regular file is replaced whole or not at all: the bytes go to a new
// temporary file beside it (".NAME.XXXXXX") as they come, every write and the
// close are checked, and only then is it renamed over the path. Anything else
// (a device, a FIFO, a descriptor of the process named as /dev/stdout, or a
// file beside which no temporary one can be made) has nothing to write to
// until the run is sure of its bytes: they are held in memory and written in
// place at the end, so a failed run writes nothing there. A run killed by
// SIGINT, SIGTERM, SIGHUP or SIGPIPE removes its temporary file on the way out.
//
// Where no temporary file can be made, or the rename is refused, a regular
// file is written in place over the old one. It is not truncated on opening:
// room for the whole new output is reserved first (reserveoutput), and the
// file is cut to its new length once the new bytes are written, so a disk
// too full for them leaves the old file as it was. A file system that cannot
// reserve room is written in place without that promise.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "output/heldtext.hpp"
#include "output/target.hpp"

// What tells a file from every other: its device and inode numbers.
struct fileidentity {
    bool known = false;
    dev_t device = 0;
    ino_t inode = 0;
};

fileidentity identify(int fd);

struct outputfile {
    int fd = -1;
    outputtarget where;     // where.file is the file replaced
    std::string temporary;  // the file written, beside the target; empty when written in place
    // Bytes held until the end, when there is no temporary file to take them.
    bool held = false;
    int descriptor = -1;  // the process's own descriptor the path names, or -1
    heldtext text;        // the bytes held
    bool isinput = false;   // the target is the input file, which must never be half-written
    bool existed = false;   // the target was there: its mode and owner go to the new file
    bool overwrites = false;  // a regular file written in place, over its old bytes
    mode_t mode = 0;
    uid_t owner = 0;
    gid_t group = 0;
};

// Readies the output for writing: makes the temporary file beside a regular
// one, or readies an output whose bytes are held; 0 or the system's error
// number. `input` is the file the table is read from: it is never written in
// place.
int openoutput(const outputtarget& target, const fileidentity& input, outputfile& out);

// Reserves room for the whole output, `size` bytes, where it overwrites a
// regular file in place (out.overwrites); 0 or the system's error number
// (ENOSPC, EFBIG, ...), and then the old file is as it was. The bytes then go
// from the start in order, and closeoutput cuts the file where they end. The
// bytes held for such a file are written so at the end; for any other output
// it does nothing.
int reserveoutput(outputfile& out, uint64_t size);

// Writes all of `bytes`, or holds them; 0 or the system's error number
// (ENOMEM when there is no memory to hold them).
int writeoutput(outputfile& out, const char* bytes, std::size_t size);

// Ends the output. With `errnum` 0 it is closed and put in place, or what is
// held is written; otherwise, or when that fails, the temporary file is
// removed and whatever was at the path stays as it was. A file written in
// place (out.overwrites) ends where its new bytes end, after a failed write
// too; one that got none is left as it was. Returns `errnum` or the error of
// the step that failed.
int closeoutput(outputfile& out, int errnum);
