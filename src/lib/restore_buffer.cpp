// Restoring a whole container held in memory into the caller's buffer, and
// telling beforehand how large that buffer must be: a reader opened on the
// memory, the restore engine writing at positions in the buffer.
#include "lzpt.h"
#include "lzpt_struct_sizes.h"
#include "reader.h"

#include <algorithm>
#include <cstring>
#include <memory>

namespace lzpt {

namespace {

// The container in `src` opened as `options` say; on failure `*failure`
// says why.
lzpt_status open_in_memory(const std::uint8_t* src, std::size_t src_size, const lzpt_restore_options* options,
                           SourcePtr* source, ReaderPtr* reader, lzpt_failure* failure) {
    source->reset(source_from_memory(src, src_size));
    if (!*source) {
        *failure = lzpt_failure{};
        failure->status = LZPT_STATUS_NO_MEMORY;
        failure->place = LZPT_AT_HEADER;
        return LZPT_STATUS_NO_MEMORY;
    }
    lzpt_reader* opened = nullptr;
    const lzpt_status status = lzpt_reader_open(source->get(), options, &opened, failure);
    reader->reset(opened);
    return status;
}

// The caller's buffer as an output: bytes in order from `dst`, never past
// `capacity`.
struct Buffer {
    std::uint8_t* dst;
    std::size_t capacity;
    std::size_t size;  // bytes written so far
};

int put(void* context, const std::uint8_t* data, std::size_t size) {
    auto* b = static_cast<Buffer*>(context);
    if (size > b->capacity - b->size) {
        return -1;
    }
    std::memcpy(b->dst + b->size, data, size);
    b->size += size;
    return 0;
}

// The result into a caller's struct of a published size (the restore refused
// any other before this is called).
void give(lzpt_restore_result* result, const lzpt_restore_result& made) {
    if (result != nullptr) {
        struct_copy(result, &made, result->size);
    }
}

}  // namespace

}  // namespace lzpt

using namespace lzpt;

lzpt_status lzpt_restored_size(const std::uint8_t* src, std::size_t src_size, const lzpt_restore_options* options,
                               std::uint64_t* size, lzpt_size_kind* kind) {
    if (size != nullptr) {
        *size = 0;
    }
    if (kind != nullptr) {
        *kind = LZPT_SIZE_AT_MOST;
    }
    if ((src == nullptr && src_size > 0) || size == nullptr || kind == nullptr) {
        return LZPT_STATUS_BAD_ARGUMENT;
    }
    SourcePtr source;
    ReaderPtr reader;
    lzpt_failure failure{};
    const lzpt_status status = open_in_memory(src, src_size, options, &source, &reader, &failure);
    if (status != LZPT_STATUS_OK) {
        return status;
    }
    *size = reader_restored_size(*reader);
    *kind = reader_checked(*reader) ? LZPT_SIZE_EXACT : LZPT_SIZE_AT_MOST;
    return LZPT_STATUS_OK;
}

lzpt_status lzpt_restore_buffer(const std::uint8_t* src, std::size_t src_size, std::uint8_t* dst,
                                std::size_t dst_capacity, std::size_t* dst_size, const lzpt_restore_options* options,
                                lzpt_restore_result* result) {
    lzpt_restore_result made{};
    made.size = sizeof made;
    if (dst_size != nullptr) {
        *dst_size = 0;
    }
    if (result != nullptr && !struct_size_known<lzpt_restore_result>(result->size)) {
        return LZPT_STATUS_BAD_ARGUMENT;
    }
    if ((src == nullptr && src_size > 0) || (dst == nullptr && dst_capacity > 0) || dst_size == nullptr) {
        made.failure.status = LZPT_STATUS_BAD_ARGUMENT;
        give(result, made);
        return LZPT_STATUS_BAD_ARGUMENT;
    }
    SourcePtr source;
    ReaderPtr reader;
    lzpt_status status = open_in_memory(src, src_size, options, &source, &reader, &made.failure);
    if (status == LZPT_STATUS_OK && reader_restored_size(*reader) > dst_capacity) {
        status = LZPT_STATUS_DST_TOO_SMALL;
        made.failure.status = status;
        made.failure.place = LZPT_AT_WRITE;
        made.failure.block = static_cast<std::uint32_t>(dst_capacity / LZPT_BLOCK_SIZE);
    }
    if (status == LZPT_STATUS_OK) {
        Buffer buffer{dst, dst_capacity, 0};
        lzpt_output output{};
        output.size = sizeof output;
        output.context = &buffer;
        output.write = put;
        status = lzpt_reader_restore(reader.get(), &output, options, &made);
        *dst_size = static_cast<std::size_t>(made.restored);
    }
    give(result, made);
    return status;
}
