/*
 * Builds the kinds of source and serves their bytes by offset. source_read goes no further than
 * the published size, so a stream has to be extended first: source_extend pulls bytes through
 * read_on into the held buffer and then raises the size. That release store pairs with the acquire
 * load in source_available, which is why readers need no lock. A failed stream read leaves its
 * cause in the source's error field, and source_holds copies it to errno.
 */
#include "source.h"

#include "positional_io.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <span>

namespace lzpt {

namespace {

lzpt_source* new_source() { return new (std::nothrow) lzpt_source; }

std::int64_t read_stream(lzpt_source& s, std::uint8_t* dst, std::size_t size) {
    // A stream made from a descriptor has no read function, so a null one selects the descriptor.
    return s.read != nullptr ? s.read(s.context, dst, size) : read_fd(s.fd, dst, size);
}

// Reads the stream's next bytes, at most `want`: into the room for them in
// memory, or through `buffer` into the temporary file. The count read (0 at
// the end), or -1 with `s.error` set.
std::int64_t read_on(lzpt_source& s, std::uint64_t want, std::span<std::uint8_t> buffer) {
    // The 64-bit count is capped first, so that the cast loses nothing where size_t is narrower.
    const auto most = static_cast<std::size_t>(std::min<std::uint64_t>(want, SIZE_MAX));
    std::uint8_t* room = nullptr;
    std::size_t n = 0;
    if (!spill_room(s.held, most, &room, &n)) {
        s.error = ENOMEM;
        return -1;
    }
    std::uint8_t* const dst = room != nullptr ? room : buffer.data();
    if (room == nullptr) {
        n = std::min(most, buffer.size());
    }
    // Cleared so that a read function that fails without setting errno is reported as EIO, not as
    // some older error.
    errno = 0;
    const std::int64_t got = read_stream(s, dst, n);
    // A count above `n` is refused too: it would claim bytes that were never put in `dst`.
    if (got < 0 || static_cast<std::uint64_t>(got) > n) {
        s.error = errno != 0 ? errno : EIO;
        return -1;
    }
    if (room != nullptr) {
        spill_took(s.held, static_cast<std::size_t>(got));
    } else if (got > 0 && spill_append(s.held, dst, static_cast<std::size_t>(got)) != SpillFailure::None) {
        s.error = errno;
        return -1;
    }
    return got;
}

}  // namespace

bool source_extend(lzpt_source& s, std::uint64_t end) {
    // True does not promise `end` bytes: a seekable or ended source passes here however short it
    // is.
    if (s.kind != lzpt_source::Kind::Stream || s.ended || source_available(s) >= end) {
        return true;
    }
    // Another thread may have read the stream on during the wait, so the size is loaded and
    // `ended` tested again under the lock.
    const std::lock_guard<std::mutex> growing(s.growing);
    // Only this thread changes the size now; readers see each new byte
    // once it is in place.
    std::uint64_t held = s.size.load(std::memory_order_relaxed);
    constexpr std::size_t PIECE = std::size_t{64} * 1024;
    std::uint8_t buffer[PIECE];
    while (!s.ended && held < end) {
        // With 200,000 bytes wanted and no room in memory, full reads take 65,536 three times,
        // then 3,392.
        const std::int64_t got = read_on(s, end - held, buffer);
        // Pieces from earlier turns stay published and `ended` stays false, so a later call tries
        // the stream again.
        if (got < 0) {
            return false;
        }
        if (got == 0) {
            s.ended = true;
            return true;
        }
        held += static_cast<std::uint64_t>(got);
        s.size.store(held, std::memory_order_release);
    }
    return true;
}

std::uint64_t source_read(const lzpt_source& s, std::uint64_t offset, std::uint8_t* dst, std::uint64_t size) {
    const std::uint64_t available = source_available(s);
    // This also keeps the subtraction below from wrapping. A stream is not read on from here.
    if (offset >= available) {
        return 0;
    }
    size = std::min(size, available - offset);
    switch (s.kind) {
        case lzpt_source::Kind::Memory:
            std::memcpy(dst, s.memory + offset, static_cast<std::size_t>(size));
            return size;
        case lzpt_source::Kind::Descriptor:
            return read_at_fd(s.fd, offset, dst, size);
        case lzpt_source::Kind::ReadAt: {
            std::uint64_t done = 0;
            // Short reads are continued, in requests of at most 1 GiB. Zero, a negative count or
            // one above the request stops the loop, and what came before it still counts.
            while (done < size) {
                const auto want = static_cast<std::size_t>(
                    std::min<std::uint64_t>(size - done, std::uint64_t{1} << 30));
                const std::int64_t got = s.read_at(s.context, offset + done, dst + done, want);
                if (got <= 0 || static_cast<std::uint64_t>(got) > want) {
                    break;
                }
                done += static_cast<std::uint64_t>(got);
            }
            return done;
        }
        case lzpt_source::Kind::Stream:
            // Bytes below `available` are in place and never move: no lock.
            return spill_read(s.held, offset, dst, size);
    }
    return 0;
}

lzpt_source* source_from_memory(const void* data, std::size_t size) {
    lzpt_source* s = new_source();
    if (s != nullptr) {
        s->kind = lzpt_source::Kind::Memory;
        // The bytes are not copied, so they must outlive the source.
        s->memory = static_cast<const std::uint8_t*>(data);
        s->size = size;
    }
    return s;
}

lzpt_source* source_from_read_at(lzpt_read_at_fn read_at_fn, std::uint64_t size, void* context) {
    lzpt_source* s = new_source();
    if (s != nullptr) {
        s->kind = lzpt_source::Kind::ReadAt;
        s->read_at = read_at_fn;
        s->context = context;
        s->size = size;
    }
    return s;
}

lzpt_source* source_from_stream(lzpt_read_fn read, void* context) {
    lzpt_source* s = new_source();
    if (s != nullptr) {
        s->kind = lzpt_source::Kind::Stream;
        s->read = read;
        s->context = context;
    }
    return s;
}

lzpt_source* source_from_fd(int fd) {
    set_binary_mode_fd(fd);
    lzpt_source* s = new_source();
    if (s != nullptr) {
        s->fd = fd;
        std::uint64_t size = 0;
        // A regular file's size is taken once, here, so later growth goes unseen. Anything else
        // becomes a stream, whose size starts at 0 because it counts bytes held.
        s->kind = is_regular(fd, &size) ? lzpt_source::Kind::Descriptor : lzpt_source::Kind::Stream;
        s->size = s->kind == lzpt_source::Kind::Descriptor ? size : 0;
    }
    return s;
}

lzpt_status source_open(const char* path, lzpt_source** source) {
    const int fd = open_for_reading(path);
    if (fd < 0) {
        return LZPT_STATUS_READ_ERROR;
    }
    lzpt_source* s = source_from_fd(fd);
    if (s == nullptr) {
        // Closing may change errno, and the caller is to see the earlier value.
        const int e = errno;
        close_fd(fd);
        errno = e;
        return LZPT_STATUS_NO_MEMORY;
    }
    // Set only here: a descriptor given straight to source_from_fd stays the caller's to close.
    s->owns_fd = true;
    *source = s;
    return LZPT_STATUS_OK;
}

void source_free(lzpt_source* source) {
    if (source == nullptr) {
        return;
    }
    if (source->owns_fd) {
        close_fd(source->fd);
    }
    delete source;
}

lzpt_status source_holds(lzpt_source& source, std::uint64_t offset, int* holds) {
    *holds = 0;
    // No size reaches past this offset, and `offset + 1` below would wrap to 0.
    if (offset == UINT64_MAX) {
        return LZPT_STATUS_OK;
    }
    // Byte 9 needs 10 bytes held; a stream that ends after 9 still succeeds here, and the
    // comparison below then gives 0.
    if (!source_extend(source, offset + 1)) {
        errno = source.error;
        return LZPT_STATUS_READ_ERROR;
    }
    *holds = offset < source_available(source) ? 1 : 0;
    return LZPT_STATUS_OK;
}

}  // namespace lzpt
