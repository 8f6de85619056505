/*
 * Writes each record as one line: a word for its kind, then its fields with tabs between them.
 * Nothing is kept between calls, so the order of the lines and the member numbers are the
 * caller's, and so is checking standard output for write errors. Ratios are computed in integers.
 */
#include "list_robot.h"

#include <cstdio>
#include <limits>

namespace lzpt {

namespace {

// uint64_t may be unsigned long, while %llu needs unsigned long long.
unsigned long long ull(std::uint64_t n) { return static_cast<unsigned long long>(n); }

}  // namespace

std::string robot_ratio(std::uint64_t packed, std::uint64_t plain) {
    if (plain == 0) {
        return "-";
    }
    // rest * 10,000 + plain / 2 below must fit: counts past about 1.8e15
    // bytes lose their lowest bits, far below the fourth place.
    constexpr std::uint64_t SCALE = 10000;
    // Halving both keeps their ratio. The remainder is below plain, so the sum stays under plain *
    // (SCALE + 1), which now fits.
    while (plain > std::numeric_limits<std::uint64_t>::max() / (SCALE + 1)) {
        packed >>= 1;
        plain >>= 1;
    }
    std::uint64_t whole = packed / plain;
    // For 2 of 3: (2 * 10000 + 1) / 3 = 6667, printed as 0.6667.
    std::uint64_t fraction = (packed % plain * SCALE + plain / 2) / plain;
    // Rounding can reach a full unit: 99999 of 100000 gives 10000, which must become 1.0000 and
    // not 0.10000.
    if (fraction == SCALE) {
        ++whole;
        fraction = 0;
    }
    char text[40];
    // The zero padding keeps the places: 1 of 2000 has fraction 5 and prints 0.0005.
    std::snprintf(text, sizeof text, "%llu.%04llu", ull(whole), ull(fraction));
    return text;
}

void robot_name(const std::string& name) { std::printf("name\t%s\n", name.c_str()); }

void robot_container(std::uint64_t member, std::uint64_t blocks, std::uint64_t packed, std::uint64_t plain,
                     const char* trailer, std::uint64_t offset) {
    std::printf("container\t%llu\t%llu\t%llu\t%llu\t%s\t%s\t%llu\n", ull(member), ull(blocks), ull(packed), ull(plain),
                robot_ratio(packed, plain).c_str(), trailer, ull(offset));
}

void robot_block(std::uint64_t member, std::uint64_t block, std::uint64_t offset, std::uint64_t size,
                 const char* method) {
    std::printf("block\t%llu\t%llu\t%llu\t%llu\t%s\n", ull(member), ull(block), ull(offset), ull(size), method);
}

void robot_file(std::uint64_t members, std::uint64_t blocks, std::uint64_t packed, std::uint64_t plain) {
    std::printf("file\t%llu\t%llu\t%llu\t%llu\t%s\n", ull(members), ull(blocks), ull(packed), ull(plain),
                robot_ratio(packed, plain).c_str());
}

void robot_totals(std::uint64_t files, std::uint64_t members, std::uint64_t blocks, std::uint64_t packed,
                  std::uint64_t plain) {
    std::printf("totals\t%llu\t%llu\t%llu\t%llu\t%llu\t%s\n", ull(files), ull(members), ull(blocks), ull(packed),
                ull(plain), robot_ratio(packed, plain).c_str());
}

}  // namespace lzpt
