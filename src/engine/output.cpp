// The restore's options and its output to a descriptor.
#include "lzpt.h"
#include "positional_io.h"
#include "restore_engine.h"

#include <cerrno>
#include <cstdint>
#include <limits>

namespace {

// The context pointer carries the descriptor in its low 32 bits and, above
// them, the descriptor's position when the output was made: the output's
// first byte, from which write_at and resize count. It is never
// dereferenced.
int fd_of(void* context) { return static_cast<int>(reinterpret_cast<std::uintptr_t>(context) & 0xFFFFFFFFU); }

std::uint64_t origin_of(void* context) {
    return static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(context) >> 16 >> 16);
}

// The largest origin a context carries (0 where pointers have 32 bits).
constexpr std::uint64_t MAX_ORIGIN = std::numeric_limits<std::uintptr_t>::max() >> 16 >> 16;

void* context_of(int fd, std::uint64_t origin) {
    const auto bits = static_cast<std::uintptr_t>(origin) << 16 << 16 | static_cast<std::uint32_t>(fd);
    return reinterpret_cast<void*>(bits);  // NOLINT(performance-no-int-to-ptr)
}

int write_in_order(void* context, const std::uint8_t* data, std::size_t size) {
    // At the descriptor's position, whole or not at all.
    const int fd = fd_of(context);
    while (size > 0) {
        const std::int64_t put = write_fd(fd, data, size);
        if (put <= 0) {
            if (put == 0) {
                errno = ENOSPC;
            }
            return -1;
        }
        data += put;
        size -= static_cast<std::size_t>(put);
    }
    return 0;
}

// The descriptor's position stays at the end of what was written in order.
int write_positioned(void* context, std::uint64_t offset, const std::uint8_t* data, std::size_t size) {
    return write_at_fd(fd_of(context), origin_of(context) + offset, data, size) ? 0 : -1;
}

// Cuts or extends the file to `size` bytes from the output's first byte, and
// moves the descriptor's position there: the in-order writes that may follow
// go on from there.
int resize(void* context, std::uint64_t size) {
    const int fd = fd_of(context);
    const std::uint64_t end = origin_of(context) + size;
    return resize_fd(fd, end) && seek_fd(fd, end) ? 0 : -1;
}

}  // namespace

bool output_any_thread(const lzpt_output& output) { return output.write == write_in_order; }

void lzpt_restore_options_init(lzpt_restore_options* options) {
    if (options == nullptr) {
        return;
    }
    *options = lzpt_restore_options{};
    options->size = sizeof *options;
    options->trailer = LZPT_TRAILER_CHECK;
}

lzpt_status lzpt_output_to_fd(int fd, lzpt_output* output) {
    if (output == nullptr || fd < 0) {
        return LZPT_STATUS_BAD_ARGUMENT;
    }
    *output = lzpt_output{};
    output->size = sizeof *output;
    set_binary_mode_fd(fd);
    output->context = context_of(fd, 0);
    output->write = write_in_order;
    // Anything else (a pipe, a file appended to, a position the context
    // cannot carry) is written in order only.
    std::uint64_t origin = 0;
    if (writable_at_positions(fd, &origin) && origin <= MAX_ORIGIN) {
        output->context = context_of(fd, origin);
        output->write_at = write_positioned;
        output->resize = resize;
    }
    return LZPT_STATUS_OK;
}
