// decode_block_read: a long block checked in pieces by a scan that
// follows the decoder's reading rules item by item (lzpt_decode_block, the
// stored chunk and the exact loop of the LZ chunk) without writing output,
// then, when the scan finds the block whole, decoded from its prefix.
#include "lzpt_block_reader.h"
#include "lzpt_owned.h"

#include <algorithm>
#include <cstdlib>
#include <memory>

namespace lzpt {

namespace {

// The block's compressed bytes as the scan reads them: the prefix held in
// memory, then a piece at a time. Positions asked for never decrease.
struct Cursor {
    BlockReadFn read;
    void* context;
    std::uint64_t size;          // the block's compressed bytes
    const std::uint8_t* prefix;  // bytes 0 to prefix_size - 1
    std::uint64_t prefix_size;
    std::uint8_t* piece;  // bytes piece_start to piece_start + piece_filled - 1
    std::uint64_t piece_start = 0;
    std::size_t piece_filled = 0;
    bool failed = false;  // a read failed: every byte reads as 0 from then on

    std::uint8_t at(std::uint64_t position) {
        if (position < prefix_size) {
            return prefix[position];
        }
        if (position - piece_start >= piece_filled || position < piece_start) {
            if (failed) {
                return 0;
            }
            piece_start = position;
            piece_filled = static_cast<std::size_t>(std::min<std::uint64_t>(BLOCK_PIECE, size - position));
            if (!read(context, position, piece, piece_filled)) {
                failed = true;
                piece_filled = 0;
                return 0;
            }
        }
        return piece[position - piece_start];
    }

    // The `n` bytes at `position` (past the prefix) in one run, or null when
    // they do not lie in one piece (the end of the block is near, or a read
    // failed).
    const std::uint8_t* span(std::uint64_t position, std::size_t n) {
        if (position < prefix_size || failed) {
            return nullptr;
        }
        if (position < piece_start || position - piece_start + n > piece_filled) {
            at(position);  // the piece from `position` on
        }
        return !failed && position - piece_start + n <= piece_filled ? piece + (position - piece_start) : nullptr;
    }
};

// A group of an LZ chunk: its flag byte and eight match tokens.
constexpr std::size_t MATCH_GROUP = 1 + 2 * GROUP_ITEMS;

// Once the block's output is full, a group of eight match tokens none of
// which ends the chunk copies nothing and changes nothing but the position:
// such groups are passed over whole. Returns the position of the first
// group that is not one, or whose bytes do not lie in one piece.
std::uint64_t skip_empty_groups(Cursor& c, std::uint64_t p, std::uint64_t end) {
    while (end - p >= MATCH_GROUP) {
        const std::uint8_t* group = c.span(p, MATCH_GROUP);
        if (group == nullptr || group[0] != 0xFF) {
            return p;
        }
        for (std::size_t k = 1; k < MATCH_GROUP; k += 2) {
            if ((group[k] & 0x0F) == 0 && group[k + 1] == 0) {
                return p;  // the end marker
            }
        }
        p += MATCH_GROUP;
    }
    return p;
}

constexpr std::uint64_t NOT_FULL = UINT64_MAX;

// The LZ chunk whose flag byte is at `p`, with the block's compressed bytes
// ending at `end`: what decode_lz_chunk returns for it (the bytes it makes, 0
// for a failure) and, in `*chunk_end`, the position after it. `*full_at`
// becomes the position after the item that fills the block's output.
std::int32_t scan_lz(Cursor& c, std::uint64_t p, std::uint64_t end, std::int32_t capacity, std::int32_t window,
                     std::uint64_t* chunk_end, std::uint64_t* full_at) {
    std::int32_t w = 0;  // bytes made so far
    while (end - p >= 2 && !c.failed) {
        if (w == capacity) {
            p = skip_empty_groups(c, p, end);
            if (end - p < 2) {
                break;
            }
        }
        const unsigned flags = c.at(p++);
        for (unsigned bit = 0; bit < 8; ++bit) {
            if (end - p < 2) {
                break;
            }
            if ((flags & (1U << bit)) == 0) {
                if (w == capacity) {
                    *chunk_end = p;
                    return 0;  // a literal with no room left
                }
                ++w;
                ++p;
            } else {
                const std::uint8_t first = c.at(p);
                const std::int32_t distance = ((first & 0x0F) << 8) | c.at(p + 1);
                p += 2;
                if (distance == 0) {
                    *chunk_end = p;
                    return w;
                }
                if (distance > w + window) {
                    *chunk_end = p;
                    return 0;
                }
                w += std::min(match_lengths[first >> 4], capacity - w);
            }
            if (w == capacity && *full_at == NOT_FULL) {
                *full_at = p;
            }
        }
    }
    *chunk_end = p;
    return w;
}

// The status lzpt_decode_block gives for the block, read through `c`.
lzpt_status scan_block(Cursor& c, std::uint8_t* method, std::uint64_t* full_at) {
    std::uint64_t position = 0;
    std::uint64_t left = c.size;
    std::int32_t capacity = LZPT_BLOCK_SIZE;
    while (left >= LZPT_STORED_HEADER_SIZE) {
        if (capacity <= 0) {
            return LZPT_STATUS_BAD_DATA;
        }
        const std::uint8_t chunk_method = c.at(position);
        std::int32_t made = 0;
        std::uint64_t end = position + 1;
        if (chunk_method == LZPT_METHOD_STORED) {
            const std::int32_t n = std::min<std::int32_t>(c.at(position + 2) | (c.at(position + 3) << 8), capacity);
            end = position + LZPT_STORED_HEADER_SIZE + static_cast<std::uint64_t>(n);
            made = static_cast<std::uint64_t>(n) > left - LZPT_STORED_HEADER_SIZE ? 0 : n;
            if (made == capacity) {
                *full_at = end;
            }
        } else if (chunk_method == LZPT_METHOD_LZ) {
            made = scan_lz(c, position + 1, position + left, capacity, LZPT_BLOCK_SIZE - capacity, &end, full_at);
        } else if (!c.failed) {
            if (method != nullptr) {
                *method = chunk_method;
            }
            return LZPT_STATUS_UNKNOWN_METHOD;
        }
        if (c.failed) {
            return LZPT_STATUS_READ_ERROR;
        }
        if (made <= 0 || made > capacity || end - position > left) {
            return LZPT_STATUS_BAD_DATA;
        }
        capacity -= made;
        left -= end - position;
        position = end;
    }
    return capacity == 0 ? LZPT_STATUS_OK : LZPT_STATUS_SHORT_BLOCK;
}

}  // namespace

lzpt_status decode_block_read(BlockReadFn read, void* context, std::uint64_t size, std::uint8_t* dst,
                              std::uint8_t* method) {
    if (read == nullptr || dst == nullptr) {
        return LZPT_STATUS_BAD_ARGUMENT;
    }
    if (size >= LZPT_MAX_BLOCK_INPUT) {
        return LZPT_STATUS_BAD_DATA;
    }
    const bool whole = size <= BLOCK_PREFIX;
    const std::size_t held = whole ? static_cast<std::size_t>(size) : BLOCK_PREFIX;
    const FreeBuffer buffer(
        static_cast<std::uint8_t*>(std::malloc(std::max<std::size_t>(1, whole ? held : held + BLOCK_PIECE))));
    if (!buffer) {
        return LZPT_STATUS_NO_MEMORY;
    }
    if (held != 0 && !read(context, 0, buffer.get(), held)) {
        return LZPT_STATUS_READ_ERROR;
    }
    if (whole) {
        return decode_block(buffer.get(), held, dst, method);
    }

    Cursor cursor{read, context, size, buffer.get(), held, buffer.get() + held};
    std::uint64_t full_at = NOT_FULL;
    const lzpt_status status = scan_block(cursor, method, &full_at);
    if (status != LZPT_STATUS_OK) {
        return status;
    }
    // The output is made by the bytes up to the item that filled it; one
    // byte more, and the decoder stops there as at the end of the block
    // (an item is read only while 2 bytes are left), whole.
    if (full_at >= held) {
        return LZPT_STATUS_BAD_DATA;  // not reached: the prefix holds every such item
    }
    const lzpt_status decoded = decode_block(buffer.get(), static_cast<std::size_t>(full_at + 1), dst, method);
    return decoded == LZPT_STATUS_OK ? LZPT_STATUS_OK : LZPT_STATUS_BAD_DATA;
}

}  // namespace lzpt
