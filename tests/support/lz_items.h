// Builds LZ chunks item by item, packing the flag bytes: for tests and seed
// corpora that need LZ data of a known shape.
#ifndef LZPT_TEST_LZ_ITEMS_H
#define LZPT_TEST_LZ_ITEMS_H

#include "container_builder.h"

#include <cstdint>
#include <span>

namespace lzpt_test {

struct LzItem {
    bool match;
    std::uint8_t literal;      // when !match
    std::uint8_t length_code;  // when match: 0 to 15
    std::uint16_t distance;    // when match: 0 to 4095 (0 is the end marker)
};

constexpr LzItem lit(std::uint8_t byte) { return {false, byte, 0, 0}; }
constexpr LzItem match(std::uint8_t length_code, std::uint16_t distance) { return {true, 0, length_code, distance}; }

// F0, then the items in groups of eight behind their flag bytes. With
// `end_marker` an end marker (00 00) follows the items.
Bytes lz_chunk(std::span<const LzItem> items, bool end_marker = true);

// One LZ chunk restoring 65,536 copies of `byte`: a literal, then matches at distance 1.
Bytes lz_run_block(std::uint8_t byte);

}  // namespace lzpt_test

#endif
