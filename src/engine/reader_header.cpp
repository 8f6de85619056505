// The header of a container on a source: the magic before anything else, so
// that of a stream that is not a container four bytes are read, then the
// header's fields against what the source holds up to the TOC's end.
#include "reader.h"

#include "lzpt_container.h"
#include "lzpt_format.h"

#include <cerrno>
#include <cstring>

namespace {

std::uint64_t held_from(const lzpt_source& source, std::uint64_t base) {
    const std::uint64_t available = source_available(source);
    return available > base ? available - base : 0;
}

lzpt_status header_failure(lzpt_status status, int system_error, lzpt_failure* failure) {
    if (failure != nullptr) {
        *failure = lzpt_failure{};
        failure->status = status;
        failure->place = LZPT_AT_HEADER;
        failure->system_error = system_error;
    }
    return status;
}

// Reads `size` bytes at `at` of the container, all of them or fails.
bool read_exact(const lzpt_source& source, std::uint64_t at, std::uint8_t* dst, std::size_t size) {
    errno = 0;
    return source_read(source, at, dst, size) == size;
}

}  // namespace

lzpt_status reader_open_header(lzpt_source* source, std::uint64_t offset, lzpt_reader* reader, lzpt_failure* failure) {
    reader->source = source;
    reader->base = offset;
    if (!source_extend(*source, offset + sizeof LZPT_MAGIC)) {
        return header_failure(LZPT_STATUS_READ_ERROR, source->error, failure);
    }
    std::uint8_t head[LZPT_HEADER_SIZE] = {};
    std::uint64_t held = held_from(*source, offset);
    if (held < sizeof LZPT_MAGIC) {
        return header_failure(LZPT_STATUS_BAD_MAGIC, 0, failure);
    }
    if (!read_exact(*source, offset, head, sizeof LZPT_MAGIC)) {
        return header_failure(LZPT_STATUS_READ_ERROR, errno, failure);
    }
    if (std::memcmp(head, LZPT_MAGIC, sizeof LZPT_MAGIC) != 0) {
        return header_failure(LZPT_STATUS_BAD_MAGIC, 0, failure);
    }
    if (!source_extend(*source, offset + LZPT_HEADER_SIZE)) {
        return header_failure(LZPT_STATUS_READ_ERROR, source->error, failure);
    }
    held = held_from(*source, offset);
    const std::size_t head_size = held < LZPT_HEADER_SIZE ? static_cast<std::size_t>(held) : LZPT_HEADER_SIZE;
    if (!read_exact(*source, offset, head, head_size)) {
        return header_failure(LZPT_STATUS_READ_ERROR, errno, failure);
    }
    // The TOC must lie within what the source holds: a stream is read that
    // far, and no further.
    if (head_size == LZPT_HEADER_SIZE &&
        !source_extend(*source, offset + std::uint64_t{get_le32(head + 8)} + get_le32(head + 12))) {
        return header_failure(LZPT_STATUS_READ_ERROR, source->error, failure);
    }
    held = held_from(*source, offset);
    const lzpt_status status = lzpt_parse_header(head, head_size, held, &reader->header);
    if (status != LZPT_STATUS_OK) {
        return header_failure(status, 0, failure);
    }
    reader->size = held;
    reader->trailer = LZPT_TRAILER_NONE;
    reader->trailer_at = std::uint64_t{reader->header.toc_offset} + reader->header.toc_size;
    return LZPT_STATUS_OK;
}
