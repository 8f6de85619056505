// Level 9: the cheapest path through the block in bits, over stored and LZ
// chunks. In an LZ chunk a literal costs LZ_LITERAL_BITS and a token
// LZ_MATCH_BITS whatever its length or distance, so the longest match at a
// position (from an exhaustive search of the window) gives every token that
// can start there: each token length up to it, at its distance. The chunk
// costs its method byte and, unless it is the block's last, the end marker;
// a stored chunk its 4-byte header and 8 bits a byte. The block's last chunk,
// if LZ, needs no end marker: it may end with a token, which may be cut to
// the bytes left (any 1 to 64 that repeat up to the end), or with a literal
// and one byte after it (the decoder reads a literal only with 2 bytes left).
//
// A forward pass finds the cheapest cost to reach every position in three
// states (every chunk closed, inside a stored chunk, inside an LZ chunk);
// only the LZ state needs a table, as its items reach ahead. A backward pass
// reads off the path. A flag byte is counted as 1 bit an item, so an LZ
// chunk's last flag byte may cost up to 7 bits more than the path was charged:
// the written path is within a byte an LZ chunk of the smallest encoding.
#include "lz_writer.h"
#include "lzpt_format.h"
#include "parsers.h"
#include "stored_writer.h"
#include "tree_finder.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr std::int32_t N = LZPT_BLOCK_SIZE;
constexpr std::uint32_t INF = UINT32_MAX / 2;
constexpr std::uint32_t LZ_CHUNK_BITS = 8;  // the method byte
constexpr std::uint32_t STORED_CHUNK_BITS = 8 * STORED_HEADER_SIZE;
constexpr std::uint32_t PAD_BITS = 8;  // the byte after a final literal

// OptimalWorkspace::step: the item's length, with TOKEN_BIT for a token (a
// token cut at the block's end may cover 1 or 2 bytes); 0 where the chunk
// starts.
constexpr std::uint8_t TOKEN_BIT = 0x80;
constexpr std::uint8_t LENGTH_MASK = 0x7F;
// OptimalWorkspace::closed: where the last chunk came from, and STORED_BEGAN
// where a stored chunk may have begun at the byte before.
constexpr std::uint8_t FROM_STORED_AT_START = 0;  // one stored chunk from the block's start
constexpr std::uint8_t FROM_STORED = 1;
constexpr std::uint8_t FROM_LZ = 2;
constexpr std::uint8_t FROM_MASK = 3;
constexpr std::uint8_t STORED_BEGAN = 4;
// Then, in the same bytes, where each chunk of the path starts.
constexpr std::uint8_t CHUNK_LZ = 0x10;
constexpr std::uint8_t CHUNK_STORED = 0x20;
constexpr std::uint8_t CHUNK_MASK = 0x30;

// The last positions, with fewer than 4 bytes left, are not in the tree:
// their matches up to the block's end, found byte by byte.
void find_tail_matches(const std::uint8_t* block, OptimalWorkspace& ws) {
    for (std::int32_t i = MATCH_LAST_START + 1; i < N; ++i) {
        const auto left = static_cast<std::size_t>(N - i);
        ws.longest[i] = 0;
        for (std::int32_t d = 1; d <= std::min(i, LZ_MAX_DISTANCE); ++d) {
            if (std::memcmp(block + i - d, block + i, left) == 0) {
                ws.longest[i] = static_cast<std::uint8_t>(left);
                ws.distance[i] = static_cast<std::uint16_t>(d);
                break;
            }
        }
    }
}

// The forward pass. Returns the cheapest cost of the whole block, and whether
// its path ends inside an LZ chunk.
std::uint32_t find_costs(OptimalWorkspace& ws, bool* ends_in_lz) {
    std::uint32_t* const cost = ws.cost;
    std::fill(cost, cost + N + 1, INF);
    std::uint32_t closed = 0;  // at position 0
    std::uint32_t stored = INF;
    ws.closed[0] = 0;
    ws.closed[1] = 0;
    for (std::int32_t i = 0; i <= N; ++i) {
        if (i > 0) {
            std::uint8_t from = FROM_STORED_AT_START;
            closed = i <= static_cast<std::int32_t>(STORED_MAX) ? STORED_CHUNK_BITS + 8 * static_cast<std::uint32_t>(i)
                                                                : INF;
            if (stored < closed) {
                closed = stored;
                from = FROM_STORED;
            }
            // At the block's end the last LZ chunk needs no end marker.
            if (i < N && cost[i] + LZ_MATCH_BITS < closed) {
                closed = cost[i] + LZ_MATCH_BITS;
                from = FROM_LZ;
            }
            ws.closed[i] = static_cast<std::uint8_t>((ws.closed[i] & STORED_BEGAN) | from);
        }
        if (i == N) {
            break;
        }
        if (closed + LZ_CHUNK_BITS < cost[i]) {
            cost[i] = closed + LZ_CHUNK_BITS;
            ws.step[i] = 0;
        }
        if (i > 0) {
            // A stored chunk begun at position 0 is the case above.
            const std::uint32_t go_on = stored + 8;
            const std::uint32_t begin = closed + STORED_CHUNK_BITS + 8;
            stored = std::min(go_on, begin);
            ws.closed[i + 1] = begin < go_on ? STORED_BEGAN : 0;
        }
        const std::uint32_t here = cost[i];
        const std::uint32_t literal = here + LZ_LITERAL_BITS + (i + 1 == N ? PAD_BITS : 0);
        if (literal < cost[i + 1]) {
            cost[i + 1] = literal;
            ws.step[i + 1] = 1;
        }
        const std::int32_t longest = ws.longest[i];
        const std::uint32_t match = here + LZ_MATCH_BITS;
        for (const std::int32_t length : lzpt_match_lengths) {  // ascending
            if (length > longest) {
                break;
            }
            if (match < cost[i + length]) {
                cost[i + length] = match;
                ws.step[i + length] = static_cast<std::uint8_t>(TOKEN_BIT | length);
            }
        }
        if (longest > 0 && longest == N - i && match < cost[N]) {
            cost[N] = match;  // a token cut at the block's end
            ws.step[N] = static_cast<std::uint8_t>(TOKEN_BIT | longest);
        }
    }
    *ends_in_lz = cost[N] <= closed;
    return std::min(cost[N], closed);
}

// The backward pass: marks where each chunk of the path starts, and leaves at
// each item's position in an LZ chunk its step (in `longest`, no longer
// needed).
void read_path(OptimalWorkspace& ws, bool ends_in_lz) {
    std::uint8_t* const item = ws.longest;
    enum class State { Closed, Stored, Lz } state = ends_in_lz ? State::Lz : State::Closed;
    std::int32_t i = N;
    while (i > 0) {
        if (state == State::Lz) {
            const std::uint8_t step = ws.step[i];
            if (step == 0) {
                ws.closed[i] |= CHUNK_LZ;
                state = State::Closed;
                continue;
            }
            i -= step & LENGTH_MASK;
            item[i] = step;
        } else if (state == State::Closed) {
            const unsigned from = ws.closed[i] & FROM_MASK;
            if (from == FROM_STORED_AT_START) {
                ws.closed[0] |= CHUNK_STORED;
                i = 0;
            } else {
                state = from == FROM_STORED ? State::Stored : State::Lz;
            }
        } else {
            if ((ws.closed[i] & STORED_BEGAN) != 0) {
                ws.closed[i - 1] |= CHUNK_STORED;
                state = State::Closed;
            }
            --i;
        }
    }
    if (state == State::Lz) {
        ws.closed[0] |= CHUNK_LZ;
    }
}

// The token length whose code says `length` bytes, or more at the block's end.
std::int32_t token_for(std::int32_t length) {
    return lz_token_length(length) ? length : length < LZ_MIN_MATCH ? LZ_MIN_MATCH : length < 32 ? 32 : 64;
}

// The bytes the marked path takes, or writes it into `out` when not null.
std::size_t write_path(const std::uint8_t* block, const OptimalWorkspace& ws, std::uint8_t* out) {
    std::size_t size = 0;
    const std::uint8_t* const item = ws.longest;
    for (std::int32_t i = 0; i < N;) {
        std::int32_t end = i + 1;
        if ((ws.closed[i] & CHUNK_MASK) == CHUNK_STORED) {
            while (end < N && (ws.closed[end] & CHUNK_MASK) == 0) {
                ++end;
            }
            const auto length = static_cast<std::size_t>(end - i);
            if (out != nullptr) {
                write_stored_chunk(block + i, length, out + size);
            }
            size += STORED_HEADER_SIZE + length;
            i = end;
            continue;
        }
        LzWriter w{};
        std::size_t items = 0;
        std::size_t bytes = 1;
        if (out != nullptr) {
            lz_begin(w, out + size);
        }
        bool literal = false;
        do {
            const std::uint8_t step = item[i];
            const std::int32_t length = step & LENGTH_MASK;
            literal = (step & TOKEN_BIT) == 0;
            bytes += literal ? 1 : 2;
            ++items;
            if (out != nullptr) {
                if (literal) {
                    lz_literal(w, block[i]);
                } else {
                    lz_match(w, token_for(length), ws.distance[i]);
                }
            }
            i += length;
        } while (i < N && (ws.closed[i] & CHUNK_MASK) == 0);
        if (i < N) {
            ++items;  // the end marker
            bytes += 2;
            if (out != nullptr) {
                lz_end(w);
            }
        } else if (literal) {
            bytes += 1;  // never read
            if (out != nullptr) {
                *w.out++ = 0;
            }
        }
        size += bytes + (items + 7) / 8;
    }
    return size;
}

}  // namespace

std::size_t lzpt_parse_optimal(const std::uint8_t* block, OptimalWorkspace& ws, std::uint8_t* out) {
    tree_reset(ws.finder);
    for (std::int32_t i = 0; i <= MATCH_LAST_START; ++i) {
        const Match m = tree_insert(ws.finder, block, i);
        ws.longest[i] = static_cast<std::uint8_t>(m.length);
        ws.distance[i] = static_cast<std::uint16_t>(m.distance);
    }
    find_tail_matches(block, ws);

    bool ends_in_lz = false;
    find_costs(ws, &ends_in_lz);
    read_path(ws, ends_in_lz);
    const std::size_t size = write_path(block, ws, nullptr);
    if (size >= LZPT_PACKED_BLOCK_BOUND) {
        return 0;
    }
    write_path(block, ws, out);
    return size;
}
