// Fuzz target: the trailer and footer parsers on arbitrary bytes.
//
// Input: 4 bytes of block count (little-endian), then the bytes found after
// the TOC. They go
// - whole to trailer_parse: Absent without the magic; Ok exactly when
//   the trailer's bytes are what trailer_write makes of the fields they
//   hold and the original size fits the block count; then the fields, each
//   block checksum and the pointer to them are the bytes'. Damaged otherwise.
// - as lzpt reads them, the first 32 bytes at most to
//   trailer_parse_head, then the block checksums through the streaming
//   hasher in two pieces: the same verdict as the whole parse.
// - whole, and their last 32 bytes, to footer_parse: Ok exactly when the
//   footer's bytes are what footer_write makes of its two positions and
//   a header and a whole trailer fit before it.
// Every buffer ends where the bytes end, in memory of exactly that size, so
// that a sanitizer reports any read past what a parser was given.
#include "fuzz_check.h"
#include "lzpt_container.h"
#include "lzpt_trailer.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

using namespace lzpt;

namespace {

constexpr std::uint64_t BLOCK = LZPT_BLOCK_SIZE;
constexpr std::uint64_t UNTOUCHED = 0x5A5A5A5A5A5A5A5AULL;

std::uint64_t le32_at(const std::uint8_t* p) { return get_le32(p); }

bool has_magic(const std::uint8_t* bytes, std::uint64_t size, const char (&magic)[4]) {
    return size >= sizeof magic && std::memcmp(bytes, magic, sizeof magic) == 0;
}

bool size_fits(std::uint64_t original_size, std::uint32_t blocks) {
    return blocks == 0 ? original_size == 0
                       : original_size > (blocks - std::uint64_t{1}) * BLOCK && original_size <= blocks * BLOCK;
}

// The head of a trailer for `blocks` blocks, as the layout says.
bool head_holds(const std::uint8_t* bytes, std::uint64_t size, std::uint32_t blocks) {
    return has_magic(bytes, size, TRAILER_MAGIC) && size >= TRAILER_HEAD_SIZE && bytes[4] == TRAILER_VERSION &&
           bytes[5] == 0 && bytes[6] == 0 && bytes[7] == 0 && le32_at(bytes + 24) == blocks &&
           le32_at(bytes + 28) == 0 && size_fits(get_le64(bytes + 8), blocks);
}

void check_trailer(const std::uint8_t* bytes, std::uint64_t size, std::uint32_t blocks) {
    const std::uint64_t trailer_size = trailer_size_for(blocks);
    const bool whole = size >= trailer_size;  // then `blocks` is bounded by the input's size
    bool valid = false;
    std::vector<std::uint64_t> sums;
    if (whole && size_fits(get_le64(bytes + 8), blocks)) {
        for (std::uint32_t i = 0; i < blocks; ++i) {
            sums.push_back(get_le64(bytes + TRAILER_HEAD_SIZE + 8 * std::uint64_t{i}));
        }
        std::vector<std::uint8_t> rewritten(static_cast<std::size_t>(trailer_size));
        trailer_write(rewritten.data(), get_le64(bytes + 8), get_le64(bytes + 16), sums.data(), blocks);
        valid = std::memcmp(rewritten.data(), bytes, rewritten.size()) == 0;
    }

    TrailerInfo info{UNTOUCHED, UNTOUCHED, nullptr};
    const TrailerStatus status = trailer_parse(bytes, size, blocks, &info);
    if (!has_magic(bytes, size, TRAILER_MAGIC)) {
        FUZZ_CHECK(status == TrailerStatus::Absent);
    } else {
        FUZZ_CHECK(status == (valid ? TrailerStatus::Ok : TrailerStatus::Damaged));
    }
    if (status == TrailerStatus::Ok) {
        FUZZ_CHECK(info.original_size == get_le64(bytes + 8));
        FUZZ_CHECK(info.original_checksum == get_le64(bytes + 16));
        FUZZ_CHECK(info.block_checksums == bytes + TRAILER_HEAD_SIZE);
        for (std::uint32_t i = 0; i < blocks; ++i) {
            FUZZ_CHECK(trailer_block_checksum(info, i) == sums[i]);
        }
    } else {
        FUZZ_CHECK(info.original_size == UNTOUCHED && info.original_checksum == UNTOUCHED);
        FUZZ_CHECK(info.block_checksums == nullptr);
    }

    // In steps: the head from a window of at most its own size.
    const auto head_size = static_cast<std::size_t>(std::min<std::uint64_t>(size, TRAILER_HEAD_SIZE));
    const std::unique_ptr<std::uint8_t[]> head(new std::uint8_t[std::max<std::size_t>(1, head_size)]);
    std::copy_n(bytes, head_size, head.get());
    TrailerInfo head_info{UNTOUCHED, UNTOUCHED, bytes};
    const TrailerStatus head_status = trailer_parse_head(head.get(), head_size, blocks, &head_info);
    if (!has_magic(bytes, size, TRAILER_MAGIC)) {
        FUZZ_CHECK(head_status == TrailerStatus::Absent);
    } else {
        FUZZ_CHECK(head_status == (head_holds(bytes, size, blocks) ? TrailerStatus::Ok : TrailerStatus::Damaged));
    }
    if (head_status != TrailerStatus::Ok) {
        FUZZ_CHECK(status == head_status);
        FUZZ_CHECK(head_info.original_size == UNTOUCHED && head_info.block_checksums == bytes);
        return;
    }
    FUZZ_CHECK(head_info.original_size == get_le64(bytes + 8));
    FUZZ_CHECK(head_info.original_checksum == get_le64(bytes + 16));
    FUZZ_CHECK(head_info.block_checksums == nullptr);
    if (!whole) {
        FUZZ_CHECK(status == TrailerStatus::Damaged);
        return;
    }
    // The trailer's own checksum over the head and the block checksums, fed
    // in two pieces split where the input says.
    const std::unique_ptr<Hasher, void (*)(Hasher*)> hasher(hasher_new(), hasher_free);
    FUZZ_CHECK(hasher != nullptr);
    const std::uint64_t sums_size = 8 * std::uint64_t{blocks};
    const std::uint64_t split = sums_size == 0 ? 0 : bytes[16] % (sums_size + 1);
    hasher_update(hasher.get(), head.get(), TRAILER_HEAD_SIZE);
    hasher_update(hasher.get(), bytes + TRAILER_HEAD_SIZE, static_cast<std::size_t>(split));
    hasher_update(hasher.get(), bytes + TRAILER_HEAD_SIZE + split, static_cast<std::size_t>(sums_size - split));
    const bool holds = hasher_digest(hasher.get()) == get_le64(bytes + TRAILER_HEAD_SIZE + sums_size);
    FUZZ_CHECK(holds == (status == TrailerStatus::Ok));
    FUZZ_CHECK(checksum_of(bytes, static_cast<std::size_t>(trailer_size - 8)) == hasher_digest(hasher.get()));
}

void check_footer(const std::uint8_t* bytes, std::uint64_t size) {
    bool valid = false;
    if (size >= FOOTER_SIZE) {
        const std::uint64_t trailer = get_le64(bytes + 8);
        const std::uint64_t container = get_le64(bytes + 16);
        std::uint8_t rewritten[FOOTER_SIZE];
        footer_write(rewritten, trailer, container);
        // A header before the trailer; a whole trailer, of no blocks at least, before the footer.
        const std::uint64_t least_after = TRAILER_FIXED_SIZE + FOOTER_SIZE;
        valid = std::memcmp(rewritten, bytes, sizeof rewritten) == 0 && trailer >= LZPT_HEADER_SIZE &&
                container >= least_after && trailer <= container - least_after;
    }
    FooterInfo info{UNTOUCHED, UNTOUCHED};
    const TrailerStatus status = footer_parse(bytes, size, &info);
    if (!has_magic(bytes, size, FOOTER_MAGIC)) {
        FUZZ_CHECK(status == TrailerStatus::Absent);
    } else {
        FUZZ_CHECK(status == (valid ? TrailerStatus::Ok : TrailerStatus::Damaged));
    }
    if (status == TrailerStatus::Ok) {
        FUZZ_CHECK(info.trailer_position == get_le64(bytes + 8) && info.container_size == get_le64(bytes + 16));
    } else {
        FUZZ_CHECK(info.trailer_position == UNTOUCHED && info.container_size == UNTOUCHED);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 4) {
        return 0;
    }
    const auto blocks = static_cast<std::uint32_t>(get_le32(data));
    const std::uint8_t* const bytes = data + 4;
    const std::uint64_t count = size - 4;
    check_trailer(bytes, count, blocks);
    // The footer as found after a trailer, and as read from the end of a file.
    check_footer(bytes, count);
    const std::uint64_t tail = std::min<std::uint64_t>(count, FOOTER_SIZE);
    check_footer(bytes + (count - tail), tail);
    return 0;
}
