// The smallest encoding of a block, from the decoder's rules alone:
//
// - a block is chunks end to end; a stored chunk costs 4 bytes and its data
//   (1 to 65,535 bytes, so a stored chunk never spans a whole block); an LZ
//   chunk costs its method byte, a flag byte for every 8 items, 1 byte a
//   literal and 2 a match token;
// - an LZ chunk that another chunk follows ends with the end marker, an item
//   of its own; the block's last chunk may end without it: after a final
//   match token, or after a final literal and one more byte, as the decoder
//   reads an item only while 2 bytes are left;
// - a match reaches back up to 4,095 bytes into any earlier chunk of the
//   block; its length is a token length (3 to 16, 32, 64), except a token
//   that meets the block's end, which is cut to the room left and so covers
//   any 1 to 64 bytes that repeat up to the end;
// - with `marked`, every LZ chunk ends with the end marker, the block's last
//   too, and no token is cut: a block then ends where its chunks end, which
//   is how a reader of a stream finds it, and how lzpt writes every block.
//
// A token's cost does not depend on its distance, so the longest match at a
// position (found by an exhaustive search of the window) gives every token
// that can start there: each token length up to it, at its distance. The
// programme's states at a position are: every chunk closed; inside a stored
// chunk; inside an LZ chunk with its items so far at each count modulo 8
// (the next item opens a group, and pays its flag byte, at 0).
#include "format_limit.h"

#include "lzpt.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

constexpr std::int32_t N = LZPT_BLOCK_SIZE;
constexpr std::int32_t WINDOW = 4095;
constexpr std::int32_t MAX_MATCH = 64;
constexpr std::int32_t MAX_STORED = 0xFFFF;
constexpr int HASH_BITS = 16;
constexpr std::uint32_t INF = UINT32_MAX / 2;

constexpr std::int32_t TOKEN_LENGTHS[16] = {3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 32, 64};

// Back pointers of an LZ state: the bytes the last item covers, with
// TOKEN_BIT for a match token; 0 when the chunk starts here.
constexpr std::uint8_t TOKEN_BIT = 0x80;
// Of a closed state: where the last chunk came from.
constexpr std::uint8_t FROM_STORED_AT_START = 0;  // one stored chunk from the block's start
constexpr std::uint8_t FROM_STORED = 1;
constexpr std::uint8_t FROM_LZ = 2;  // + the item count modulo 8 before the end marker

}  // namespace

struct LimitWorkspace {
    std::int32_t head[1 << HASH_BITS];
    std::int32_t prev[N];
    std::uint8_t longest[N];  // longest match at a position, up to the block's end; 0 for none
    std::uint16_t distance[N];
    std::uint32_t lz_cost[N + 1][8];
    std::uint8_t lz_from[N + 1][8];
    std::uint32_t stored_cost[N + 1];  // inside a stored chunk that started after position 0
    std::uint8_t stored_began[N + 1];  // that chunk's first byte is the one before
    std::uint32_t closed_cost[N + 1];
    std::uint8_t closed_from[N + 1];
};

void LimitWorkspaceFree::operator()(LimitWorkspace* ws) const { delete ws; }

LimitWorkspacePtr limit_workspace_new() { return LimitWorkspacePtr(new LimitWorkspace); }

namespace {

std::int32_t common_length(const std::uint8_t* a, const std::uint8_t* b, std::int32_t max) {
    std::int32_t n = 0;
    while (n < max && a[n] == b[n]) {
        ++n;
    }
    return n;
}

std::uint32_t hash3(const std::uint8_t* p) {
    const std::uint32_t v = std::uint32_t{p[0]} | (std::uint32_t{p[1]} << 8) | (std::uint32_t{p[2]} << 16);
    return (v * 2654435761U) >> (32 - HASH_BITS);
}

// The longest match of every position: hash chains of every earlier position
// whose first 3 bytes hash alike, searched to the window's end, or until a
// match reaches the most a token can cover. The last two positions, with
// fewer than 3 bytes left, are matched byte by byte.
void find_matches(LimitWorkspace& ws, const std::uint8_t* block) {
    std::fill(std::begin(ws.head), std::end(ws.head), -1);
    for (std::int32_t i = 0; i < N; ++i) {
        const std::int32_t max = std::min(MAX_MATCH, N - i);
        std::int32_t best = 0;
        std::int32_t best_distance = 0;
        if (i > 0 && ws.longest[i - 1] > 1) {
            // The previous position's match, one byte on, to start from.
            const std::int32_t d = ws.distance[i - 1];
            best = common_length(block + i - d, block + i, max);
            best_distance = d;
        }
        if (max >= 3) {
            const std::uint32_t h = hash3(block + i);
            for (std::int32_t c = ws.head[h]; c >= 0 && i - c <= WINDOW && best < max; c = ws.prev[c]) {
                if (block[c + best] != block[i + best]) {
                    continue;
                }
                const std::int32_t length = common_length(block + c, block + i, max);
                if (length > best) {
                    best = length;
                    best_distance = i - c;
                }
            }
            ws.prev[i] = ws.head[h];
            ws.head[h] = i;
            if (best < 3) {
                best = 0;
            }
        } else if (best < max) {
            best = 0;
            for (std::int32_t d = 1; d <= std::min(i, WINDOW); ++d) {
                if (std::memcmp(block + i - d, block + i, static_cast<std::size_t>(max)) == 0) {
                    best = max;
                    best_distance = d;
                    break;
                }
            }
        }
        ws.longest[i] = static_cast<std::uint8_t>(best);
        ws.distance[i] = static_cast<std::uint16_t>(best_distance);
    }
}

void relax_lz(LimitWorkspace& ws, std::int32_t to, int items, std::uint32_t cost, std::uint8_t from) {
    if (cost < ws.lz_cost[to][items]) {
        ws.lz_cost[to][items] = cost;
        ws.lz_from[to][items] = from;
    }
}

// `marked`: every LZ chunk, the block's last too, closed by its end marker,
// as a reader of a stream needs it to find where the block ends.
void run_programme(LimitWorkspace& ws, bool marked) {
    for (auto& row : ws.lz_cost) {
        std::fill(std::begin(row), std::end(row), INF);
    }
    std::fill(std::begin(ws.stored_cost), std::end(ws.stored_cost), INF);
    ws.closed_cost[0] = 0;
    for (std::int32_t i = 0; i <= N; ++i) {
        if (i > 0) {
            std::uint32_t best = INF;
            std::uint8_t from = FROM_STORED_AT_START;
            if (i <= MAX_STORED) {
                best = 4 + static_cast<std::uint32_t>(i);
            }
            if (ws.stored_cost[i] < best) {
                best = ws.stored_cost[i];
                from = FROM_STORED;
            }
            // At the block's end the last LZ chunk needs no end marker: closing
            // one there is never smaller.
            for (int g = 0; g < 8 && (i < N || marked); ++g) {
                const std::uint32_t c = ws.lz_cost[i][g] + 2 + (g == 0 ? 1 : 0);
                if (c < best) {
                    best = c;
                    from = static_cast<std::uint8_t>(FROM_LZ + g);
                }
            }
            ws.closed_cost[i] = best;
            ws.closed_from[i] = from;
        }
        if (i == N) {
            break;
        }
        const std::uint32_t closed = ws.closed_cost[i];
        relax_lz(ws, i, 0, closed + 1, 0);
        if (i > 0) {
            const std::uint32_t go_on = ws.stored_cost[i] + 1;
            const std::uint32_t begin = closed + 5;
            ws.stored_cost[i + 1] = std::min(go_on, begin);
            ws.stored_began[i + 1] = begin < go_on ? 1 : 0;
        }
        const std::int32_t longest = ws.longest[i];
        for (int g = 0; g < 8; ++g) {
            const std::uint32_t c = ws.lz_cost[i][g];
            if (c >= INF) {
                continue;
            }
            const std::uint32_t flag = g == 0 ? 1 : 0;
            const int next = (g + 1) & 7;
            // A literal last in the block needs one byte after it.
            relax_lz(ws, i + 1, next, c + flag + 1 + (i + 1 == N && !marked ? 1 : 0), 1);
            for (const std::int32_t length : TOKEN_LENGTHS) {
                if (length > longest) {
                    break;
                }
                relax_lz(ws, i + length, next, c + flag + 2, static_cast<std::uint8_t>(TOKEN_BIT | length));
            }
            if (longest > 0 && longest == N - i && !marked) {
                // A token cut at the block's end.
                relax_lz(ws, N, next, c + flag + 2, static_cast<std::uint8_t>(TOKEN_BIT | longest));
            }
        }
    }
}

enum class Op : std::uint8_t { Literal, Token, LzBegin, LzEnd, Stored };

struct Step {
    Op op;
    std::int32_t at;
    std::int32_t length;
};

// The path back from the block's end, in block order.
std::vector<Step> read_path(const LimitWorkspace& ws, bool marked, std::uint32_t* cost) {
    enum class State { Closed, Stored, Lz } state = State::Closed;
    int items = 0;
    *cost = ws.closed_cost[N];
    for (int g = 0; g < 8 && !marked; ++g) {
        if (ws.lz_cost[N][g] < *cost) {
            *cost = ws.lz_cost[N][g];
            state = State::Lz;
            items = g;
        }
    }
    std::vector<Step> path;
    std::int32_t i = N;
    std::int32_t stored_end = 0;
    while (i > 0) {
        if (state == State::Lz) {
            const std::uint8_t from = ws.lz_from[i][items];
            if (from == 0) {
                path.push_back({Op::LzBegin, i, 0});
                state = State::Closed;
                continue;
            }
            const std::int32_t length = from & ~TOKEN_BIT;
            i -= length;
            path.push_back({(from & TOKEN_BIT) != 0 ? Op::Token : Op::Literal, i, length});
            items = (items + 7) & 7;
        } else if (state == State::Closed) {
            const std::uint8_t from = ws.closed_from[i];
            if (from == FROM_STORED_AT_START) {
                path.push_back({Op::Stored, 0, i});
                i = 0;
            } else if (from == FROM_STORED) {
                state = State::Stored;
                stored_end = i;
            } else {
                path.push_back({Op::LzEnd, i, 0});
                state = State::Lz;
                items = from - FROM_LZ;
            }
        } else {
            if (ws.stored_began[i] != 0) {
                path.push_back({Op::Stored, i - 1, stored_end - (i - 1)});
                state = State::Closed;
            }
            --i;
        }
    }
    if (state == State::Lz) {
        path.push_back({Op::LzBegin, 0, 0});  // the first chunk starts at 0 with no item yet
    }
    std::reverse(path.begin(), path.end());
    return path;
}

unsigned token_code(std::int32_t length) {
    for (unsigned code = 0; code < 16; ++code) {
        if (TOKEN_LENGTHS[code] >= length) {
            return code;  // the exact length, or the shortest longer one, cut at the block's end
        }
    }
    return 15;
}

}  // namespace

LimitStats limit_encode_block(LimitWorkspace& ws, const std::uint8_t* block, std::uint8_t* out, bool marked) {
    find_matches(ws, block);
    run_programme(ws, marked);
    std::uint32_t cost = 0;
    const std::vector<Step> path = read_path(ws, marked, &cost);

    LimitStats stats{0, 0, 0, 0};
    std::uint8_t* w = out;
    std::uint8_t* flags = nullptr;
    unsigned bit = 8;
    const auto item = [&](bool token) {
        if (bit == 8) {
            flags = w++;
            *flags = 0;
            bit = 0;
        }
        if (token) {
            *flags = static_cast<std::uint8_t>(*flags | (1U << bit));
        }
        ++bit;
    };
    bool last_literal = false;
    for (const Step& s : path) {
        last_literal = false;
        switch (s.op) {
            case Op::Stored:
                *w++ = LZPT_METHOD_STORED;
                *w++ = 0;
                *w++ = static_cast<std::uint8_t>(s.length & 0xFF);
                *w++ = static_cast<std::uint8_t>(s.length >> 8);
                std::memcpy(w, block + s.at, static_cast<std::size_t>(s.length));
                w += s.length;
                ++stats.stored_chunks;
                stats.stored_bytes += static_cast<std::uint32_t>(s.length);
                break;
            case Op::LzBegin:
                *w++ = LZPT_METHOD_LZ;
                bit = 8;
                ++stats.lz_chunks;
                break;
            case Op::Literal:
                item(false);
                *w++ = block[s.at];
                last_literal = true;
                break;
            case Op::Token: {
                item(true);
                const unsigned d = ws.distance[s.at];
                *w++ = static_cast<std::uint8_t>((token_code(s.length) << 4) | (d >> 8));
                *w++ = static_cast<std::uint8_t>(d & 0xFF);
                break;
            }
            case Op::LzEnd:
                item(true);
                *w++ = 0;
                *w++ = 0;
                break;
        }
    }
    if (last_literal) {
        *w++ = 0;  // never read: the decoder reads a literal only with a byte after it
    }
    stats.size = static_cast<std::size_t>(w - out);
    if (stats.size != cost) {
        stats.size = 0;  // the path does not add up to its cost: a fault here
    }
    return stats;
}
