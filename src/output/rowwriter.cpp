#include "output/rowwriter.hpp"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

#include "output/outputfile.hpp"
#include "numbers/valueformat.hpp"

namespace {

// The widest value "%g" writes is "-1.23457e-308": 13 bytes, then a tab.
constexpr std::size_t widestvalue = 14;
constexpr std::size_t widestinteger = 12;
// formatvalue may use up to 32 bytes of room past where it writes.
constexpr std::size_t formatroom = 32;

// How the rows are cut into groups, each formatted into one buffer. Group 0
// starts with the count line.
struct rowgroups {
    std::size_t m;
    bool release;          // the rows' memory goes once they are formatted
    std::size_t rows;      // in a group; the last may have fewer
    std::size_t count;     // groups, at least one for the count line
    std::size_t capacity;  // of a buffer: the widest group could need this much
};

rowgroups cutrows(const itemmatrix& sub, const writesettings& settings) {
    rowgroups groups{};
    groups.m = static_cast<std::size_t>(sub.m);
    groups.release = settings.release;
    std::size_t widestrow = widestinteger + groups.m * widestvalue + 1;
    groups.rows = std::max<std::size_t>(1, settings.buffersize / widestrow);
    groups.count = std::max<std::size_t>(1, (groups.m + groups.rows - 1) / groups.rows);
    groups.capacity = widestinteger + 1 + groups.rows * widestrow + formatroom;
    return groups;
}

// Gives back the whole pages of the values of rows [first, last).
void releaserows(const itemmatrix& sub, std::size_t first, std::size_t last) {
    constexpr std::uintptr_t page = 4096;
    std::size_t m = static_cast<std::size_t>(sub.m);
    auto from = (reinterpret_cast<std::uintptr_t>(sub.values.get() + first * m) + page - 1) & ~(page - 1);
    auto to = reinterpret_cast<std::uintptr_t>(sub.values.get() + last * m) & ~(page - 1);
    if (to > from) ::madvise(reinterpret_cast<void*>(from), to - from, MADV_DONTNEED);
}

// Formats group `group` into `out`; returns the end.
char* formatgroup(const itemmatrix& sub, const rowgroups& groups, std::size_t group, char* out) {
    if (group == 0) {
        out = std::to_chars(out, out + widestinteger, sub.m).ptr;
        *out++ = '\n';
    }
    std::size_t first = group * groups.rows;
    std::size_t last = std::min(groups.m, first + groups.rows);
    for (std::size_t row = first; row < last; ++row) {
        out = std::to_chars(out, out + widestinteger, sub.ids[row]).ptr;
        const double* values = sub.values.get() + row * groups.m;
        for (std::size_t column = 0; column < groups.m; ++column) {
            *out++ = '\t';
            out = formatvalue(out, values[column]);
        }
        *out++ = '\n';
    }
    if (groups.release) releaserows(sub, first, last);
    return out;
}

std::unique_ptr<char[]> newbuffer(const rowgroups& groups) {
    return std::unique_ptr<char[]>(new (std::nothrow) char[groups.capacity]);
}

int writeserially(int fd, const itemmatrix& sub, const rowgroups& groups) {
    std::unique_ptr<char[]> buffer = newbuffer(groups);
    if (!buffer) return ENOMEM;
    for (std::size_t group = 0; group < groups.count; ++group) {
        char* end = formatgroup(sub, groups, group, buffer.get());
        if (int errnum = writeall(fd, buffer.get(), static_cast<std::size_t>(end - buffer.get()))) return errnum;
    }
    return 0;
}

// A buffer that a worker fills and the writing thread empties.
struct groupbuffer {
    std::unique_ptr<char[]> bytes;
    std::size_t size = 0;
    std::size_t group = 0;  // the group it is for now
    bool full = false;      // that group is in it, to be written
};

// What the workers and the writing thread share. A worker takes the next
// group to format whenever it is done with one, so that a slower processor
// takes fewer; group g goes into buffer g % buffers.size() once group
// g − buffers.size() has been written from it.
struct rowjob {
    const itemmatrix* sub;
    rowgroups groups;
    std::vector<groupbuffer> buffers;
    std::atomic<std::size_t> next{0};  // the next group to take
    std::mutex lock;
    std::condition_variable filled;   // a buffer became full
    std::condition_variable emptied;  // a buffer became free, or the work stops
    bool stop = false;                // the writer failed
};

groupbuffer& bufferof(rowjob& job, std::size_t group) { return job.buffers[group % job.buffers.size()]; }

void formatworker(rowjob* job) {
    for (std::size_t group; (group = job->next.fetch_add(1, std::memory_order_relaxed)) < job->groups.count;) {
        groupbuffer& buffer = bufferof(*job, group);
        {
            std::unique_lock<std::mutex> hold(job->lock);
            while (buffer.group != group && !job->stop) job->emptied.wait(hold);
            if (job->stop) return;
        }
        char* end = formatgroup(*job->sub, job->groups, group, buffer.bytes.get());
        {
            std::lock_guard<std::mutex> hold(job->lock);
            buffer.size = static_cast<std::size_t>(end - buffer.bytes.get());
            buffer.full = true;
        }
        job->filled.notify_one();
    }
}

// Writes the groups in order as the workers fill them; 0 or the error number.
int writeinorder(int fd, rowjob& job) {
    for (std::size_t group = 0; group < job.groups.count; ++group) {
        groupbuffer& buffer = bufferof(job, group);
        {
            std::unique_lock<std::mutex> hold(job.lock);
            while (!buffer.full || buffer.group != group) job.filled.wait(hold);
        }
        int errnum = writeall(fd, buffer.bytes.get(), buffer.size);
        {
            std::lock_guard<std::mutex> hold(job.lock);
            buffer.full = false;
            buffer.group = group + job.buffers.size();
            if (errnum) job.stop = true;
        }
        job.emptied.notify_all();
        if (errnum) return errnum;
    }
    return 0;
}

int writeinparallel(int fd, const itemmatrix& sub, const rowgroups& groups, std::size_t workers) {
    rowjob job;
    job.sub = &sub;
    job.groups = groups;
    job.buffers.resize(std::min(groups.count, 2 * workers));
    for (std::size_t index = 0; index < job.buffers.size(); ++index) {
        job.buffers[index].bytes = newbuffer(groups);
        if (!job.buffers[index].bytes) return ENOMEM;
        job.buffers[index].group = index;
    }
    std::vector<std::thread> pool;
    pool.reserve(workers);
    for (std::size_t worker = 0; worker < workers; ++worker) pool.emplace_back(formatworker, &job);
    int errnum = writeinorder(fd, job);
    for (std::thread& thread : pool) thread.join();
    return errnum;
}

}  // namespace

int writerows(int fd, const itemmatrix& sub, int threads, const writesettings& settings) {
    rowgroups groups = cutrows(sub, settings);
    // More workers than groups would have nothing to do.
    std::size_t workers = std::min(groups.count, static_cast<std::size_t>(std::max(threads, 1)));
    if (workers <= 1) return writeserially(fd, sub, groups);
    return writeinparallel(fd, sub, groups, workers);
}
