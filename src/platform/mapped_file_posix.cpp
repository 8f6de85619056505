/*
 * Maps an input stream's file read-only into memory and releases it again through the same
 * MappedFile.
 */
#include "mapped_file.h"

#include <sys/mman.h>

#include <limits>

namespace lzpt {

bool map_file(std::FILE* stream, std::uint64_t size, MappedFile& map) {
    // mmap refuses a length of 0, so an empty file is left to the caller's ordinary reading.
    if (size == 0 || size > std::numeric_limits<std::size_t>::max()) {
        return false;
    }
    const auto bytes = static_cast<std::size_t>(size);
    void* const at = mmap(nullptr, bytes, PROT_READ, MAP_PRIVATE, fileno(stream), 0);
    if (at == MAP_FAILED) {
        return false;
    }
    madvise(at, bytes, MADV_SEQUENTIAL);  // advice only: its failure changes nothing
    map.bytes = static_cast<const std::uint8_t*>(at);
    map.size = bytes;
    return true;
}

void unmap_file(MappedFile& map) {
    if (map.bytes != nullptr) {
        munmap(const_cast<std::uint8_t*>(map.bytes), map.size);
    }
    // Clearing the record makes a second call do nothing.
    map = MappedFile{};
}

}  // namespace lzpt
