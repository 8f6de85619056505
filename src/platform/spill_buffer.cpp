/*
 * Splits one run of appended bytes at the bound: below it they lie in pieces made on demand, from
 * it on in a temporary file whose offset 0 is byte `bound`. Appending fills the room that
 * spill_room gives and counts it with spill_took, then writes what is left to the file. Reading
 * and copying out make the same split, finding a byte's piece by arithmetic alone.
 */
#include "spill_buffer.h"

#include "positional_io.h"
#include "temporary_file.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>
#include <new>

namespace lzpt {

namespace {

// Where piece `k` starts, and its size before the bound cuts it.
constexpr std::uint64_t piece_start(std::size_t k) { return k == 0 ? 0 : std::uint64_t{SPILL_FIRST_PIECE} << (k - 1); }
constexpr std::uint64_t piece_size(std::size_t k) { return k == 0 ? SPILL_FIRST_PIECE : piece_start(k); }

// The piece that holds byte `at`.
constexpr std::size_t piece_of(std::uint64_t at) {
    // With pieces of 65,536 bytes first, byte 200,000 gives 200,000 / 65,536 = 3, whose bit width
    // is 2: piece 2, which runs from 131,072 to 262,143.
    return static_cast<std::size_t>(std::bit_width(at / SPILL_FIRST_PIECE));
}

static_assert(piece_of(SPILL_FIRST_PIECE - 1) == 0 && piece_of(SPILL_FIRST_PIECE) == 1);
static_assert(piece_of(UINT64_MAX) == SPILL_PIECES - 1);
static_assert(piece_start(2) == 2 * SPILL_FIRST_PIECE && piece_size(2) == 2 * SPILL_FIRST_PIECE);

// Piece `k`'s bytes below the bound.
std::size_t held_in(const SpillBuffer& s, std::size_t k) {
    // Piece `k` must start below the bound, or the subtraction wraps. With a bound of 100,000,
    // piece 1 starts at 65,536 and holds 34,464 bytes.
    return static_cast<std::size_t>(std::min<std::uint64_t>(piece_size(k), s.bound - piece_start(k)));
}

}  // namespace

SpillBuffer::~SpillBuffer() {
    if (file != nullptr) {
        std::fclose(file);
    }
}

bool spill_room(SpillBuffer& s, std::size_t want, std::uint8_t** room, std::size_t* size) {
    *room = nullptr;
    *size = 0;
    if (s.size >= s.bound) {
        return true;
    }
    const std::size_t k = piece_of(s.size);
    if (!s.pieces[k]) {
        // Made at its full size at once, so that it need not move while other threads read from
        // it.
        s.pieces[k].reset(new (std::nothrow) std::uint8_t[held_in(s, k)]);
        if (!s.pieces[k]) {
            return false;
        }
    }
    const auto at = static_cast<std::size_t>(s.size - piece_start(k));
    *room = s.pieces[k].get() + at;
    *size = std::min(want, held_in(s, k) - at);
    return true;
}

SpillFailure spill_append(SpillBuffer& s, const std::uint8_t* data, std::size_t size) {
    // One call of spill_room reaches no further than the end of a piece, so an append across
    // pieces takes several rounds.
    while (size > 0 && s.size < s.bound) {
        std::uint8_t* room = nullptr;
        std::size_t n = 0;
        if (!spill_room(s, size, &room, &n)) {
            return SpillFailure::Memory;
        }
        std::memcpy(room, data, n);
        spill_took(s, n);
        data += n;
        size -= n;
    }
    if (size == 0) {
        return SpillFailure::None;
    }
    if (s.file == nullptr) {
        s.file = open_temporary_file();
        if (s.file == nullptr) {
            return SpillFailure::File;
        }
    }
    // The size is raised only after the whole write succeeded; after a failure the next append
    // starts at the same file offset. Bytes already put in memory stay counted.
    if (!write_at(s.file, s.size - s.bound, data, size)) {
        return SpillFailure::File;
    }
    s.size += size;
    return SpillFailure::None;
}

// Does not look at `size`, which an appending thread may be changing: the caller must know the
// range is there.
std::uint64_t spill_read(const SpillBuffer& s, std::uint64_t offset, std::uint8_t* dst, std::uint64_t size) {
    std::uint64_t done = 0;
    while (done < size && offset + done < s.bound) {
        const std::uint64_t at = offset + done;
        const std::size_t k = piece_of(at);
        const std::uint64_t n = std::min(size - done, piece_start(k) + held_in(s, k) - at);
        std::memcpy(dst + done, s.pieces[k].get() + (at - piece_start(k)), static_cast<std::size_t>(n));
        done += n;
    }
    if (done < size) {
        // The loop ended with the position at or past the bound, so the subtraction cannot wrap.
        done += read_at(s.file, offset + done - s.bound, dst + done, size - done);
    }
    return done;
}

SpillFailure spill_copy_out(const SpillBuffer& s, bool (*put)(void* user, const std::uint8_t* data, std::size_t size),
                            void* user) {
    const std::uint64_t in_memory = std::min<std::uint64_t>(s.size, s.bound);
    for (std::size_t k = 0; piece_start(k) < in_memory; ++k) {
        // The last piece may be only partly filled.
        const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(held_in(s, k), in_memory - piece_start(k)));
        if (!put(user, s.pieces[k].get(), n)) {
            return SpillFailure::Output;
        }
    }
    if (s.size <= s.bound) {
        return SpillFailure::None;
    }
    const std::unique_ptr<std::uint8_t[]> chunk(new (std::nothrow) std::uint8_t[SPILL_FIRST_PIECE]);
    if (!chunk) {
        return SpillFailure::Memory;
    }
    for (std::uint64_t at = 0; at < s.size - s.bound;) {
        const std::uint64_t want = std::min<std::uint64_t>(SPILL_FIRST_PIECE, s.size - s.bound - at);
        // Cleared so that a short read that sets no error can be told apart and reported as EIO.
        errno = 0;
        if (read_at(s.file, at, chunk.get(), want) != want) {
            if (errno == 0) {
                errno = EIO;
            }
            return SpillFailure::File;
        }
        if (!put(user, chunk.get(), static_cast<std::size_t>(want))) {
            return SpillFailure::Output;
        }
        at += want;
    }
    return SpillFailure::None;
}

}  // namespace lzpt
