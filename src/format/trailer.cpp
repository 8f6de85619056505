/*
 * Computes XXH3-64 checksums, and writes and checks the trailer and footer that carry them.
 * checksum_of and hasher_update choose the AVX2 build at run time where it is compiled in; the
 * trailer's and footer's own checksums use the plain one. Both parsers let the magic alone decide
 * between Absent and the rest, test the size before loading further fields, and fill `info` only
 * on Ok. trailer_parse runs trailer_parse_head first, then verifies the whole trailer.
 */
#include "lzpt_trailer.h"

#include "lzpt_byte_order.h"

#define XXH_INLINE_ALL
#include <xxhash.h>

#include <cstring>
#include <new>

namespace lzpt {

namespace {

// Original bytes in a full block, for checking the original size against the block count.
constexpr std::uint64_t BLOCK = 65536;

}  // namespace

#ifdef LZPT_CHECKSUM_AVX2
// checksum_avx2.cpp: the same functions built with AVX2 instructions.
std::uint64_t checksum_of_avx2(const void* data, std::size_t size);
void hasher_update_avx2(void* state, const void* data, std::size_t size);

namespace {
bool has_avx2() {
    // The processor is asked once, on the first call; the static's initialisation is thread-safe.
    static const bool yes = __builtin_cpu_supports("avx2");
    return yes;
}
}  // namespace
#endif

std::uint64_t checksum_of(const void* data, std::size_t size) {
#ifdef LZPT_CHECKSUM_AVX2
    if (has_avx2()) {
        return checksum_of_avx2(data, size);
    }
#endif
    return XXH3_64bits(data, size);
}

struct Hasher {
    // XXH3_state_t is over-aligned; `new` honours that, where a plain malloc might not.
    XXH3_state_t state;
};

Hasher* hasher_new() {
    auto* h = new (std::nothrow) Hasher;
    if (h != nullptr) {
        // `new` leaves the state uninitialised, so it must be reset before the first update.
        XXH3_64bits_reset(&h->state);
    }
    return h;
}

void hasher_update(Hasher* h, const void* data, std::size_t size) {
#ifdef LZPT_CHECKSUM_AVX2
    if (has_avx2()) {
        // The plain build resets and digests this same state, so both builds must agree on its
        // layout.
        hasher_update_avx2(&h->state, data, size);
        return;
    }
#endif
    XXH3_64bits_update(&h->state, data, size);
}

// Digesting leaves the state unchanged, so more updates may follow.
std::uint64_t hasher_digest(const Hasher* h) { return XXH3_64bits_digest(&h->state); }

void hasher_free(Hasher* h) { delete h; }

void trailer_write(std::uint8_t* out, std::uint64_t original_size, std::uint64_t original_checksum,
                   const std::uint64_t* block_checksums, std::uint32_t block_count) {
    std::memcpy(out, TRAILER_MAGIC, sizeof TRAILER_MAGIC);
    out[4] = TRAILER_VERSION;
    out[5] = out[6] = out[7] = 0;
    put_le64(out + 8, original_size);
    put_le64(out + 16, original_checksum);
    put_le32(out + 24, block_count);
    put_le32(out + 28, 0);
    std::uint8_t* p = out + 32;
    for (std::uint32_t i = 0; i < block_count; ++i, p += 8) {
        put_le64(p, block_checksums[i]);
    }
    // `p` now stands just past the last block checksum. With 2 blocks that is offset 48: the
    // checksum covers bytes 0 to 47 and ends the trailer at 56 bytes.
    put_le64(p, XXH3_64bits(out, static_cast<std::size_t>(p - out)));
}

TrailerStatus trailer_parse_head(const std::uint8_t* bytes, std::uint64_t size, std::uint32_t block_count,
                                 TrailerInfo* info) {
    if (size < sizeof TRAILER_MAGIC || std::memcmp(bytes, TRAILER_MAGIC, sizeof TRAILER_MAGIC) != 0) {
        return TrailerStatus::Absent;
    }
    // The shift drops the version byte and leaves the three reserved ones.
    if (size < TRAILER_HEAD_SIZE || bytes[4] != TRAILER_VERSION || (get_le32(bytes + 4) >> 8) != 0 ||
        get_le32(bytes + 24) != block_count || get_le32(bytes + 28) != 0) {
        return TrailerStatus::Damaged;
    }
    const std::uint64_t original_size = get_le64(bytes + 8);
    // The last block holds at least one byte, so 3 blocks allow 131,073 to 196,608 bytes. The
    // arithmetic is in 64 bits, where no 32-bit block count can overflow it.
    const bool fits = block_count == 0 ? original_size == 0
                                       : original_size > (block_count - std::uint64_t{1}) * BLOCK &&
                                             original_size <= block_count * BLOCK;
    if (!fits) {
        return TrailerStatus::Damaged;
    }
    info->original_size = original_size;
    info->original_checksum = get_le64(bytes + 16);
    info->block_checksums = nullptr;
    return TrailerStatus::Ok;
}

TrailerStatus trailer_parse(const std::uint8_t* bytes, std::uint64_t size, std::uint32_t block_count,
                            TrailerInfo* info) {
    // Parsed into a local, so that `*info` stays untouched if the checks below fail.
    TrailerInfo head{};
    const TrailerStatus status = trailer_parse_head(bytes, size, block_count, &head);
    if (status != TrailerStatus::Ok) {
        return status;
    }
    const std::uint64_t expected = trailer_size_for(block_count);
    // Only too few bytes are an error; any past the trailer's end are ignored.
    if (size < expected) {
        return TrailerStatus::Damaged;
    }
    const std::size_t body = static_cast<std::size_t>(expected - 8);
    if (XXH3_64bits(bytes, body) != get_le64(bytes + body)) {
        return TrailerStatus::Damaged;
    }
    *info = head;
    // Points into the caller's buffer, which must stay alive as long as `info` is used.
    info->block_checksums = bytes + TRAILER_HEAD_SIZE;
    return TrailerStatus::Ok;
}

void footer_write(std::uint8_t* out, std::uint64_t trailer_position, std::uint64_t container_size) {
    std::memcpy(out, FOOTER_MAGIC, sizeof FOOTER_MAGIC);
    put_le32(out + 4, 0);
    put_le64(out + 8, trailer_position);
    put_le64(out + 16, container_size);
    // Covers the 24 bytes just written, so it has to come last.
    put_le64(out + 24, XXH3_64bits(out, 24));
}

TrailerStatus footer_parse(const std::uint8_t* bytes, std::uint64_t size, FooterInfo* info) {
    if (size < sizeof FOOTER_MAGIC || std::memcmp(bytes, FOOTER_MAGIC, sizeof FOOTER_MAGIC) != 0) {
        return TrailerStatus::Absent;
    }
    if (size < FOOTER_SIZE || get_le32(bytes + 4) != 0 || XXH3_64bits(bytes, 24) != get_le64(bytes + 24)) {
        return TrailerStatus::Damaged;
    }
    // The tests below run in an order that keeps each subtraction from wrapping. With the trailer
    // at 16, the smallest container accepted is 16 + 40 + 32 = 88 bytes.
    const std::uint64_t trailer = get_le64(bytes + 8);
    const std::uint64_t container = get_le64(bytes + 16);
    // At least a header before the trailer, and a whole trailer before the footer.
    if (trailer < 16 || container < FOOTER_SIZE || container - FOOTER_SIZE < trailer ||
        container - FOOTER_SIZE - trailer < TRAILER_FIXED_SIZE) {
        return TrailerStatus::Damaged;
    }
    info->trailer_position = trailer;
    info->container_size = container;
    return TrailerStatus::Ok;
}

// `index` is not checked: it must be below the block count, and `info` must come from
// trailer_parse, since trailer_parse_head leaves the pointer null. The offset is computed in 64
// bits because 8 times an index of 536,870,912 would wrap to 0 in 32.
std::uint64_t trailer_block_checksum(const TrailerInfo& info, std::uint32_t index) {
    return get_le64(info.block_checksums + 8 * std::uint64_t{index});
}

}  // namespace lzpt
