// Writing a whole container, block by block.
//
// Layout written: the 16-byte header ("TPZL", 4 reserved bytes (0 unless set),
// toc_offset, toc_size), then the blocks in input order, then the TOC, one
// entry per block, then whatever the caller adds after the TOC (lzpt's
// trailer). The TOC goes last because its entries are known only once every
// block is packed. The layout is the same whatever the output is:
// - on a seekable output the header is written as 16 zero bytes first (a run
//   cut short leaves no file that passes for a container), the blocks go out
//   as they come, and the header is written again at the end;
// - on any other output (a pipe, a terminal) the blocks are held, in memory
//   up to a bound and then in a temporary file, until the TOC is known; then
//   everything goes out in order.
#ifndef LZPT_PACK_CONTAINER_H
#define LZPT_PACK_CONTAINER_H

#include <cstddef>
#include <cstdint>
#include <cstdio>

// Status results. Nothing is printed: the caller, who knows the file names,
// reports; errno tells the reason of a write or temporary-file failure.
inline constexpr int LZPT_PACK_OK = 0;
inline constexpr int LZPT_PACK_WRITE_ERROR = 2;  // a write, the seek back or the flush failed
inline constexpr int LZPT_PACK_TOO_LARGE = 3;    // the container would pass the 32-bit positions
inline constexpr int LZPT_PACK_NO_MEMORY = 4;
inline constexpr int LZPT_PACK_TEMP_ERROR = 5;  // the temporary file for held blocks failed

// Held blocks stay in memory up to this many bytes by default.
inline constexpr std::size_t LZPT_HOLD_IN_MEMORY = std::size_t{32} << 20;

struct LzptContainerWriter;

// A writer to `out`; `seekable` chooses how (see above). Returns null when
// there is no memory. Writes nothing yet.
LzptContainerWriter* lzpt_writer_new(std::FILE* out, bool seekable, std::size_t hold_in_memory);
void lzpt_writer_free(LzptContainerWriter* w);

// The header's 4 reserved bytes (0 unless set); the format's readers ignore them.
void lzpt_writer_set_reserved(LzptContainerWriter* w, const std::uint8_t* reserved);

// Adds the next block's packed bytes.
int lzpt_writer_add(LzptContainerWriter* w, const std::uint8_t* packed, std::size_t size);

// Writes what is held, the TOC, then `tail` (`tail_size` bytes), and the final
// header; flushes `out`. The caller closes `out`.
int lzpt_writer_finish(LzptContainerWriter* w, const std::uint8_t* tail, std::size_t tail_size);

// Bytes of blocks added so far, and their count.
std::uint64_t lzpt_writer_block_bytes(const LzptContainerWriter* w);
std::uint32_t lzpt_writer_block_count(const LzptContainerWriter* w);

// Whether a container whose TOC of `block_count` entries starts at
// `toc_offset` can be written: both fields of the header are unsigned 32-bit,
// and every block lies before the TOC.
constexpr bool lzpt_container_fits(std::uint64_t toc_offset, std::uint64_t block_count) {
    return toc_offset <= UINT32_MAX && block_count <= UINT32_MAX / 8;
}

#endif
