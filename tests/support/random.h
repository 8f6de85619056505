// The one deterministic pseudo-random generator of the tests, the fuzz
// corpus generator and the benchmark: xorshift32, the same numbers for a seed
// on every platform and in every build.
#ifndef LZPT_TEST_RANDOM_H
#define LZPT_TEST_RANDOM_H

#include <cstddef>
#include <cstdint>

namespace lzpt_test {

class Random {
public:
    explicit Random(std::uint32_t seed) : x_(seed * 2654435761U + 1) {}

    std::uint32_t next() {
        x_ ^= x_ << 13;
        x_ ^= x_ >> 17;
        x_ ^= x_ << 5;
        return x_;
    }
    // 0 to n - 1; n > 0.
    std::size_t below(std::size_t n) { return next() % n; }
    // 0 to n - 1, small values far more often than large ones.
    std::size_t skewed(std::size_t n) { return below(1 + below(1 + below(n))); }
    std::uint8_t byte() { return static_cast<std::uint8_t>(next() >> 24); }

private:
    std::uint32_t x_;
};

}  // namespace lzpt_test

#endif
