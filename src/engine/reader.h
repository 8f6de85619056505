// A container opened on a source: its header, and what lies after its table
// of contents (the trailer lzpt writes and the footer that ends the
// container). Positions count from the container's first byte, `base` in the
// source. Once open, a reader is only read: any number of threads may use it.
#ifndef LZPT_ENGINE_READER_H
#define LZPT_ENGINE_READER_H

#include "lzpt.h"
#include "source.h"

#include <cstdint>

struct lzpt_reader {
    lzpt_source* source = nullptr;
    std::uint64_t base = 0;
    // Bytes from `base` the container takes: blocks and TOC must lie within.
    // Without a trailer, what the source holds from `base` on.
    std::uint64_t size = 0;
    lzpt_header header{};
    lzpt_trailer_state trailer = LZPT_TRAILER_NONE;
    std::uint64_t trailer_at = 0;  // toc_offset + toc_size
    std::uint64_t original_size = 0;      // with an intact trailer
    std::uint64_t original_checksum = 0;  // with an intact trailer
};

// Opens the header of the container at `offset` of `source` into `reader`,
// and checks it as lzpt_parse_header does against what the source holds.
// Nothing after the TOC is read. On failure `*failure` says why (place
// LZPT_AT_HEADER).
lzpt_status reader_open_header(lzpt_source* source, std::uint64_t offset, lzpt_reader* reader,
                               lzpt_failure* failure);

// Reads the trailer and footer of a reader whose header is open, as
// `use` says: sets `trailer`, `size`, `original_size` and
// `original_checksum`. LZPT_STATUS_BAD_TRAILER (place LZPT_AT_TRAILER) when
// `use` is LZPT_TRAILER_CHECK and the trailer or footer is damaged or
// missing from a container lzpt marked as its own.
lzpt_status reader_open_trailer(lzpt_reader* reader, lzpt_trailer_use use, lzpt_failure* failure);

// The trailer's checksum of block `index` (trailer LZPT_TRAILER_OK or
// LZPT_TRAILER_FOOTER_DAMAGED), read with a positional read. Safe from any
// thread.
lzpt_status reader_block_checksum(const lzpt_reader& reader, std::uint32_t index, std::uint64_t* sum);

#endif
