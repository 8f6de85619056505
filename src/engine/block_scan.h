// Where a block ends when its compressed bytes arrive one piece after
// another, with nothing telling its size: the chunks are followed by the
// decoder's reading rules (lzpt_decode_block, the stored chunk and the exact
// loop of the LZ chunk) without writing output, and the block ends at the
// end of the chunk that fills its LZPT_BLOCK_SIZE bytes. Bytes are taken as
// they come, any number at a time, none kept: the caller holds what it
// decodes. A block ends where lzpt_decode_block, given exactly its bytes up
// to there, would restore it whole, or fails with the status it would give.
// Given the block's output, the scan decodes as it goes: the push decoder
// uses it across the seam between two pieces of input, where the bytes at
// hand do not yet tell what decode_block_part would do.
#ifndef LZPT_ENGINE_BLOCK_SCAN_H
#define LZPT_ENGINE_BLOCK_SCAN_H

#include "lzpt.h"

#include <cstddef>
#include <cstdint>

namespace lzpt {

struct BlockScan {
    enum class Phase {
        ChunkStart,    // between chunks
        Method,        // the chunk's method byte
        StoredHeader,  // the 3 bytes after a stored chunk's method byte
        StoredData,
        LzFlags,  // an LZ chunk's flag byte
        LzItem,   // a literal, or a match token's first byte
        LzToken,  // a match token's second byte
        Done,     // the block ends at `taken`
        Failed,   // `status` (and `method`) say why
    };
    // Bytes from the block's first to the end of the region blocks may lie
    // in: the decoder's "end of the block's bytes" for the last chunk.
    std::uint64_t limit = 0;
    std::uint64_t taken = 0;  // bytes of the block taken so far
    Phase phase = Phase::ChunkStart;
    std::int32_t capacity = LZPT_BLOCK_SIZE;  // output bytes still to make
    std::uint64_t chunk_start = 0;
    // A stored chunk: header bytes seen, its length, data bytes to come.
    unsigned header_seen = 0;
    std::int32_t stored_length = 0;
    std::int32_t stored_left = 0;
    // An LZ chunk: bytes made, the window before it, the group's flags.
    std::int32_t made = 0;
    std::int32_t window = 0;
    unsigned flags = 0;
    unsigned bit = 0;
    std::uint8_t token = 0;  // a match token's first byte
    lzpt_status status = LZPT_STATUS_OK;
    std::uint8_t method = 0;
    // When set, the block's output (LZPT_BLOCK_SIZE bytes, what was made
    // before kept): the scan writes what the decoder writes, and stops
    // between chunks and before an LZ group's flag byte as soon as
    // SCAN_HANDBACK bytes are at hand, with `handback` set, for
    // decode_block_part to go on from there.
    std::uint8_t* out = nullptr;
    bool handback = false;
    // How a scan that does not decode steps whole groups: with the table
    // step (group_walk.h), SSSE3 where the processor has it, or without; or
    // item by item, the walk the table step must agree with (the tests and
    // the benchmark set the others).
    enum class Walk : unsigned char { Table, TableScalar, ItemByItem };
    Walk walk = Walk::Table;
};

// Bytes at hand with which a decoding scan hands the block back: a whole
// LZ group and the 2 bytes after it.
inline constexpr std::ptrdiff_t SCAN_HANDBACK = 19;

// Starts the scan of a block whose region ends `limit` bytes after its
// first byte.
void block_scan_start(BlockScan& scan, std::uint64_t limit);

// Takes the block's next bytes from `data` (up to `size`, which the region
// still holds) as far as the block goes, and returns the count taken. The
// phase is then Done, Failed, or the scan wants more bytes (`size` were all
// taken). A scan never wants a byte past `limit`.
std::size_t block_scan_take(BlockScan& scan, const std::uint8_t* data, std::size_t size);

}  // namespace lzpt

#endif
