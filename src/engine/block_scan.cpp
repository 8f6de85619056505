// The scan of a block's chunks as their bytes arrive: a state for each place
// where the next byte may not have come yet, every other decision taken from
// the bytes seen and the room left in the region.
#include "block_scan.h"

#include "group_walk.h"
#include "lzpt_format.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace lzpt {

namespace {

using Phase = BlockScan::Phase;

void fail(BlockScan& s, lzpt_status status) {
    s.phase = Phase::Failed;
    s.status = status;
}

// The chunk that started at `chunk_start` ended, having made `made` bytes.
void chunk_ended(BlockScan& s, std::int32_t made) {
    if (made <= 0) {
        fail(s, LZPT_STATUS_BAD_DATA);
        return;
    }
    s.capacity -= made;
    s.phase = Phase::ChunkStart;
}

// Bytes from the next one to the region's end.
std::uint64_t left(const BlockScan& s) { return s.limit - s.taken; }

// A group of an LZ chunk at its largest (a flag byte and eight match
// tokens), and the most output it makes.
constexpr std::ptrdiff_t MAX_GROUP = 17;
constexpr std::int32_t MAX_GROUP_MAKES = 8 * LZPT_MAX_MATCH;
static_assert(MAX_GROUP == WALK_GROUP);

// Whole groups of an LZ chunk at once, while their bytes are at `p`, 2 more
// are left in the region after them and the output has more room than a
// group fills: then no item meets an end, and the item loop's checks reduce
// to the distance. True when the chunk ended (its end marker, or a distance
// that fails it); the phase then says which.
bool whole_groups(BlockScan& s, const std::uint8_t*& p, const std::uint8_t* end) {
    const auto room = [&] {
        return end - p >= MAX_GROUP && left(s) >= MAX_GROUP + 2 && s.capacity - s.made > MAX_GROUP_MAKES;
    };
    while (room()) {
        // Once every distance reaches into the window, the table steps the
        // groups up to one with an end marker, which the loop below takes.
        if (s.walk != BlockScan::Walk::ItemByItem && s.made + s.window >= LZPT_MAX_DISTANCE) {
            const std::uint8_t* const bound = left(s) - 2 < static_cast<std::uint64_t>(end - p)
                                                  ? p + static_cast<std::ptrdiff_t>(left(s) - 2)
                                                  : end;
            const std::size_t n = s.walk == BlockScan::Walk::Table ? walk_groups(p, bound, &s.made, s.capacity)
                                                                   : walk_groups_scalar(p, bound, &s.made, s.capacity);
            p += n;
            s.taken += n;
            if (!room()) {
                break;
            }
        }
        const std::uint8_t* const group = p;
        // The flag bits with a stop bit above the eighth item: each run of
        // literals passed over at once.
        unsigned flags = *p++ | 0x100U;
        for (;;) {
            const int literals = std::countr_zero(flags);
            p += literals;
            s.made += literals;
            flags >>= literals;
            if (flags == 1U) {
                break;
            }
            flags >>= 1;
            const std::int32_t distance = ((p[0] & 0x0F) << 8) | p[1];
            const std::int32_t length = match_lengths[p[0] >> 4];
            p += 2;
            if (distance == 0 || distance > s.made + s.window) {
                s.taken += static_cast<std::uint64_t>(p - group);
                if (distance == 0) {
                    chunk_ended(s, s.made);
                } else {
                    fail(s, LZPT_STATUS_BAD_DATA);
                }
                return true;
            }
            s.made += length;
        }
        s.taken += static_cast<std::uint64_t>(p - group);
    }
    return false;
}

// A decoding scan at a place the decoder can go on from, with enough
// bytes at hand and the block's input far from its limit.
bool hand_back(BlockScan& s, const std::uint8_t* p, const std::uint8_t* end) {
    if (s.out == nullptr || end - p < SCAN_HANDBACK || s.taken >= LZPT_MAX_BLOCK_INPUT - 128) {
        return false;
    }
    s.handback = true;
    return true;
}

// The output byte `made` bytes into the current chunk.
std::uint8_t* made_at(const BlockScan& s) { return s.out + (LZPT_BLOCK_SIZE - s.capacity + s.made); }

}  // namespace

void block_scan_start(BlockScan& scan, std::uint64_t limit) {
    scan = BlockScan{};
    scan.limit = limit;
}

std::size_t block_scan_take(BlockScan& s, const std::uint8_t* data, std::size_t size) {
    const std::uint8_t* p = data;
    const std::uint8_t* const end = data + size;
    const auto taken = [&] { return static_cast<std::size_t>(p - data); };
    const auto next = [&] {
        ++s.taken;
        return *p++;
    };
    for (;;) {
        switch (s.phase) {
            case Phase::ChunkStart:
                if (hand_back(s, p, end)) {
                    return taken();
                }
                if (s.capacity == 0) {
                    if (s.taken >= LZPT_MAX_BLOCK_INPUT) {
                        fail(s, LZPT_STATUS_BAD_DATA);  // never decoded, whatever it holds
                    } else {
                        s.phase = Phase::Done;
                    }
                    return taken();
                }
                // A chunk starts only with 4 bytes left in the block.
                if (left(s) < LZPT_STORED_HEADER_SIZE) {
                    fail(s, LZPT_STATUS_SHORT_BLOCK);
                    return taken();
                }
                s.phase = Phase::Method;
                break;
            case Phase::Method: {
                if (p == end) {
                    return taken();
                }
                s.chunk_start = s.taken;
                const std::uint8_t method = next();
                if (method == LZPT_METHOD_STORED) {
                    s.header_seen = 0;
                    s.stored_length = 0;
                    s.phase = Phase::StoredHeader;
                } else if (method == LZPT_METHOD_LZ) {
                    s.made = 0;
                    s.window = LZPT_BLOCK_SIZE - s.capacity;
                    s.phase = Phase::LzFlags;
                } else {
                    s.method = method;
                    fail(s, LZPT_STATUS_UNKNOWN_METHOD);
                    return taken();
                }
                break;
            }
            case Phase::StoredHeader: {
                if (p == end) {
                    return taken();
                }
                const std::uint8_t byte = next();  // the first is never read
                if (s.header_seen == 1) {
                    s.stored_length = byte;
                } else if (s.header_seen == 2) {
                    s.stored_length |= std::int32_t{byte} << 8;
                }
                if (++s.header_seen < LZPT_STORED_HEADER_SIZE - 1) {
                    break;
                }
                const std::int32_t n = std::min(s.stored_length, s.capacity);
                // Data past the region copies nothing, and fails the block.
                if (n == 0 || static_cast<std::uint64_t>(n) > s.limit - s.chunk_start - LZPT_STORED_HEADER_SIZE) {
                    fail(s, LZPT_STATUS_BAD_DATA);
                    return taken();
                }
                s.stored_length = n;
                s.stored_left = n;
                s.phase = Phase::StoredData;
                break;
            }
            case Phase::StoredData: {
                const auto n = static_cast<std::int32_t>(std::min<std::ptrdiff_t>(s.stored_left, end - p));
                if (s.out != nullptr) {
                    std::memcpy(s.out + (LZPT_BLOCK_SIZE - s.capacity + (s.stored_length - s.stored_left)), p,
                                static_cast<std::size_t>(n));
                }
                p += n;
                s.taken += static_cast<std::uint64_t>(n);
                s.stored_left -= n;
                if (s.stored_left > 0) {
                    return taken();
                }
                chunk_ended(s, s.stored_length);
                break;
            }
            case Phase::LzFlags:
                if (hand_back(s, p, end)) {
                    return taken();
                }
                if (s.out == nullptr && whole_groups(s, p, end)) {
                    if (s.phase == Phase::Failed) {
                        return taken();
                    }
                    break;  // the chunk ended
                }
                if (s.taken >= LZPT_MAX_BLOCK_INPUT) {
                    fail(s, LZPT_STATUS_BAD_DATA);
                    return taken();
                }
                // A flag byte or an item is read only while 2 bytes are left.
                if (left(s) < 2) {
                    chunk_ended(s, s.made);
                    break;
                }
                if (p == end) {
                    return taken();
                }
                s.flags = next();
                s.bit = 0;
                s.phase = Phase::LzItem;
                break;
            case Phase::LzItem:
                if (s.bit == 8) {
                    s.phase = Phase::LzFlags;
                    break;
                }
                if (left(s) < 2) {
                    chunk_ended(s, s.made);
                    break;
                }
                if (p == end) {
                    return taken();
                }
                if ((s.flags & (1U << s.bit)) != 0) {
                    s.token = next();
                    s.phase = Phase::LzToken;
                    break;
                }
                if (s.made == s.capacity) {
                    fail(s, LZPT_STATUS_BAD_DATA);  // a literal with no room left
                    return taken();
                }
                if (s.out != nullptr) {
                    *made_at(s) = *p;
                }
                next();
                ++s.bit;
                ++s.made;
                break;
            case Phase::LzToken: {
                if (p == end) {
                    return taken();
                }
                const std::int32_t distance = ((s.token & 0x0F) << 8) | next();
                ++s.bit;
                s.phase = Phase::LzItem;
                if (distance == 0) {
                    chunk_ended(s, s.made);  // the end marker
                    break;
                }
                if (distance > s.made + s.window) {
                    fail(s, LZPT_STATUS_BAD_DATA);  // before the block's first byte
                    return taken();
                }
                if (s.made < s.capacity) {
                    const std::int32_t length = std::min(match_lengths[s.token >> 4], s.capacity - s.made);
                    if (s.out != nullptr) {
                        std::uint8_t* const w = made_at(s);
                        for (std::int32_t k = 0; k < length; ++k) {
                            w[k] = w[k - distance];
                        }
                    }
                    s.made += length;
                }
                break;
            }
            case Phase::Done:
            case Phase::Failed:
                return taken();
        }
    }
}

}  // namespace lzpt
