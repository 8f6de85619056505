// Data to pack in tests: deterministic, with the structures an encoder meets.
#ifndef LZPT_TEST_SAMPLES_H
#define LZPT_TEST_SAMPLES_H

#include "container_builder.h"

#include <cstddef>
#include <cstdint>

namespace lzpt_test {

// Words from a small vocabulary with punctuation and line breaks.
Bytes text_like(std::size_t size, std::uint32_t seed);

// Runs of one byte value, 1 to 300 long.
Bytes runs(std::size_t size, std::uint32_t seed);

// Pieces of noise each repeated with a period of 1 to 8 bytes.
Bytes short_periods(std::size_t size, std::uint32_t seed);

// Noise copied from `distance` bytes back: every byte from `distance` on
// equals the one `distance` before it.
Bytes repeat_at(std::size_t size, std::size_t distance, std::uint32_t seed);

// Noise with repeats of every length from 3 to 70 bytes at distances up to
// 4,095, each followed by a byte that breaks the match.
Bytes repeats_of_every_length(std::size_t size, std::uint32_t seed);

}  // namespace lzpt_test

#endif
