// Bytes appended in order and read back at any position: held in memory up
// to a bound, in pieces that never move once made, and beyond the bound in
// an anonymous temporary file. A stream source holds what its stream gave
// in one (to read any of it again), the container assembler the blocks of
// an output that cannot go back (until the TOC is known).
//
// One thread appends at a time. Any thread may read bytes appended before,
// while more are appended, once it knows they are there: the owner says so
// (a stream source through its atomic count of bytes held).
#ifndef LZPT_SPILL_BUFFER_H
#define LZPT_SPILL_BUFFER_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>

namespace lzpt {

// Bytes held in memory before the rest goes to the temporary file, unless
// the owner is told another bound (the writer's hold_in_memory).
inline constexpr std::size_t SPILL_MEMORY_BOUND = std::size_t{32} << 20;

// The pieces in memory: the first two of 64 KiB, each later one twice the
// one before, the last cut at the bound; enough for any bound.
inline constexpr std::size_t SPILL_FIRST_PIECE = std::size_t{64} * 1024;
inline constexpr std::size_t SPILL_PIECES = 49;

struct SpillBuffer {
    explicit SpillBuffer(std::size_t memory_bound = SPILL_MEMORY_BOUND) : bound(memory_bound) {}
    SpillBuffer(const SpillBuffer&) = delete;
    SpillBuffer& operator=(const SpillBuffer&) = delete;
    ~SpillBuffer();

    std::size_t bound;
    std::unique_ptr<std::uint8_t[]> pieces[SPILL_PIECES];
    std::FILE* file = nullptr;  // the bytes from `bound` on
    std::uint64_t size = 0;     // bytes appended
};

enum class SpillFailure { None, Memory, File, Output };

// Room in memory for the next bytes, at most `want`: where they go and how
// many fit there, its piece made when first needed. `*room` null when the
// bytes held have reached the bound (the rest goes to the file, with
// spill_append). False when the piece could not be made.
bool spill_room(SpillBuffer& spill, std::size_t want, std::uint8_t** room, std::size_t* size);

// Counts `size` bytes written into the room spill_room gave as appended.
inline void spill_took(SpillBuffer& spill, std::size_t size) { spill.size += size; }

// Appends `size` bytes: into memory up to the bound, the rest into the
// temporary file. On SpillFailure::File errno says why.
SpillFailure spill_append(SpillBuffer& spill, const std::uint8_t* data, std::size_t size);

// Reads `size` bytes at `offset`, all of them appended before: the count
// read, fewer when the temporary file fails. Safe from several threads at
// once, and while one appends.
std::uint64_t spill_read(const SpillBuffer& spill, std::uint64_t offset, std::uint8_t* dst, std::uint64_t size);

// Hands every byte appended, in order, to `put` (true when it took them):
// SpillFailure::Output when it did not, memory or file when the bytes in the
// temporary file could not be read back.
SpillFailure spill_copy_out(const SpillBuffer& spill,
                            bool (*put)(void* user, const std::uint8_t* data, std::size_t size), void* user);

}  // namespace lzpt

#endif
