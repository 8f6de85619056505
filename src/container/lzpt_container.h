// The LZPT container: a 16-byte header ("TPZL", 4 reserved bytes of 0,
// toc_offset, toc_size), a table of contents of 8-byte entries (block_offset,
// compressed_size) and the blocks' compressed bytes, placed anywhere in the
// file. All fields are unsigned 32-bit little-endian.
//
// The reader below prints one line on stderr for each failure it meets and
// returns 1; on failure it hands nothing back and keeps nothing allocated. It
// is a thin layer over parse_header and parse_toc_entry (below; lzpt.h's
// lzpt_parse_header and lzpt_parse_toc_entry, src/lib, call them), which
// parse from memory and print nothing.
//
// No program calls read_toc or read_block: unlzpt and lzpt restore
// through the engine (src/engine), which reads the TOC a window at a time.
// They are kept, exact and tested, as the plain reader of the format; its
// lines are those of lzpt_messages.h, which unlzpt prints too.
#ifndef LZPT_CONTAINER_H
#define LZPT_CONTAINER_H

#include "lzpt_byte_order.h"
#include "lzpt_format.h"
#include "lzpt_messages.h"

#include <cstdint>
#include <cstdio>

namespace lzpt {

// lzpt_parse_header of lzpt.h, its arguments checked: `bytes` holds `size`
// bytes (any number when `size` is 0) and `header` is not null.
lzpt_status parse_header(const std::uint8_t* bytes, std::size_t size, std::uint64_t file_size, lzpt_header* header);

// lzpt_parse_toc_entry of lzpt.h, its arguments checked: neither `entry` nor
// `out` is null.
lzpt_status parse_toc_entry(const std::uint8_t* entry, std::uint64_t file_size, int is_last, lzpt_toc_entry* out);

// Checks the magic and loads the TOC exactly as stored. On success `*toc` is a
// std::malloc'ed buffer of toc_size bytes (release it with free_toc) and
// `*block_count` is toc_size / 8. On failure both are left untouched.
int read_toc(std::FILE* in, std::uint8_t** toc, std::int32_t* block_count);

// Fetches block `index`'s compressed bytes. Sets `*compressed` and `*count` to
// null and 0 on entry; on success `*compressed` is a std::malloc'ed buffer of
// compressed_size bytes of which the first `*count` were read (the last block
// may be cut short by the end of the file by up to 3 bytes). An `index`
// outside the TOC returns 1 and prints nothing: the driver never asks for one.
int read_block(std::FILE* in, std::int32_t index, const std::uint8_t* toc, std::uint64_t block_count,
               std::uint8_t** compressed, std::uint64_t* count);

// Releases a TOC from read_toc. `block_count` is part of the interface
// and not needed to release the buffer.
void free_toc(std::uint8_t* toc, std::int32_t block_count);

}  // namespace lzpt

#endif
