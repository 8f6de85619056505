// The restore's options and its output to a descriptor.
#include "lzpt.h"
#include "positional_io.h"

#include <cerrno>

namespace {

int fd_of(void* context) { return static_cast<int>(reinterpret_cast<std::intptr_t>(context)); }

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

int write_positioned(void* context, std::uint64_t offset, const std::uint8_t* data, std::size_t size) {
    return write_at_fd(fd_of(context), offset, data, size) ? 0 : -1;
}

// Cuts or extends the file, and moves the descriptor's position there: the
// in-order writes that may follow go on from there.
int resize(void* context, std::uint64_t size) {
    const int fd = fd_of(context);
    return resize_fd(fd, size) && seek_fd(fd, size) ? 0 : -1;
}

}  // namespace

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
    // The descriptor travels in the context pointer, which is never dereferenced.
    output->context = reinterpret_cast<void*>(static_cast<std::intptr_t>(fd));  // NOLINT(performance-no-int-to-ptr)
    output->write = write_in_order;
    std::uint64_t size = 0;
    if (regular_file_size(fd, &size)) {
        output->write_at = write_positioned;
        output->resize = resize;
    }
    return LZPT_STATUS_OK;
}
