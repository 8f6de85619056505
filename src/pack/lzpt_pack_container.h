// Assembling a whole container from packed blocks, in order.
//
// Layout written: the 16-byte header ("TPZL", 4 reserved bytes (0 unless set),
// toc_offset, toc_size), then the blocks in input order, then the TOC, one
// entry per block, then whatever the caller adds after the TOC (the trailer
// and footer). The TOC goes last because its entries are known only once
// every block is packed. The layout is the same whatever the output is:
// - on a seekable output (one that takes positional writes) the header is
//   written as 16 zero bytes first (a run cut short leaves no file that
//   passes for a container), the blocks go out as they come, and the header
//   is written again at position 0 at the end;
// - on any other output (a pipe, a terminal) the blocks are held, in memory
//   up to a bound and then in a temporary file, until the TOC is known; then
//   everything goes out in order.
#ifndef LZPT_PACK_CONTAINER_H
#define LZPT_PACK_CONTAINER_H

#include "lzpt.h"
#include "lzpt_owned.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace lzpt {

// Where the container goes: `write` takes the bytes in order; `write_at`, when
// not null, rewrites bytes already written (the header, at the end). Each
// returns 0 when it took all the bytes.
struct ContainerOutput {
    int (*write)(void* user, const std::uint8_t* data, std::size_t size);
    int (*write_at)(void* user, std::uint64_t position, const std::uint8_t* data, std::size_t size);
    void* user;
};

// Held blocks stay in memory up to SPILL_MEMORY_BOUND bytes by default
// (spill_buffer.h).

struct ContainerAssembler;

// An assembler for `out`, holding up to `hold_in_memory` bytes of blocks in
// memory on an output without write_at. Null when there is no memory. Writes
// nothing yet.
ContainerAssembler* assembler_new(const ContainerOutput& out, std::size_t hold_in_memory);
void assembler_free(ContainerAssembler* a);

// The header's 4 reserved bytes (0 unless set); the format's readers ignore them.
void assembler_set_reserved(ContainerAssembler* a, const std::uint8_t* reserved);

// Adds the next block's packed bytes. LZPT_STATUS_TOO_LARGE for the first
// block that would put the TOC past the 32-bit positions (nothing of it is
// written); LZPT_STATUS_WRITE_ERROR when the output refused bytes,
// LZPT_STATUS_TEMP_ERROR when the temporary file failed (errno tells why),
// LZPT_STATUS_NO_MEMORY.
lzpt_status assembler_add(ContainerAssembler* a, const std::uint8_t* packed, std::size_t size);

// Writes what is held, the TOC, then `tail` (`tail_size` bytes), and the final
// header.
lzpt_status assembler_finish(ContainerAssembler* a, const std::uint8_t* tail, std::size_t tail_size);

// Bytes of blocks added so far, and their count.
std::uint64_t assembler_block_bytes(const ContainerAssembler* a);
std::uint32_t assembler_block_count(const ContainerAssembler* a);

// Whether a container whose TOC of `block_count` entries starts at
// `toc_offset` can be written: both fields of the header are unsigned 32-bit,
// and every block lies before the TOC.
constexpr bool container_fits(std::uint64_t toc_offset, std::uint64_t block_count) {
    return toc_offset <= UINT32_MAX && block_count <= UINT32_MAX / 8;
}

}  // namespace lzpt

#endif
