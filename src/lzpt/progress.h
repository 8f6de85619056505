// The progress line on a terminal's standard error: bytes done, the total
// when known, the ratio so far, the speed and (with a total) the time left
// at that speed; shown once work lasts more than a moment,
// updated a few times per second, erased at the end.
#ifndef LZPT_CLI_PROGRESS_H
#define LZPT_CLI_PROGRESS_H

#include <chrono>
#include <cstdint>
#include <string>

namespace lzpt {

struct Progress {
    bool enabled = false;
    const std::string* name = nullptr;
    std::uint64_t total = 0;  // 0: not known
    std::chrono::steady_clock::time_point start;
    std::chrono::steady_clock::time_point next;
    std::size_t shown = 0;  // characters on the line
};

// Shown only when `enabled` and standard error is a terminal.
void progress_start(Progress& p, bool enabled, const std::string& name, std::uint64_t total);
void progress_update(Progress& p, std::uint64_t plain, std::uint64_t packed);
void progress_end(Progress& p);

// Seconds since progress_start.
double progress_seconds(const Progress& p);

}  // namespace lzpt

#endif
