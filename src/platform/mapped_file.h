// A regular input file mapped into memory for reading, so that packing reads
// the system's cached pages where they lie instead of copying them out with
// read(). Where the system offers no mapping (Windows, here) the caller reads
// as before.
#ifndef LZPT_MAPPED_FILE_H
#define LZPT_MAPPED_FILE_H

#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace lzpt {

struct MappedFile {
    const std::uint8_t* bytes = nullptr;
    std::size_t size = 0;
};

// Maps the first `size` bytes of the regular file open on `stream`, which
// stands at its start; false when it cannot be mapped (nothing is then
// changed). A file cut shorter while mapped faults on the bytes it lost
// (SIGBUS), which ends the process: on_end_request's call runs first, and
// removes the unfinished output.
bool map_file(std::FILE* stream, std::uint64_t size, MappedFile& map);

void unmap_file(MappedFile& map);

}  // namespace lzpt

#endif
