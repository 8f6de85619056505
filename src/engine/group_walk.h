// The block-end scan's step over whole groups of an LZ chunk (block_scan.cpp
// calls it): where neither end of the input or of the output is near and
// every match reaches into the window, all that tells where a group ends and
// what it makes is its flag byte, the length codes of its match tokens and
// whether one of them has distance 0. A table for each flag byte (the group's
// size, where its tokens lie, its literal count) steps a whole group at once,
// with SSSE3 gathering the tokens' bytes where the processor has it.
#ifndef LZPT_ENGINE_GROUP_WALK_H
#define LZPT_ENGINE_GROUP_WALK_H

#include <cstddef>
#include <cstdint>

namespace lzpt {

// Bytes of a group at its largest: a flag byte and eight match tokens.
inline constexpr std::ptrdiff_t WALK_GROUP = 17;

// Steps the groups from `p` while a whole group at its largest lies before
// `bound`, what the group makes keeps `*made` within `made_limit` (so that
// every item of it has room), and the group has no match token of distance
// 0 (the decoder's end marker, left to the caller's exact step). Each group
// stepped adds what it makes to `*made`. Returns the bytes
// stepped, always a whole number of groups. The caller makes sure that every
// distance lies in the window (4,095 bytes or more made before `p`), and
// that 8 items with 2 bytes after them are read whole (the bound is 2 bytes
// before the region's end).
std::size_t walk_groups(const std::uint8_t* p, const std::uint8_t* bound, std::int32_t* made, std::int32_t made_limit);

// The same steps with the table alone, one token at a time (what
// walk_groups runs without SSSE3; the benchmark sets the two side by side).
std::size_t walk_groups_scalar(const std::uint8_t* p, const std::uint8_t* bound, std::int32_t* made,
                               std::int32_t made_limit);

}  // namespace lzpt

#endif
