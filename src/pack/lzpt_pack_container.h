// Writing a whole container from a stream of plain bytes.
//
// Layout written: the 16-byte header ("TPZL", 4 reserved bytes of 0,
// toc_offset, toc_size), then the blocks in input order, then the TOC, one
// entry per block. The TOC goes last because its entries are known only once
// every block is packed; the header is written again at the end with its
// final fields, so the output must be seekable.
#ifndef LZPT_PACK_CONTAINER_H
#define LZPT_PACK_CONTAINER_H

#include <cstdint>
#include <cstdio>

// Status results of lzpt_pack_stream. Nothing is printed: the caller, who
// knows the file names, reports.
inline constexpr int LZPT_PACK_OK = 0;
inline constexpr int LZPT_PACK_READ_ERROR = 1;   // reading the input failed
inline constexpr int LZPT_PACK_WRITE_ERROR = 2;  // a write, the seek back or the flush failed
inline constexpr int LZPT_PACK_TOO_LARGE = 3;    // the container would pass the 32-bit positions
inline constexpr int LZPT_PACK_NO_MEMORY = 4;

// Packs everything `in` holds into a container on `out` at `level`, one block
// per LZPT_BLOCK_SIZE bytes; a last, partial block is padded with zero bytes
// (an empty input gives a container of 0 blocks). Stores the number of bytes
// read from `in` in `*input_size`, whatever the result. `out` is flushed on
// success; the caller closes both streams.
int lzpt_pack_stream(std::FILE* in, std::FILE* out, int level, std::uint64_t* input_size);

// Whether a container whose TOC of `block_count` entries starts at
// `toc_offset` can be written: both fields of the header are unsigned 32-bit,
// and every block lies before the TOC.
constexpr bool lzpt_container_fits(std::uint64_t toc_offset, std::uint64_t block_count) {
    return toc_offset <= UINT32_MAX && block_count <= UINT32_MAX / 8;
}

#endif
