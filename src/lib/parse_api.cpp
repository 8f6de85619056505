// Block and header parsing of lzpt.h: one block decoded, the header and a
// TOC entry parsed from memory, over the codec (src/codec) and the container
// (src/container).
#include "lzpt.h"
#include "lzpt_block_reader.h"
#include "lzpt_container.h"

using namespace lzpt;

lzpt_status lzpt_decode_block(const std::uint8_t* src, std::size_t size, std::uint8_t* dst, std::uint8_t* method) {
    // decode_block checks its own arguments: the block reader's decode of a
    // block found where its chunks end shares them.
    return decode_block(src, size, dst, method);
}

lzpt_status lzpt_parse_header(const std::uint8_t* bytes, std::size_t size, std::uint64_t file_size,
                              lzpt_header* header) {
    if ((bytes == nullptr && size > 0) || header == nullptr) {
        return LZPT_STATUS_BAD_ARGUMENT;
    }
    return parse_header(bytes, size, file_size, header);
}

lzpt_status lzpt_parse_toc_entry(const std::uint8_t* entry, std::uint64_t file_size, int is_last, lzpt_toc_entry* out) {
    if (entry == nullptr || out == nullptr) {
        return LZPT_STATUS_BAD_ARGUMENT;
    }
    return parse_toc_entry(entry, file_size, is_last, out);
}
