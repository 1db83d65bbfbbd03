// The output as the run finds it at its start: the name as given, the file
// it leads to, and what that is. Resolved once, before the table is read;
// the writer, the progress line and main all read this record.
#pragma once

#include <sys/types.h>

#include <string>

#include "output/compressor.hpp"

struct outputtarget {
    std::string path;       // the name as given
    std::string file;       // the file written: the path, its symbolic links followed
    std::string folder;     // the folder `file` is in
    std::string name;       // its last part; empty for a name ending in a slash
    // Why nothing can be written there, found before the table is read: the
    // links cannot be followed, or the folder is missing or no folder.
    int errnum = 0;
    int descriptor = -1;    // the process's own descriptor the path names (/dev/stdout), or -1
    bool fifo = false;
    bool chardevice = false;
    dev_t device = 0;       // for a character device: which one (st_rdev)
    bool terminal = false;
    // By the name as given; plain text for the process's descriptors.
    outputformat format = outputformat::none;
};

// What `path` names as an output; nothing is created or opened for writing.
outputtarget resolvetarget(const std::string& path);

// For a FIFO, after a run that failed: opens it without waiting and closes
// it, so that a reader waiting at its other end sees it end, empty; nothing
// for any other output.
void releasereader(const outputtarget& target);

// The descriptor of this process that a path names (/dev/stdout, /dev/fd/N,
// /proc/self/fd/N and the like), or -1.
int descriptorof(const std::string& path);
