// The restore's output to a descriptor, with or without holes for blocks of
// zeros.
#include "file_access.h"
#include "lzpt.h"
#include "lzpt_struct_sizes.h"
#include "positional_io.h"
#include "restore_engine.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <limits>

namespace lzpt {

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

// At the descriptor's position, whole or up to the system's refusal; `*taken`
// counts the bytes that reached the file.
int put_in_order(int fd, const std::uint8_t* data, std::size_t size, std::size_t* taken) {
    *taken = 0;
    while (*taken < size) {
        const std::int64_t put = write_fd(fd, data + *taken, size - *taken);
        if (put <= 0) {
            if (put == 0) {
                errno = ENOSPC;
            }
            return -1;
        }
        *taken += static_cast<std::size_t>(put);
    }
    return 0;
}

bool all_zero(const std::uint8_t* p, std::size_t size) {
    return size == 0 || (p[0] == 0 && std::memcmp(p, p + 1, size - 1) == 0);
}

// As put_in_order, but each whole block of zeros is skipped by moving the
// position on; a call that ends in a skip sets the file's size there, so
// that the file always ends where the descriptor stands. Consecutive zero
// blocks are skipped in one move, the blocks between them written in one
// call.
int put_with_holes(int fd, const std::uint8_t* data, std::size_t size, std::size_t* taken) {
    constexpr auto BLOCK = static_cast<std::size_t>(LZPT_BLOCK_SIZE);
    *taken = 0;
    std::size_t at = 0;
    while (at < size) {
        // The bytes up to the next whole block of zeros, written.
        std::size_t zeros = at;
        while (zeros < size && (size - zeros < BLOCK || !all_zero(data + zeros, BLOCK))) {
            zeros += std::min(BLOCK, size - zeros);
        }
        std::size_t put = 0;
        const int refused = put_in_order(fd, data + at, zeros - at, &put);
        *taken += put;
        if (refused != 0) {
            return -1;
        }
        // Then every whole block of zeros from there, skipped.
        std::size_t end = zeros;
        while (size - end >= BLOCK && all_zero(data + end, BLOCK)) {
            end += BLOCK;
        }
        if (end > zeros) {
            std::uint64_t position = 0;
            if (!tell_fd(fd, &position) || !seek_fd(fd, position + (end - zeros)) ||
                (end == size && !resize_fd(fd, position + (end - zeros)))) {
                return -1;
            }
            *taken += end - zeros;
        }
        at = end;
    }
    return 0;
}

int write_in_order(void* context, const std::uint8_t* data, std::size_t size) {
    std::size_t taken = 0;
    return put_in_order(fd_of(context), data, size, &taken);
}

int write_in_order_counted(void* context, const std::uint8_t* data, std::size_t size, std::size_t* taken) {
    return put_in_order(fd_of(context), data, size, taken);
}

int write_holes(void* context, const std::uint8_t* data, std::size_t size) {
    std::size_t taken = 0;
    return put_with_holes(fd_of(context), data, size, &taken);
}

int write_holes_counted(void* context, const std::uint8_t* data, std::size_t size, std::size_t* taken) {
    return put_with_holes(fd_of(context), data, size, taken);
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

bool output_of(const lzpt_output* given, lzpt_output* copy) {
    *copy = lzpt_output{};
    copy->size = sizeof *copy;
    return given != nullptr && struct_copy(copy, given, given->size) && copy->write != nullptr &&
           (copy->write_at == nullptr) == (copy->resize == nullptr);
}

bool output_any_thread(const lzpt_output& output) {
    return output.write == write_in_order || output.write == write_holes;
}

lzpt_status output_to_fd(int fd, unsigned flags, lzpt_output* output) {
    *output = lzpt_output{};
    output->size = sizeof *output;
    set_binary_mode_fd(fd);
    output->context = context_of(fd, 0);
    output->write = write_in_order;
    output->write_counted = write_in_order_counted;
    // Anything else (a pipe, a file appended to, a position the context
    // cannot carry) is written in order only.
    std::uint64_t origin = 0;
    if (writable_at_positions(fd, &origin) && origin <= MAX_ORIGIN) {
        output->context = context_of(fd, origin);
        output->write_at = write_positioned;
        output->resize = resize;
        // Skipping is sound only where nothing lies past the position.
        std::uint64_t size = 0;
        if ((flags & LZPT_OUTPUT_HOLES) != 0 && skipped_bytes_become_holes() && is_regular(fd, &size) &&
            size <= origin) {
            output->write = write_holes;
            output->write_counted = write_holes_counted;
        }
    }
    return LZPT_STATUS_OK;
}

}  // namespace lzpt
