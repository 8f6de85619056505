// The container as the restore reads it: the header checked against the
// file's size, and the table of contents read on demand, a bounded window of
// entries at a time, so that memory never grows with what the header claims.
#ifndef LZPT_CONTAINER_SOURCE_H
#define LZPT_CONTAINER_SOURCE_H

#include "lzpt.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>

// TOC entries held in memory at a time (32 KiB).
inline constexpr std::uint32_t TOC_WINDOW_ENTRIES = 4096;

struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};
using FreeBuffer = std::unique_ptr<std::uint8_t[], FreeDeleter>;

struct ContainerSource {
    std::FILE* file = nullptr;  // read with positional reads only
    std::uint64_t file_size = 0;
    lzpt_header header{};
    FreeBuffer window;                  // TOC entries first_entry .. first_entry + window_filled - 1
    std::uint32_t window_capacity = 0;  // entries
    std::uint32_t first_entry = 0;
    std::uint32_t window_filled = 0;
};

// Reads and checks the header of the container open on `file` and allocates
// the TOC window. Prints nothing. LZPT_STATUS_BAD_MAGIC or LZPT_STATUS_BAD_TOC
// as lzpt_parse_header says, LZPT_STATUS_NO_MEMORY when the window cannot be
// allocated; the TOC's own bytes are read later, by toc_entry.
lzpt_status open_container(std::FILE* file, ContainerSource* source);

// Copies the 8 bytes of TOC entry `index` (below header.block_count) to
// `entry`, reading the next window of entries from the file when `index` lies
// outside the one held. Indexes are asked for in increasing order.
// LZPT_STATUS_READ_ERROR when the file no longer holds the entry (it shrank,
// or a read failed); the header check made sure that it did at the start.
lzpt_status toc_entry(ContainerSource& source, std::uint32_t index, std::uint8_t entry[LZPT_TOC_ENTRY_SIZE]);

#endif
