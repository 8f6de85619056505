// Sources: the container's bytes readable at any position, whatever they
// come from. A seekable source (a regular file, memory, the caller's
// positional reads) is read in place, from any thread; a stream is read only
// as far as a reader asks, and what it gave is held, in memory up to a bound
// and beyond it in a temporary file, so that any of it can be read again.
#ifndef LZPT_ENGINE_SOURCE_H
#define LZPT_ENGINE_SOURCE_H

#include "lzpt.h"
#include "spill_buffer.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>

// The public source, completed here at global scope (lzpt.h declares it).
struct lzpt_source {
    enum class Kind { Memory, Descriptor, ReadAt, Stream };
    Kind kind = Kind::Memory;
    const std::uint8_t* memory = nullptr;
    int fd = -1;
    bool owns_fd = false;  // opened from a path: closed with the source
    lzpt_read_at_fn read_at = nullptr;
    lzpt_read_fn read = nullptr;  // a stream read through the caller's function
    void* context = nullptr;
    // A seekable source's size; a stream's bytes held so far, stored once
    // they are in place (after the piece or the file that holds them).
    std::atomic<std::uint64_t> size{0};
    // A stream: the lock of the one thread that reads it on, its bytes held
    // so far (in memory up to SPILL_MEMORY_BOUND, in pieces that never move
    // under readers on other threads, the rest in a temporary file), and
    // whether that is all of them.
    std::mutex growing;
    lzpt::SpillBuffer held;
    std::atomic<bool> ended{false};
    std::atomic<int> error{0};  // errno of the last failed read
};

namespace lzpt {

// lzpt.h's sources with their arguments checked (src/lib): each new one, or
// null without memory for it. `data` null only with `size` 0; `read_at_fn`,
// `read` not null; `fd` not negative (made binary on systems that tell).
lzpt_source* source_from_memory(const void* data, std::size_t size);
lzpt_source* source_from_read_at(lzpt_read_at_fn read_at_fn, std::uint64_t size, void* context);
lzpt_source* source_from_stream(lzpt_read_fn read, void* context);
lzpt_source* source_from_fd(int fd);

// The file at `path` (not null) opened as a source that closes it, into
// `*source`, which is untouched on failure: LZPT_STATUS_READ_ERROR when it
// cannot be opened, NO_MEMORY (errno as the open left it).
lzpt_status source_open(const char* path, lzpt_source** source);

// Releases a source (closing a file it opened); null is nothing. Declared
// again in lzpt_owned.h, for SourcePtr.
void source_free(lzpt_source* source);

// lzpt_source_holds: whether byte `offset` is in the source, in `*holds`
// (a stream read that far); LZPT_STATUS_READ_ERROR, errno set, when the
// stream's read fails.
lzpt_status source_holds(lzpt_source& source, std::uint64_t offset, int* holds);

// Makes the source's bytes up to `end` readable, or as many as it has: a
// stream is read that far. False on a read error (`source.error` says why).
// Safe from several threads at once, and while others read the bytes held:
// one thread at a time reads the stream on, and nothing held moves.
bool source_extend(lzpt_source& source, std::uint64_t end);

// Bytes readable now: all of a seekable source, what a stream gave so far.
inline std::uint64_t source_available(const lzpt_source& source) { return source.size.load(std::memory_order_acquire); }

// Whether source_available is all the source has.
inline bool source_ended(const lzpt_source& source) { return source.kind != lzpt_source::Kind::Stream || source.ended; }

// Reads up to `size` bytes at `offset` into `dst`: the count read, fewer at
// the end or on a read error (errno then set). Safe from several threads at
// once.
std::uint64_t source_read(const lzpt_source& source, std::uint64_t offset, std::uint8_t* dst, std::uint64_t size);

}  // namespace lzpt

#endif
