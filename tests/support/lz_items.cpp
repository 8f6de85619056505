/*
 * Turns a list of literals and matches into the bytes of one LZ chunk. Each group's flag byte is
 * reserved first and filled in as its items are appended.
 */
#include "lz_items.h"

#include <stdexcept>
#include <vector>

namespace lzpt_test {

Bytes lz_chunk(std::span<const LzItem> items, bool end_marker) {
    std::vector<LzItem> all(items.begin(), items.end());
    // The marker is an ordinary item with its own flag bit, so after exactly eight items it opens
    // a second group.
    if (end_marker) {
        all.push_back(match(0, 0));
    }
    Bytes out = {0xF0};
    for (std::size_t group = 0; group < all.size(); group += 8) {
        // An index stays valid when push_back reallocates, unlike a reference.
        const std::size_t flag_at = out.size();
        out.push_back(0);
        for (std::size_t i = group; i < all.size() && i < group + 8; ++i) {
            const LzItem& item = all[i];
            if (!item.match) {
                out.push_back(item.literal);
                continue;
            }
            if (item.length_code > 15 || item.distance > 0x0FFF) {
                throw std::invalid_argument("a match token has a 4-bit length code and a 12-bit distance");
            }
            out[flag_at] = static_cast<std::uint8_t>(out[flag_at] | (1U << (i - group)));
            // Length code 15 with distance 0x123 becomes F1 23.
            out.push_back(static_cast<std::uint8_t>((item.length_code << 4) | (item.distance >> 8)));
            out.push_back(static_cast<std::uint8_t>(item.distance & 0xFF));
        }
    }
    return out;
}

Bytes lz_run_block(std::uint8_t byte) {
    // 1 + 1023 * 64 + 32 + 16 + 15 = 65,536
    std::vector<LzItem> items = {lit(byte)};
    items.insert(items.end(), 1023, match(15, 1));
    items.push_back(match(14, 1));
    items.push_back(match(13, 1));
    items.push_back(match(12, 1));
    // With the end marker there are 1,028 items in 129 groups, so the chunk takes 1 + 129 + 1 +
    // 1,027 * 2 = 2,185 bytes.
    return lz_chunk(items);
}

}  // namespace lzpt_test
