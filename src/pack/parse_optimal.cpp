// Level 9: the cheapest path through the block in bits, over stored and LZ
// chunks. In an LZ chunk a literal costs LZ_LITERAL_BITS and a token
// LZ_MATCH_BITS whatever its length or distance, so the longest match at a
// position (from an exhaustive search of the window) gives every token that
// can start there: each token length up to it, at its distance. The chunk
// costs its method byte and the end marker; a stored chunk its 4-byte header
// and 8 bits a byte. The block's last chunk, if LZ, is closed by its end
// marker too, though the decoder would take it without: a reader of a stream
// finds where a block ends only where its chunks end, having no table of
// contents yet to tell it (a block ending with a token cut to the bytes left,
// or a literal and a byte never read, would be up to 3 bytes smaller).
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
#include <initializer_list>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace lzpt {

namespace {

constexpr std::int32_t N = LZPT_BLOCK_SIZE;
constexpr std::uint32_t INF = UINT32_MAX / 2;
constexpr std::uint32_t LZ_CHUNK_BITS = 8;  // the method byte
constexpr std::uint32_t STORED_CHUNK_BITS = 8 * STORED_HEADER_SIZE;

// OptimalWorkspace::step: the item's length, with TOKEN_BIT for a token; 0
// where the chunk starts.
constexpr std::uint8_t TOKEN_BIT = 0x80;
constexpr std::uint8_t LENGTH_MASK = 0x7F;
// OptimalWorkspace::closed: where the last chunk came from, and STORED_BEGAN
// where a stored chunk may have begun at the byte before.
constexpr std::uint8_t FROM_STORED = 0;
constexpr std::uint8_t FROM_LZ = 1;
constexpr std::uint8_t FROM_MASK = 1;
constexpr std::uint8_t STORED_BEGAN = 2;
// Then, in the same bytes, where each chunk of the path starts.
constexpr std::uint8_t CHUNK_LZ = 0x10;
constexpr std::uint8_t CHUNK_STORED = 0x20;
constexpr std::uint8_t CHUNK_MASK = 0x30;

// The last positions, with fewer than 4 bytes left, are not in the tree:
// their matches up to the block's end, found byte by byte.
void find_tail_matches(const std::uint8_t* block, OptimalWorkspace& ws) {
    for (std::int32_t i = MATCH_LAST_START + 1; i < N; ++i) {
        const std::int32_t left = N - i;
        ws.longest[i] = 0;
        for (std::int32_t d = 1; d <= std::min(i, LZ_MAX_DISTANCE); ++d) {
            if (block[i - d] == block[i] && match_length(block + i - d, block + i, left) == left) {
                ws.longest[i] = static_cast<std::uint8_t>(left);
                ws.distance[i] = static_cast<std::uint16_t>(d);
                break;
            }
        }
    }
}

#if defined(__SSE2__)
// The tokens of 3 to 16 bytes from position `i` (at most N - 19) at `match`
// bits, 4 lengths at a time, as the loop over match_lengths does them: a
// length up to `longest` takes the position it reaches when it is cheaper.
// Costs stay below 2^31, so signed comparisons order them.
inline void relax_short_tokens(OptimalWorkspace& ws, std::int32_t i, std::uint32_t match, std::int32_t longest) {
    static_assert(INF <= 0x7FFFFFFF);
    const __m128i bits = _mm_set1_epi32(static_cast<int>(match));
    const __m128i reach = _mm_set1_epi32(longest);
    const __m128i lengths[4] = {_mm_setr_epi32(3, 4, 5, 6), _mm_setr_epi32(7, 8, 9, 10), _mm_setr_epi32(11, 12, 13, 14),
                                _mm_setr_epi32(15, 16, 0x7F, 0x7F)};
    __m128i taken[4];
    std::uint32_t* const cost = ws.cost + i + LZ_MIN_MATCH;
    for (std::size_t k = 0; k < 4; ++k) {
        auto* const at = reinterpret_cast<__m128i*>(cost + 4 * k);
        const __m128i was = _mm_loadu_si128(at);
        taken[k] = _mm_andnot_si128(_mm_cmpgt_epi32(lengths[k], reach), _mm_cmplt_epi32(bits, was));
        _mm_storeu_si128(at, _mm_or_si128(_mm_and_si128(taken[k], bits), _mm_andnot_si128(taken[k], was)));
    }
    const __m128i steps = _mm_setr_epi8(static_cast<char>(TOKEN_BIT | 3), static_cast<char>(TOKEN_BIT | 4),
                                        static_cast<char>(TOKEN_BIT | 5), static_cast<char>(TOKEN_BIT | 6),
                                        static_cast<char>(TOKEN_BIT | 7), static_cast<char>(TOKEN_BIT | 8),
                                        static_cast<char>(TOKEN_BIT | 9), static_cast<char>(TOKEN_BIT | 10),
                                        static_cast<char>(TOKEN_BIT | 11), static_cast<char>(TOKEN_BIT | 12),
                                        static_cast<char>(TOKEN_BIT | 13), static_cast<char>(TOKEN_BIT | 14),
                                        static_cast<char>(TOKEN_BIT | 15), static_cast<char>(TOKEN_BIT | 16), 0, 0);
    const __m128i mask = _mm_packs_epi16(_mm_packs_epi32(taken[0], taken[1]), _mm_packs_epi32(taken[2], taken[3]));
    auto* const step = reinterpret_cast<__m128i*>(ws.step + i + LZ_MIN_MATCH);
    const __m128i was = _mm_loadu_si128(step);
    _mm_storeu_si128(step, _mm_or_si128(_mm_and_si128(mask, steps), _mm_andnot_si128(mask, was)));
}
#endif

// The items that may follow position `i` in an LZ chunk reached at `here`
// bits. `tail`: the position is within a token of the block's end.
template <bool tail>
inline void relax_items(OptimalWorkspace& ws, std::int32_t i, std::uint32_t here) {
    std::uint32_t* const cost = ws.cost;
    const std::uint32_t literal = here + LZ_LITERAL_BITS;
    if (literal < cost[i + 1]) {
        cost[i + 1] = literal;
        ws.step[i + 1] = 1;
    }
    const std::int32_t longest = ws.longest[i];
    const std::uint32_t match = here + LZ_MATCH_BITS;
#if defined(__SSE2__)
    if constexpr (!tail) {
        if (longest >= LZ_MIN_MATCH) {
            relax_short_tokens(ws, i, match, longest);
        }
        for (const std::int32_t length : {32, 64}) {
            if (length <= longest && match < cost[i + length]) {
                cost[i + length] = match;
                ws.step[i + length] = static_cast<std::uint8_t>(TOKEN_BIT | length);
            }
        }
        return;
    }
#endif
    for (const std::int32_t length : match_lengths) {  // ascending
        if (length > longest) {
            break;
        }
        if (match < cost[i + length]) {
            cost[i + length] = match;
            ws.step[i + length] = static_cast<std::uint8_t>(TOKEN_BIT | length);
        }
    }
}

// The closed and stored states carried from one position to the next.
struct Carried {
    std::uint32_t stored;  // inside a stored chunk
    std::uint8_t began;    // STORED_BEGAN when that chunk began at the byte before
};

// One position of the forward pass, 1 to N - 1.
template <bool tail>
inline void visit(OptimalWorkspace& ws, std::int32_t i, Carried& c) {
    // The closed state: the last chunk stored, or LZ and closed by its end
    // marker.
    const std::uint32_t lz = ws.cost[i];
    const std::uint32_t lz_closed = lz + LZ_MATCH_BITS;
    std::uint32_t here = lz;
    std::uint32_t closed = lz_closed;
    if (lz_closed < c.stored) [[likely]] {
        ws.closed[i] = static_cast<std::uint8_t>(c.began | FROM_LZ);
    } else {
        closed = c.stored;
        ws.closed[i] = static_cast<std::uint8_t>(c.began | FROM_STORED);
        // An LZ chunk may start here; that pays off only after a stored one.
        if (c.stored + LZ_CHUNK_BITS < lz) {
            here = c.stored + LZ_CHUNK_BITS;
            ws.cost[i] = here;
            ws.step[i] = 0;
        }
    }
    const std::uint32_t go_on = c.stored + 8;
    const std::uint32_t begin = closed + STORED_CHUNK_BITS + 8;
    c.stored = std::min(go_on, begin);
    c.began = begin < go_on ? STORED_BEGAN : 0;
    relax_items<tail>(ws, i, here);
}

// The forward pass. Returns whether the cheapest path of the whole block ends
// inside an LZ chunk.
bool find_costs(OptimalWorkspace& ws) {
    std::uint32_t* const cost = ws.cost;
    std::fill(cost, cost + N + 1, INF);
    // Position 0: every chunk closed, at no cost; an LZ chunk starts, or a
    // stored one.
    ws.closed[0] = 0;
    cost[0] = LZ_CHUNK_BITS;
    ws.step[0] = 0;
    relax_items<false>(ws, 0, cost[0]);
    Carried c{STORED_CHUNK_BITS + 8, STORED_BEGAN};
    constexpr std::int32_t TAIL = N - LZ_MAX_MATCH;
    for (std::int32_t i = 1; i < TAIL; ++i) {
        visit<false>(ws, i, c);
    }
    for (std::int32_t i = TAIL; i < N; ++i) {
        visit<true>(ws, i, c);
    }
    // The block's last LZ chunk is closed by its end marker too, so that a
    // reader of a stream, which has no table to tell it, finds where the
    // block ends: where its last chunk does.
    ws.closed[N] = static_cast<std::uint8_t>(c.began | FROM_STORED);
    if (cost[N] + LZ_MATCH_BITS <= c.stored) {
        return true;
    }
    // A stored chunk cannot hold the whole block: when the cheapest path is
    // one from position 0, the LZ chunk after a stored one of 65,535 bytes
    // is the next best, or close to it.
    std::int32_t first = N;
    while ((ws.closed[first] & STORED_BEGAN) == 0) {
        --first;
    }
    return first == 1;
}

// The backward pass: marks where each chunk of the path starts, and leaves at
// each item's position in an LZ chunk its step (in `longest`, no longer
// needed). Returns the bytes the path takes.
std::size_t read_path(OptimalWorkspace& ws, bool ends_in_lz) {
    std::uint8_t* const item = ws.longest;
    enum class State { Closed, Stored, Lz } state = ends_in_lz ? State::Lz : State::Closed;
    std::size_t size = 0;
    // The LZ chunk being read: its items and their bytes, the end marker or
    // the byte after a final literal included.
    std::size_t items = ends_in_lz ? 1 : 0;  // the end marker
    std::size_t bytes = ends_in_lz ? 2 : 0;
    std::int32_t i = N;
    std::int32_t stored_end = 0;
    while (i > 0) {
        if (state == State::Lz) {
            const std::uint8_t step = ws.step[i];
            if (step == 0) {
                ws.closed[i] |= CHUNK_LZ;
                size += 1 + bytes + (items + 7) / 8;
                state = State::Closed;
                continue;
            }
            i -= step & LENGTH_MASK;
            item[i] = step;
            ++items;
            bytes += (step & TOKEN_BIT) != 0 ? 2 : 1;
        } else if (state == State::Closed) {
            if ((ws.closed[i] & FROM_MASK) == FROM_STORED) {
                state = State::Stored;
                stored_end = i;
            } else {
                state = State::Lz;
                items = 1;  // the end marker
                bytes = 2;
            }
        } else {
            if ((ws.closed[i] & STORED_BEGAN) != 0) {
                ws.closed[i - 1] |= CHUNK_STORED;
                size += STORED_HEADER_SIZE + static_cast<std::size_t>(stored_end - (i - 1));
                state = State::Closed;
            }
            --i;
        }
    }
    if (state == State::Lz) {
        ws.closed[0] |= CHUNK_LZ;
        size += 1 + bytes + (items + 7) / 8;
    }
    return size;
}

// Writes the marked path into `out`; returns the bytes written.
std::size_t write_path(const std::uint8_t* block, const OptimalWorkspace& ws, std::uint8_t* out) {
    std::uint8_t* const start = out;
    const std::uint8_t* const item = ws.longest;
    for (std::int32_t i = 0; i < N;) {
        if ((ws.closed[i] & CHUNK_MASK) == CHUNK_STORED) {
            std::int32_t end = i + 1;
            while (end < N && (ws.closed[end] & CHUNK_MASK) == 0) {
                ++end;
            }
            out += write_stored_chunk(block + i, static_cast<std::size_t>(end - i), out);
            i = end;
            continue;
        }
        LzWriter w;
        lz_begin(w, out);
        do {
            const std::uint8_t step = item[i];
            if ((step & TOKEN_BIT) == 0) {
                lz_literal(w, block[i]);
            } else {
                lz_match(w, step & LENGTH_MASK, ws.distance[i]);
            }
            i += step & LENGTH_MASK;
        } while (i < N && (ws.closed[i] & CHUNK_MASK) == 0);
        lz_end(w);
        out = w.out;
    }
    return static_cast<std::size_t>(out - start);
}

}  // namespace

std::size_t parse_optimal(const std::uint8_t* block, OptimalWorkspace& ws, std::uint8_t* out) {
    tree_reset(ws.finder);
    for (std::int32_t i = 0; i <= MATCH_LAST_START; ++i) {
        const Match m = tree_insert(ws.finder, block, i);
        ws.longest[i] = static_cast<std::uint8_t>(m.length);
        ws.distance[i] = static_cast<std::uint16_t>(m.distance);
    }
    find_tail_matches(block, ws);

    const std::size_t size = read_path(ws, find_costs(ws));
    if (size >= PACKED_BLOCK_BOUND) {
        return 0;
    }
    return write_path(block, ws, out);
}

}  // namespace lzpt
