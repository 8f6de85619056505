/*
 * Opens a container by checking its header against the file size, then serves table entries by
 * index from one reusable window. open_container must succeed first, since it allocates the window
 * that toc_entry fills on a miss and copies from on a hit.
 */
#include "container_source.h"

#include "positional_io.h"

#include <algorithm>
#include <cstring>

lzpt_status open_container(std::FILE* file, ContainerSource* source) {
    source->file = file;
    source->file_size = file_size(file);
    std::uint8_t bytes[LZPT_HEADER_SIZE];
    const std::uint64_t got = read_at(file, 0, bytes, sizeof bytes);
    const lzpt_status status = lzpt_parse_header(bytes, got, source->file_size, &source->header);
    if (status != LZPT_STATUS_OK) {
        return status;
    }
    // At least one byte, as for an empty TOC before.
    source->window_capacity = std::min(source->header.block_count, TOC_WINDOW_ENTRIES);
    source->window.reset(static_cast<std::uint8_t*>(
        std::malloc(std::max<std::size_t>(1, std::size_t{source->window_capacity} * LZPT_TOC_ENTRY_SIZE))));
    if (!source->window) {
        return LZPT_STATUS_NO_MEMORY;
    }
    // An empty window makes the first toc_entry call read from the file.
    source->first_entry = 0;
    source->window_filled = 0;
    return LZPT_STATUS_OK;
}

lzpt_status toc_entry(ContainerSource& source, std::uint32_t index, std::uint8_t entry[LZPT_TOC_ENTRY_SIZE]) {
    if (index >= source.header.block_count) {
        return LZPT_STATUS_BAD_ARGUMENT;
    }
    // An index before the window also reloads it, starting at that index, so stepping backwards
    // costs a read each time.
    if (index < source.first_entry || index - source.first_entry >= source.window_filled) {
        // With 10,000 entries and a capacity of 4096, index 8192 asks for the remaining 1808.
        const std::uint32_t wanted = std::min(source.window_capacity, source.header.block_count - index);
        const std::uint64_t position = std::uint64_t{source.header.toc_offset} +
                                       std::uint64_t{index} * LZPT_TOC_ENTRY_SIZE;
        const std::uint64_t got = read_at(source.file, position, source.window.get(),
                                          std::uint64_t{wanted} * LZPT_TOC_ENTRY_SIZE);
        source.first_entry = index;
        // Only whole entries count: 20 bytes read give 2. A short read succeeds as long as it
        // brings the entry asked for.
        source.window_filled = static_cast<std::uint32_t>(got / LZPT_TOC_ENTRY_SIZE);
        if (source.window_filled == 0) {
            return LZPT_STATUS_READ_ERROR;
        }
    }
    std::memcpy(entry, source.window.get() + std::size_t{index - source.first_entry} * LZPT_TOC_ENTRY_SIZE,
                LZPT_TOC_ENTRY_SIZE);
    return LZPT_STATUS_OK;
}
