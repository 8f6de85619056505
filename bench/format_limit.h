// The smallest encoding the format allows for a block: an exact dynamic
// programme over stored and LZ chunks, in bytes, with every match length the
// block offers at every position. For the benchmark's check of how far each
// level is from what the format can do; slow, and not part of the library.
#ifndef LZPT_FORMAT_LIMIT_H
#define LZPT_FORMAT_LIMIT_H

#include <cstddef>
#include <cstdint>
#include <memory>

// Tables for one block at a time (about 4 MiB); one per thread.
struct LimitWorkspace;

struct LimitWorkspaceFree {
    void operator()(LimitWorkspace* ws) const;
};
using LimitWorkspacePtr = std::unique_ptr<LimitWorkspace, LimitWorkspaceFree>;

LimitWorkspacePtr limit_workspace_new();

// What the smallest encoding of a block is made of.
struct LimitStats {
    std::size_t size;         // bytes of the encoding
    std::uint32_t lz_chunks;  // LZ chunks in it
    std::uint32_t stored_chunks;
    std::uint32_t stored_bytes;  // block bytes held in stored chunks
};

// Finds the smallest encoding of `block` (LZPT_BLOCK_SIZE bytes), writes it
// into `out` (room for LZPT_BLOCK_BOUND bytes) and returns what it holds.
// lzpt_decode_block restores the block from those bytes. `marked`: the
// smallest one whose every LZ chunk is closed by its end marker (as lzpt
// writes blocks, so that a stream's reader finds where each ends), a few
// bytes a block above the format's own limit.
LimitStats limit_encode_block(LimitWorkspace& ws, const std::uint8_t* block, std::uint8_t* out, bool marked);

#endif
