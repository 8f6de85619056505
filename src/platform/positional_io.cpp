// The stream forms of the positional calls, the same on every system: each
// works on the stream's descriptor.
#include "positional_io.h"

namespace lzpt {

std::uint64_t read_at(std::FILE* file, std::uint64_t position, std::uint8_t* dst, std::uint64_t size) {
    return read_at_fd(stream_fd(file), position, dst, size);
}

bool write_at(std::FILE* file, std::uint64_t position, const std::uint8_t* data, std::uint64_t size) {
    return write_at_fd(stream_fd(file), position, data, size);
}

bool resize_open_file(std::FILE* file, std::uint64_t size) { return resize_fd(stream_fd(file), size); }

}  // namespace lzpt
