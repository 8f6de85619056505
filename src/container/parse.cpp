// The container's header and TOC entries, parsed from bytes in memory and
// checked against the size of the file they come from.
#include "lzpt_container.h"

#include <algorithm>
#include <cstring>

namespace lzpt {

namespace {

// Bytes the file holds from `position` to its end.
std::uint64_t available_at(std::uint64_t file_size, std::uint64_t position) {
    return position < file_size ? file_size - position : 0;
}

}  // namespace

lzpt_status parse_header(const std::uint8_t* bytes, std::size_t size, std::uint64_t file_size, lzpt_header* header) {
    if (size < sizeof HEADER_MAGIC || std::memcmp(bytes, HEADER_MAGIC, sizeof HEADER_MAGIC) != 0) {
        return LZPT_STATUS_BAD_MAGIC;
    }
    if (size < LZPT_HEADER_SIZE) {
        return LZPT_STATUS_BAD_TOC;
    }
    const std::uint32_t toc_offset = get_le32(bytes + 8);
    const std::uint32_t toc_size = get_le32(bytes + 12);
    // Checked before anything is allocated for the TOC, so that a header
    // cannot make a reader reserve memory the file cannot fill.
    if (toc_size > available_at(file_size, toc_offset)) {
        return LZPT_STATUS_BAD_TOC;
    }
    header->toc_offset = toc_offset;
    header->toc_size = toc_size;
    header->block_count = toc_size / LZPT_TOC_ENTRY_SIZE;
    return LZPT_STATUS_OK;
}

lzpt_status parse_toc_entry(const std::uint8_t* entry, std::uint64_t file_size, int is_last, lzpt_toc_entry* out) {
    out->block_offset = get_le32(entry);
    out->compressed_size = get_le32(entry + 4);
    const std::uint64_t present = std::min<std::uint64_t>(out->compressed_size,
                                                          available_at(file_size, out->block_offset));
    out->present = static_cast<std::uint32_t>(present);
    const std::uint64_t allowed_shortfall = is_last != 0 ? LZPT_LAST_BLOCK_SLACK : 0;
    return out->compressed_size - present > allowed_shortfall ? LZPT_STATUS_BAD_BLOCK : LZPT_STATUS_OK;
}

}  // namespace lzpt
