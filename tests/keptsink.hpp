// The rows a test reads kept as doubles, and written back from them: the
// tool itself only ever formats them. And the matrix table's header read
// alone, which a run reads with the table's format.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "matrixfiles.hpp"

struct keptmatrix {
    std::vector<int32_t> ids;    // one per chosen item
    std::vector<double> values;  // m × m, row-major
};

// The matrix table's header, as a run reads it: the item count, the header
// labels skipped.
readfailure readtableheader(matrixinput& input, int32_t& n);

// Reads the records as readrecords does, keeping the m × m values in `kept`.
readfailure readkept(matrixinput& input, int32_t n, std::span<const int32_t> chosen, keptmatrix& kept,
                     const readsettings& settings = {});

// Writes the sub-matrix table of values already at hand, as the tool writes
// the rows it reads; 0 or the system's error number.
int writekept(const std::string& path, const keptmatrix& kept, const writesettings& settings = {});
