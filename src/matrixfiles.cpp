#include "matrixfiles.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <limits>
#include <new>

#include "read/records.hpp"
#include "stages/blockread.hpp"
#include "output/rowwriter.hpp"

namespace {

// Room for the m × m kept values, taken before any record is read so that a
// sub-matrix too large for memory is refused at once. The pages are left
// untouched until values arrive, so a short table costs only what it holds.
bool allocatevalues(itemmatrix& sub) {
    auto m = static_cast<std::size_t>(sub.m);
    if (m != 0 && m > std::numeric_limits<std::ptrdiff_t>::max() / sizeof(double) / m) return false;
    sub.values.reset(new (std::nothrow) double[m * m]);
    return m == 0 || sub.values != nullptr;
}

}  // namespace

readfailure readrecords(matrixinput& input, int32_t n, std::span<const int32_t> chosen, itemmatrix& sub,
                        const readsettings& settings) {
    sub.n = n;
    sub.m = static_cast<int32_t>(chosen.size());
    sub.ids.clear();
    sub.ids.reserve(chosen.size());
    if (!allocatevalues(sub)) {
        readfailure failure;
        failure.kind = readerror::notenoughmemory;
        failure.wanted = sub.m;
        return failure;
    }
    if (settings.threads > 1 && n > 0) {
        sub.ids.resize(chosen.size());
        return readblocks(input, n, {chosen, sub.ids.data(), sub.values.get()}, settings);
    }
    return readinorder(input, n, chosen, sub);
}

int writesubmatrix(const std::string& path, const itemmatrix& sub, const fileidentity& input, int threads,
                   const writesettings& settings) {
    outputfile out;
    if (int errnum = openoutput(path, input, out)) return errnum;
    return closeoutput(out, writerows(out.fd, sub, threads, settings));
}
