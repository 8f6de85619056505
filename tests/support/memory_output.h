// A library output (lzpt_output) into memory, for restores in the test
// process: in order, or at positions from any thread.
#ifndef LZPT_TEST_MEMORY_OUTPUT_H
#define LZPT_TEST_MEMORY_OUTPUT_H

#include "container_builder.h"
#include "lzpt.h"

#include <cstddef>
#include <cstdint>
#include <mutex>

namespace lzpt_test {

// The bytes written, and a limit: any write reaching past `refuse_from` is
// refused. `positional_calls` counts the calls of write_at and resize.
// write_taking takes the bytes before the limit first, as a full disk does
// (with `take_all`, every byte of the call, refusing it all the same).
struct MemoryOutput {
    std::mutex lock;
    Bytes bytes;
    std::uint64_t refuse_from = UINT64_MAX;
    bool take_all = false;
    unsigned positional_calls = 0;
};

// The output's calls; `context` is a MemoryOutput.
int write_in_order(void* context, const std::uint8_t* data, std::size_t size);
int write_positioned(void* context, std::uint64_t offset, const std::uint8_t* data, std::size_t size);
int resize(void* context, std::uint64_t size);
int write_taking(void* context, const std::uint8_t* data, std::size_t size, std::size_t* taken);

// `out` as a library output, written in order or (`positional`) at positions.
lzpt_output output_to(MemoryOutput& out, bool positional);

// `input` as the library's writer packs it at `level`, trailer included, into
// an output that cannot go back (as lzpt writes to a pipe); empty when the
// writer fails.
Bytes written_by_writer(const Bytes& input, int level);

}  // namespace lzpt_test

#endif
