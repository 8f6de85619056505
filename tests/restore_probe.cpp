// Restores the container at argv[1] with lzpt_restore on argv[2] threads
// into an output that keeps nothing, and prints the outcome: for measuring
// the restore's memory in a process of its own.
#include "lzpt.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

int discard(void*, const std::uint8_t*, std::size_t) { return 0; }

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fputs("usage: restore_probe container threads\n", stderr);
        return 2;
    }
    lzpt_source* source = nullptr;
    if (lzpt_source_open(argv[1], &source) != LZPT_STATUS_OK) {
        std::fputs("cannot open\n", stderr);
        return 2;
    }
    lzpt_output output{};
    output.size = sizeof output;
    output.write = discard;
    lzpt_restore_options options{};
    lzpt_restore_options_init(&options);
    options.threads = static_cast<unsigned>(std::atoi(argv[2]));
    lzpt_restore_result result{};
    result.size = sizeof result;
    const lzpt_status status = lzpt_restore(source, &output, &options, &result);
    std::printf("%d %d %u %llu\n", static_cast<int>(status), static_cast<int>(result.failure.place),
                result.failure.block, static_cast<unsigned long long>(result.restored));
    lzpt_source_free(source);
    return 0;
}
