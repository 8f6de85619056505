/*
 * Generates sample data with different kinds of repetition, from word-based text to copies at a
 * chosen distance. Each function seeds its own generator and returns exactly `size` bytes, either
 * by overshooting and cutting the tail or by editing noise in place.
 */
#include "samples.h"

#include "random.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace lzpt_test {

Bytes text_like(std::size_t size, std::uint32_t seed) {
    constexpr std::array<std::string_view, 24> words = {"the",    "block",  "packer", "writes",   "a",      "container",
                                                        "of",     "chunks", "and",    "every",    "match",  "token",
                                                        "points", "back",   "into",   "window",   "static", "const",
                                                        "int",    "return", "struct", "#include", "buffer", "size_t"};
    constexpr std::string_view breaks = "    ,.;\n";
    Random r(seed);
    Bytes out;
    while (out.size() < size) {
        const std::string_view w = words[r.below(words.size())];
        out.insert(out.end(), w.begin(), w.end());
        out.push_back(static_cast<std::uint8_t>(breaks[r.below(breaks.size())]));
    }
    // The last word may run past `size`, so the surplus is cut, possibly in mid-word.
    out.resize(size);
    return out;
}

Bytes runs(std::size_t size, std::uint32_t seed) {
    Random r(seed);
    Bytes out;
    while (out.size() < size) {
        out.insert(out.end(), 1 + r.below(300), static_cast<std::uint8_t>(r.next()));
    }
    out.resize(size);
    return out;
}

Bytes short_periods(std::size_t size, std::uint32_t seed) {
    Random r(seed);
    Bytes out;
    while (out.size() < size) {
        const std::size_t period = 1 + r.below(8);
        const Bytes piece = noise(period, r.next());
        // Counting down reads the piece backwards, but the period holds: with period 3 and n from
        // 20 the indexes run 2, 1, 0, 2.
        for (std::size_t n = 20 + r.below(2000); n > 0; --n) {
            out.push_back(piece[n % period]);
        }
    }
    out.resize(size);
    return out;
}

Bytes repeat_at(std::size_t size, std::size_t distance, std::uint32_t seed) {
    Bytes out = noise(size, seed);
    // Going forward reads bytes already copied, so the first `distance` bytes repeat to the end. A
    // distance of `size` or more leaves plain noise.
    for (std::size_t i = distance; i < size; ++i) {
        out[i] = out[i - distance];
    }
    return out;
}

Bytes repeats_of_every_length(std::size_t size, std::uint32_t seed) {
    Random r(seed);
    Bytes out = noise(size, seed);
    std::size_t length = 3;
    // Starting at 8192 keeps every source in range, as distances stop at 4095. Steps of 80 to 119
    // leave room for the longest repeat, 70 bytes, and the byte after it. A size of 8,272 or less
    // stays plain noise.
    for (std::size_t at = 8192; at + 80 < size; at += 80 + r.below(40)) {
        const std::size_t distance = 1 + r.below(4095);
        for (std::size_t k = 0; k < length; ++k) {
            out[at + k] = out[at + k - distance];
        }
        // Flipping bits of the byte that would continue the copy ends the repeat at exactly
        // `length` for this distance.
        out[at + length] = static_cast<std::uint8_t>(out[at + length - distance] ^ 0x55);
        // Lengths cycle from 3 to 70, so covering them all takes 68 repeats.
        length = length == 70 ? 3 : length + 1;
    }
    return out;
}

}  // namespace lzpt_test
