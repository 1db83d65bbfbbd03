#include "output/progress.hpp"

#include "common/signals.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>

namespace {

constexpr auto firstdraw = std::chrono::seconds(1);
constexpr auto redraw = std::chrono::milliseconds(250);

// What erases the line, where a signal handler on any thread can reach it:
// a carriage return and spaces, of which as many are written as the longest
// line drawn, then a carriage return. Only the width changes, atomically.
constexpr std::size_t widestline = 94;
constexpr auto blanks = [] {
    std::array<char, widestline + 1> line{};
    line.fill(' ');
    line[0] = '\r';
    return line;
}();
std::atomic<std::size_t> shownwidth{0};
static_assert(std::atomic<std::size_t>::is_always_lock_free, "read in a signal handler");

// Sizes as people read them: megabytes below ten gigabytes, else gigabytes.
std::string megabytes(uint64_t bytes) {
    char text[32];
    double mb = static_cast<double>(bytes) / 1e6;
    if (mb < 10000)
        std::snprintf(text, sizeof text, mb < 10 ? "%.1f MB" : "%.0f MB", mb);
    else
        std::snprintf(text, sizeof text, "%.1f GB", mb / 1000);
    return text;
}

std::string duration(double seconds) {
    char text[32];
    auto whole = static_cast<long>(seconds + 0.5);
    if (whole < 60)
        std::snprintf(text, sizeof text, "%ld s", whole);
    else if (whole < 3600)
        std::snprintf(text, sizeof text, "%ld min %02ld s", whole / 60, whole % 60);
    else
        std::snprintf(text, sizeof text, "%ld h %02ld min", whole / 3600, whole / 60 % 60);
    return text;
}

void draw(const std::string& text) {
    std::string line = "\r" + text;
    std::size_t width = text.size();
    if (width > widestline) return;
    // Spaces over what is left of a longer line before.
    std::size_t shown = shownwidth.load();
    if (shown > width) line.append(shown - width, ' ');
    if (width > shown) shownwidth.store(width);
    if (::write(STDERR_FILENO, line.data(), line.size()) < 0) return;
}

void* drawloop(void* arg) {
    progress& line = *static_cast<progress*>(arg);
    auto start = std::chrono::steady_clock::now();
    stoppable& drawer = line.drawer;
    std::unique_lock<std::mutex> held(drawer.lock);
    if (drawer.wake.wait_for(held, firstdraw, [&] { return drawer.stopping; })) return nullptr;
    do {
        std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
        draw(progresstext(line.done->load(std::memory_order_relaxed), line.total, elapsed.count()));
    } while (!drawer.wake.wait_for(held, redraw, [&] { return drawer.stopping; }));
    return nullptr;
}

}  // namespace

std::string progresstext(uint64_t done, uint64_t total, double seconds) {
    double rate = seconds > 0 ? static_cast<double>(done) / 1e6 / seconds : 0;
    char text[64];
    if (total == 0) {
        std::snprintf(text, sizeof text, "%.0f MB/s", rate);
        return "submatrix: " + megabytes(done) + " read, " + text;
    }
    double share = done >= total ? 100 : 100 * static_cast<double>(done) / static_cast<double>(total);
    std::snprintf(text, sizeof text, "%.0f%% of ", share);
    std::string line = "submatrix: " + std::string(text) + megabytes(total) + ", ";
    std::snprintf(text, sizeof text, "%.0f MB/s", rate);
    line += text;
    if (done > 0 && done < total)
        line += ", " + duration(seconds * static_cast<double>(total - done) / static_cast<double>(done)) + " left";
    return line;
}

bool wantprogress(const outputtarget& target) {
    if (!::isatty(STDERR_FILENO)) return false;
    struct stat terminal {};
    if (::fstat(STDERR_FILENO, &terminal) != 0) return false;
    // -o /dev/stdout or /dev/tty on that terminal: the line would cut into the table.
    return !(target.chardevice && target.device == terminal.st_rdev);
}

void startprogress(progress& line, const std::atomic<uint64_t>* done, uint64_t total) {
    line.done = done;
    line.total = total;
    // A signal that ends the run takes the line away first, so the shell's
    // prompt starts on a clean line.
    addtidyup(eraseprogress);
    if (startthreads(line.drawer, 1, drawloop, &line) != 0) droptidyup(eraseprogress);
}

void stopprogress(progress& line) {
    if (!running(line.drawer)) return;
    stopthreads(line.drawer);
    eraseprogress();
    droptidyup(eraseprogress);
}

void eraseprogress() {
    std::size_t width = shownwidth.exchange(0);
    if (width == 0) return;
    if (::write(STDERR_FILENO, blanks.data(), width + 1) < 0) return;
    if (::write(STDERR_FILENO, "\r", 1) < 0) return;
}
