// Opening a container's header on a source, checked as lzpt_parse_header
// checks it against the bytes the source holds.
#include "reader.h"

#include <algorithm>
#include <limits>

namespace {

lzpt_status fail(lzpt_failure* failure, lzpt_status status, int system_error = 0) {
    if (failure != nullptr) {
        *failure = lzpt_failure{};
        failure->status = status;
        failure->place = LZPT_AT_HEADER;
        failure->system_error = system_error;
    }
    return status;
}

}  // namespace

lzpt_status reader_open_header(lzpt_source* source, std::uint64_t offset, lzpt_reader* reader, lzpt_failure* failure) {
    if (failure != nullptr) {
        *failure = lzpt_failure{};
    }
    reader->source = source;
    reader->base = offset;
    const std::uint64_t header_end = offset <= std::numeric_limits<std::uint64_t>::max() - LZPT_HEADER_SIZE
                                         ? offset + LZPT_HEADER_SIZE
                                         : offset;
    std::uint8_t bytes[LZPT_HEADER_SIZE];
    // A stream is held whole before its blocks are read from several threads;
    // its magic is checked first, so that what is no container is not held.
    for (const std::uint64_t end : {header_end, std::numeric_limits<std::uint64_t>::max()}) {
        if (!source_extend(*source, end)) {
            return fail(failure, LZPT_STATUS_READ_ERROR, source->error);
        }
        const std::uint64_t available = source_available(*source);
        reader->size = offset < available ? available - offset : 0;
        // What the read gave is what the header check sees, as a plain reader's would.
        const std::uint64_t got = source_read(*source, offset, bytes,
                                              std::min<std::uint64_t>(reader->size, sizeof bytes));
        const lzpt_status status = lzpt_parse_header(bytes, static_cast<std::size_t>(got), reader->size,
                                                     &reader->header);
        if (status == LZPT_STATUS_BAD_MAGIC || (status != LZPT_STATUS_OK && source_ended(*source))) {
            return fail(failure, status);
        }
        if (status == LZPT_STATUS_OK && source_ended(*source)) {
            break;
        }
    }
    reader->trailer = LZPT_TRAILER_NONE;
    reader->trailer_at = std::uint64_t{reader->header.toc_offset} + reader->header.toc_size;
    // At least one byte, as for an empty TOC before.
    const std::uint32_t window = std::min(reader->header.block_count, TOC_WINDOW_ENTRIES);
    reader->toc_window.reset(
        static_cast<std::uint8_t*>(std::malloc(std::max<std::size_t>(1, std::size_t{window} * LZPT_TOC_ENTRY_SIZE))));
    if (!reader->toc_window) {
        return fail(failure, LZPT_STATUS_NO_MEMORY);
    }
    return LZPT_STATUS_OK;
}
