/*
 * Keeps one status line on stderr, redrawn in place after a carriage return. progress_start comes
 * first, as it sets the clock that the updates and progress_seconds measure from, even with the
 * display off. The width of the last line is kept in shown, so that the next update or
 * progress_end can blank what is left of it.
 */
#include "progress.h"

#include "files.h"

#include <cstdio>

namespace {

using Clock = std::chrono::steady_clock;
// A file finished within this time shows no line at all.
constexpr auto FIRST_SHOWN = std::chrono::milliseconds(500);
constexpr auto INTERVAL = std::chrono::milliseconds(200);

double mib(std::uint64_t bytes) { return static_cast<double>(bytes) / (1024.0 * 1024.0); }

}  // namespace

void progress_start(Progress& p, bool enabled, const std::string& name, std::uint64_t total) {
    p.enabled = enabled && is_terminal(stderr);
    // Only the address is kept, so the name must outlive p.
    p.name = &name;
    p.total = total;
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
    p.next = now + INTERVAL;
    char line[160];
    int n = 0;
    const double ratio = plain == 0 ? 0.0 : 100.0 * static_cast<double>(packed) / static_cast<double>(plain);
    if (p.total != 0) {
        n = std::snprintf(line, sizeof line, "%.1f of %.1f MiB (%d%%), ratio %.1f%%", mib(plain), mib(p.total),
                          static_cast<int>(100.0 * static_cast<double>(plain) / static_cast<double>(p.total)), ratio);
    } else {
        n = std::snprintf(line, sizeof line, "%.1f MiB, ratio %.1f%%", mib(plain), ratio);
    }
    if (n < 0) {
        return;
    }
    // The name is cut to keep the line on one row of a usual terminal.
    const std::string& name = *p.name;
    // A 50-byte name keeps its last 37 bytes, and with the three dots comes to 40.
    const std::string shown_name = name.size() > 40 ? "..." + name.substr(name.size() - 37) : name;
    const std::size_t length = shown_name.size() + 2 + static_cast<std::size_t>(n);
    std::fprintf(stderr, "\r%s: %s", shown_name.c_str(), line);
    // Spaces cover the tail of a longer previous line: after 60 columns, a line of 57 is followed
    // by 3.
    for (std::size_t i = length; i < p.shown; ++i) {
        std::fputc(' ', stderr);
    }
    p.shown = length;
    std::fflush(stderr);
}

void progress_end(Progress& p) {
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
