// The header of a container on a source, checked as lzpt_parse_header checks
// it against what the source holds: the magic before anything else, so that
// of a stream that is not a container four bytes are read, then the header's
// fields against the source up to the TOC's end (a stream is read that far,
// and no further).
#include "reader.h"

#include "failure.h"
#include "lzpt_container.h"
#include "lzpt_format.h"

#include <algorithm>
#include <cstdlib>

namespace lzpt {

namespace {

std::uint64_t held_from(const lzpt_source& source, std::uint64_t base) {
    const std::uint64_t available = source_available(source);
    return available > base ? available - base : 0;
}

lzpt_status header_failure(lzpt_status status, int system_error, lzpt_failure* failure) {
    return set_failure(failure, status, LZPT_AT_HEADER, 0, system_error);
}

}  // namespace

lzpt_status reader_open_header(lzpt_source* source, std::uint64_t offset, lzpt_reader* reader, lzpt_failure* failure) {
    if (failure != nullptr) {
        *failure = lzpt_failure{};
    }
    reader->source = source;
    reader->base = offset;
    std::uint8_t head[LZPT_HEADER_SIZE] = {};
    // What a read gives is what the check sees, as with a plain reader: a
    // read that fails shows as a header cut short.
    if (!source_extend(*source, offset + sizeof HEADER_MAGIC)) {
        return header_failure(LZPT_STATUS_READ_ERROR, source->error, failure);
    }
    std::uint64_t got = source_read(*source, offset, head, std::min<std::uint64_t>(held_from(*source, offset), 4));
    lzpt_status status = parse_header(head, static_cast<std::size_t>(got), held_from(*source, offset), &reader->header);
    if (status == LZPT_STATUS_BAD_MAGIC) {
        return header_failure(status, 0, failure);
    }
    if (!source_extend(*source, offset + LZPT_HEADER_SIZE)) {
        return header_failure(LZPT_STATUS_READ_ERROR, source->error, failure);
    }
    got = source_read(*source, offset, head, std::min<std::uint64_t>(held_from(*source, offset), LZPT_HEADER_SIZE));
    if (got == LZPT_HEADER_SIZE &&
        !source_extend(*source, offset + std::uint64_t{get_le32(head + 8)} + get_le32(head + 12))) {
        return header_failure(LZPT_STATUS_READ_ERROR, source->error, failure);
    }
    reader->size = held_from(*source, offset);
    status = parse_header(head, static_cast<std::size_t>(got), reader->size, &reader->header);
    if (status != LZPT_STATUS_OK) {
        return header_failure(status, 0, failure);
    }
    reader->trailer = LZPT_TRAILER_NONE;
    reader->trailer_at = std::uint64_t{reader->header.toc_offset} + reader->header.toc_size;
    // The restore's TOC window, allocated with the header so that a restore
    // that could not have it fails before anything is written. At least one
    // byte, for an empty TOC.
    const std::uint32_t window = std::min(reader->header.block_count, TOC_WINDOW_ENTRIES);
    reader->toc_window.reset(
        static_cast<std::uint8_t*>(std::malloc(std::max<std::size_t>(1, std::size_t{window} * LZPT_TOC_ENTRY_SIZE))));
    if (!reader->toc_window) {
        return header_failure(LZPT_STATUS_NO_MEMORY, 0, failure);
    }
    return LZPT_STATUS_OK;
}

}  // namespace lzpt
