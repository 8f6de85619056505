/*
 * Keeps a single status line on stderr, redrawn in place with a carriage return and no newline.
 * Starting sets the clock and the first due time; updates return at once until a redraw is due, so
 * they can be called for every block; ending wipes the line. The width last drawn, kept in the
 * shared state, tells both the next redraw and the wipe how much to blank.
 */
#include "progress.h"

#include "files.h"

#include <cmath>
#include <cstdio>

namespace lzpt {

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto FIRST_SHOWN = std::chrono::milliseconds(500);
constexpr auto INTERVAL = std::chrono::milliseconds(200);

double mib(std::uint64_t bytes) { return static_cast<double>(bytes) / (1024.0 * 1024.0); }

// Columns of a usual terminal that the line may take (one left for the cursor).
constexpr std::size_t LINE_WIDTH = 79;
constexpr std::size_t SHORTEST_NAME = 12;

// "M:SS" or "H:MM:SS".
void format_time(char* out, std::size_t size, double seconds) {
    // Rounding comes before the split, so 59.6 s gives "1:00", not "0:60"; 3725 s gives "1:02:05".
    const auto s = static_cast<unsigned long long>(std::llround(seconds));
    if (s >= 3600) {
        std::snprintf(out, size, "%llu:%02llu:%02llu", s / 3600, s / 60 % 60, s % 60);
    } else {
        std::snprintf(out, size, "%llu:%02llu", s / 60, s % 60);
    }
}

}  // namespace

void progress_start(Progress& p, bool enabled, const std::string& name, std::uint64_t total) {
    p.enabled = enabled && is_terminal(stderr);
    // Only the address is kept: the string must outlive the last update.
    p.name = &name;
    p.total = total;
    // Set even when display is off, since progress_seconds relies on it.
    p.start = Clock::now();
    p.next = p.start + FIRST_SHOWN;
    p.shown = 0;
}

void progress_update(Progress& p, std::uint64_t plain, std::uint64_t packed) {
    if (!p.enabled) {
        return;
    }
    const auto now = Clock::now();
    if (now < p.next) {
        return;
    }
    // Counted from now, not from the missed due time, so a long gap brings no burst of redraws.
    p.next = now + INTERVAL;
    char line[160];
    int n = 0;
    const double ratio = plain == 0 ? 0.0 : 100.0 * static_cast<double>(packed) / static_cast<double>(plain);
    // The speed so far, and the time left at that speed.
    const double seconds = std::chrono::duration<double>(now - p.start).count();
    const double speed = seconds > 0 ? static_cast<double>(plain) / seconds : 0.0;
    char left[32] = "";
    // Also keeps the unsigned subtraction below from wrapping once plain passes the total.
    if (p.total > plain && speed > 0) {
        char time[24];
        format_time(time, sizeof time, static_cast<double>(p.total - plain) / speed);
        std::snprintf(left, sizeof left, ", %s left", time);
    }
    if (p.total != 0) {
        n = std::snprintf(line, sizeof line, "%.1f of %.1f MiB (%d%%), ratio %.1f%%, %.1f MB/s%s", mib(plain),
                          mib(p.total),
                          static_cast<int>(100.0 * static_cast<double>(plain) / static_cast<double>(p.total)), ratio,
                          speed / 1e6, left);
    } else {
        n = std::snprintf(line, sizeof line, "%.1f MiB, ratio %.1f%%, %.1f MB/s", mib(plain), ratio, speed / 1e6);
    }
    if (n < 0) {
        return;
    }
    // The name is cut to keep the line on one row of a usual terminal.
    const std::string& name = *p.name;
    // With n = 60, room is 17, and a 30-character name becomes "..." plus its last 14.
    const std::size_t room = LINE_WIDTH > static_cast<std::size_t>(n) + 2 + SHORTEST_NAME
                                 ? LINE_WIDTH - static_cast<std::size_t>(n) - 2
                                 : SHORTEST_NAME;
    const std::string shown_name = name.size() > room ? "..." + name.substr(name.size() - (room - 3)) : name;
    const std::size_t length = shown_name.size() + 2 + static_cast<std::size_t>(n);
    std::fprintf(stderr, "\r%s: %s", shown_name.c_str(), line);
    // Blanks what a longer previous line left: after 70 columns, a line of 66 gets 4 spaces.
    for (std::size_t i = length; i < p.shown; ++i) {
        std::fputc(' ', stderr);
    }
    p.shown = length;
    std::fflush(stderr);
}

void progress_end(Progress& p) {
    // Zero means nothing was drawn, so quick runs write nothing here.
    if (p.enabled && p.shown != 0) {
        std::fputc('\r', stderr);
        for (std::size_t i = 0; i < p.shown; ++i) {
            std::fputc(' ', stderr);
        }
        std::fputc('\r', stderr);
        std::fflush(stderr);
    }
    p.shown = 0;
}

double progress_seconds(const Progress& p) { return std::chrono::duration<double>(Clock::now() - p.start).count(); }

}  // namespace lzpt
