// The fixed lines the plain reader of the format (read_toc,
// read_block) and the printing decoder (decompress_block,
// decode_chunk) print for their failures, which unlzpt prints too, so
// that its messages are theirs word for word. Nothing else is here: unlzpt
// sees this header and lzpt.h, never the reader's or the decoder's own.
#ifndef LZPT_MESSAGES_H
#define LZPT_MESSAGES_H

#include "lzpt.h"

#include <cstdint>

namespace lzpt {

// The line read_toc prints for a failure with `status`, on stderr:
// "Bad magic!" for LZPT_STATUS_BAD_MAGIC, "Error allocating TOC!" for
// LZPT_STATUS_NO_MEMORY, "Error reading TOC!" for any other.
void report_toc_failure(lzpt_status status);

// The line read_block prints for a failure with `status`, on stderr:
// "allocation error!" for LZPT_STATUS_NO_MEMORY, "block read error!" for
// any other.
void report_block_failure(lzpt_status status);

// What decompress_block prints for a block that failed with `status`
// (neither LZPT_STATUS_OK nor LZPT_STATUS_SHORT_BLOCK): "allocation error!"
// for LZPT_STATUS_NO_MEMORY; otherwise report_unknown_method(`method`)
// first for LZPT_STATUS_UNKNOWN_METHOD, then "decompress error!", on stderr.
void report_decode_failure(lzpt_status status, std::uint8_t method);

// "error compress method: %02x!" with `method`, on stdout.
void report_unknown_method(std::uint8_t method);

}  // namespace lzpt

#endif
