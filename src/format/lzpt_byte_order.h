// Little-endian numbers in byte buffers, as every field of the container,
// the trailer and the footer is stored: loads and stores of 16, 32 and 64
// bits at any address (no alignment asked). At run time one memcpy, swapped
// on a big-endian machine; in a constant expression, byte by byte.
#ifndef LZPT_BYTE_ORDER_H
#define LZPT_BYTE_ORDER_H

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace lzpt {

namespace byte_order {

template <typename T>
constexpr T swapped(T v) {
    T r = 0;
    for (std::size_t i = 0; i < sizeof(T); ++i) {
        r = static_cast<T>((r << 8) | ((v >> (8 * i)) & 0xFFU));
    }
    return r;
}

template <typename T>
constexpr T load(const std::uint8_t* p) {
    static_assert(std::is_unsigned_v<T>);
    if (std::is_constant_evaluated()) {
        T v = 0;
        for (std::size_t i = sizeof(T); i-- > 0;) {
            v = static_cast<T>((v << 8) | p[i]);
        }
        return v;
    }
    T v;
    std::memcpy(&v, p, sizeof v);
    if constexpr (std::endian::native == std::endian::big) {
        v = swapped(v);
    }
    return v;
}

template <typename T>
constexpr void store(std::uint8_t* p, T v) {
    static_assert(std::is_unsigned_v<T>);
    if (std::is_constant_evaluated()) {
        for (std::size_t i = 0; i < sizeof(T); ++i) {
            p[i] = static_cast<std::uint8_t>(v >> (8 * i));
        }
        return;
    }
    if constexpr (std::endian::native == std::endian::big) {
        v = swapped(v);
    }
    std::memcpy(p, &v, sizeof v);
}

}  // namespace byte_order

constexpr std::uint16_t get_le16(const std::uint8_t* p) { return byte_order::load<std::uint16_t>(p); }
constexpr std::uint32_t get_le32(const std::uint8_t* p) { return byte_order::load<std::uint32_t>(p); }
constexpr std::uint64_t get_le64(const std::uint8_t* p) { return byte_order::load<std::uint64_t>(p); }

constexpr void put_le16(std::uint8_t* p, std::uint16_t v) { byte_order::store(p, v); }
constexpr void put_le32(std::uint8_t* p, std::uint32_t v) { byte_order::store(p, v); }
constexpr void put_le64(std::uint8_t* p, std::uint64_t v) { byte_order::store(p, v); }

}  // namespace lzpt

#endif
