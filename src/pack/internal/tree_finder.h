// Exhaustive match search: the longest match of every position in the window.
#ifndef LZPT_TREE_FINDER_H
#define LZPT_TREE_FINDER_H

#include "lz_writer.h"
#include "match.h"

#include <algorithm>
#include <cstdint>
#include <iterator>

namespace lzpt {

inline constexpr int TREE_HASH_BITS = 14;

// A binary search tree per 3-byte hash of the positions in the window,
// ordered by the bytes that start there (up to LZ_MAX_MATCH). Inserting a
// position walks down to where it belongs, past the positions that sort next
// to it, and so past its longest match. Each new position becomes the root,
// so every node is newer than all below it: a node beyond the window ends the
// walk, and nothing in the window hangs below it.
struct TreeFinder {
    std::int32_t root[1 << TREE_HASH_BITS];
    std::int32_t child[2 * (LZ_MAX_DISTANCE + 1)];  // smaller, larger; by position modulo the window
};

inline void tree_reset(TreeFinder& f) { std::fill(std::begin(f.root), std::end(f.root), NO_POSITION); }

// Inserts position `i` (positions go in one after another from 0) and returns
// its longest match in the window, at most LZ_MAX_MATCH bytes.
inline Match tree_insert(TreeFinder& f, const std::uint8_t* block, std::int32_t i) {
    Match best{0, 0};
    if (i > MATCH_LAST_START) {
        return best;
    }
    const std::uint8_t* const here = block + i;
    const std::uint32_t h = hash_bytes<3, TREE_HASH_BITS>(load32(here));
    std::int32_t node = f.root[h];
    f.root[h] = i;
    // Where the next smaller node goes.
    std::int32_t* smaller = &f.child[static_cast<std::size_t>(2 * (i & LZ_MAX_DISTANCE))];
    std::int32_t* larger = smaller + 1;
    std::int32_t smaller_length = 0;  // bytes the smaller side is known to share with `here`
    std::int32_t larger_length = 0;
    const std::int32_t max = std::min(LZ_MAX_MATCH, LZPT_BLOCK_SIZE - i);
    std::int32_t best_length = LZ_MIN_MATCH - 1;
    for (;;) {
        if (i - node > LZ_MAX_DISTANCE) {
            *smaller = NO_POSITION;
            *larger = NO_POSITION;
            break;
        }
        std::int32_t* const pair = &f.child[static_cast<std::size_t>(2 * (node & LZ_MAX_DISTANCE))];
        const std::uint8_t* const there = block + node;
        std::int32_t length = std::min(smaller_length, larger_length);
        length += match_length(there + length, here + length, max - length);
        if (length > best_length) {
            best_length = length;
            best.distance = i - node;
        }
        if (length == max) {
            // `node` says nothing `i` does not: `i` takes its place.
            *smaller = pair[0];
            *larger = pair[1];
            break;
        }
        if (there[length] < here[length]) {
            *smaller = node;
            smaller = &pair[1];
            node = *smaller;
            smaller_length = length;
        } else {
            *larger = node;
            larger = &pair[0];
            node = *larger;
            larger_length = length;
        }
    }
    if (best.distance != 0) {
        best.length = best_length;
    }
    return best;
}

}  // namespace lzpt

#endif
