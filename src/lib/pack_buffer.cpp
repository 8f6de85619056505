// Packing a whole input in memory into the container lzpt writes, trailer
// and footer included, in the caller's buffer: the streaming writer on the
// caller's thread, into an output that is the buffer.
#include "lzpt.h"
#include "lzpt_trailer.h"

#include <cstring>
#include <memory>

namespace lzpt {

namespace {

// The caller's buffer as the writer's output: bytes in order, the header
// rewritten at the end. `short_of_room` tells a refusal for want of room.
struct Buffer {
    std::uint8_t* dst;
    std::size_t capacity;
    std::size_t size;
    bool short_of_room;
};

int put(void* context, const std::uint8_t* data, std::size_t size) {
    auto* b = static_cast<Buffer*>(context);
    if (size > b->capacity - b->size) {
        b->short_of_room = true;
        return -1;
    }
    if (size > 0) {
        std::memcpy(b->dst + b->size, data, size);
    }
    b->size += size;
    return 0;
}

int put_at(void* context, std::uint64_t offset, const std::uint8_t* data, std::size_t size) {
    const auto* b = static_cast<const Buffer*>(context);
    if (offset > b->size || size > b->size - offset) {
        return -1;  // only what was written is rewritten
    }
    std::memcpy(b->dst + offset, data, size);
    return 0;
}

}  // namespace

}  // namespace lzpt

using namespace lzpt;

std::size_t lzpt_pack_buffer_bound(std::size_t src_size) {
    const std::size_t blocks = src_size / LZPT_BLOCK_SIZE + (src_size % LZPT_BLOCK_SIZE != 0 ? 1 : 0);
    // Each block: its packed bytes, its TOC entry and its checksum in the trailer.
    constexpr std::size_t per_block = LZPT_BLOCK_BOUND + LZPT_TOC_ENTRY_SIZE + 8;
    constexpr std::size_t fixed = LZPT_HEADER_SIZE + TRAILER_FIXED_SIZE + FOOTER_SIZE;
    if (blocks > (SIZE_MAX - fixed) / per_block) {
        return 0;
    }
    return fixed + blocks * per_block;
}

lzpt_status lzpt_pack_buffer(const std::uint8_t* src, std::size_t src_size, int level, std::uint8_t* dst,
                             std::size_t dst_capacity, std::size_t* dst_size) {
    if (dst_size != nullptr) {
        *dst_size = 0;
    }
    if ((src == nullptr && src_size > 0) || (dst == nullptr && dst_capacity > 0) || dst_size == nullptr) {
        return LZPT_STATUS_BAD_ARGUMENT;
    }
    Buffer buffer{dst, dst_capacity, 0, false};
    lzpt_output output{};
    output.size = sizeof output;
    output.context = &buffer;
    output.write = put;
    output.write_at = put_at;
    lzpt_writer_options options;
    lzpt_writer_options_init(&options);
    options.level = level;
    options.threads = 1;
    options.output = &output;
    lzpt_writer* made = nullptr;
    lzpt_status status = lzpt_writer_new(&options, &made);
    const WriterPtr writer(made);
    if (status == LZPT_STATUS_OK) {
        status = lzpt_writer_write(writer.get(), src, src_size);
    }
    if (status == LZPT_STATUS_OK) {
        status = lzpt_writer_finish(writer.get());
    }
    if (status == LZPT_STATUS_WRITE_ERROR && buffer.short_of_room) {
        return LZPT_STATUS_DST_TOO_SMALL;
    }
    if (status == LZPT_STATUS_OK) {
        *dst_size = buffer.size;
    }
    return status;
}
