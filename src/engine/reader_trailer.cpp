// The trailer and footer after a container's TOC, as a reader uses them: the
// magic first, the trailer's head, then its block checksums in bounded
// windows (for the trailer's own checksum), then the footer.
//
// An interim reading, enough for the restore engine: its fuller
// counterpart (the footer found from the file's end, joined containers) is
// src/engine/reader.cpp's, which replaces this file.
#include "lzpt_trailer.h"
#include "reader.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

namespace {

// Reads exactly `size` bytes at container position `at`.
bool read_exactly(const lzpt_reader& r, std::uint64_t at, std::uint8_t* dst, std::uint64_t size) {
    // Comparing size with what remains after at avoids the sum at + size, which could wrap. With
    // r.size 100, at 96 and size 8, 8 exceeds the 4 left and the source is not touched.
    return at <= r.size && size <= r.size - at && source_read(*r.source, r.base + at, dst, size) == size;
}

struct HasherFree {
    void operator()(LzptHasher* h) const { lzpt_hasher_free(h); }
};

// Whether the trailer's own checksum, over its head and its block
// checksums, holds; false for one that the container does not wholly hold.
lzpt_status checksum_holds(const lzpt_reader& r, const std::uint8_t* head, bool* holds) {
    *holds = false;
    const std::unique_ptr<LzptHasher, HasherFree> hasher(lzpt_hasher_new());
    std::vector<std::uint8_t> window;
    try {
        // The buffer is 4096 * 8 = 32768 bytes however many blocks the header claims. For 10000
        // blocks the 80000 bytes of checksums pass through it as 32768, 32768 and 14464.
        window.resize(std::size_t{TOC_WINDOW_ENTRIES} * 8);
    } catch (const std::bad_alloc&) {
        return LZPT_STATUS_NO_MEMORY;
    }
    if (!hasher) {
        return LZPT_STATUS_NO_MEMORY;
    }
    // The hash covers the head and then the block checksums in stored order; the digest kept
    // behind them is compared, not hashed.
    lzpt_hasher_update(hasher.get(), head, LZPT_TRAILER_HEAD_SIZE);
    const std::uint64_t sums = std::uint64_t{r.header.block_count} * 8;
    const std::uint64_t first = r.trailer_at + LZPT_TRAILER_HEAD_SIZE;
    for (std::uint64_t done = 0; done < sums;) {
        const std::uint64_t n = std::min<std::uint64_t>(sums - done, window.size());
        if (!read_exactly(r, first + done, window.data(), n)) {
            // A failed read leaves holds false under an OK status, so the caller reports a damaged
            // trailer, not a read error.
            return LZPT_STATUS_OK;
        }
        lzpt_hasher_update(hasher.get(), window.data(), static_cast<std::size_t>(n));
        done += n;
    }
    std::uint8_t stored[8];
    *holds = read_exactly(r, first + sums, stored, sizeof stored) &&
             lzpt_le64(stored) == lzpt_hasher_digest(hasher.get());
    return LZPT_STATUS_OK;
}

// Records the state before deciding, so a refused reader still tells which fault it was. Damaged,
// missing and footer-damaged states fail only under LZPT_TRAILER_CHECK.
lzpt_status settle(lzpt_reader* r, lzpt_trailer_state state, lzpt_trailer_use use, lzpt_failure* failure) {
    r->trailer = state;
    if (state == LZPT_TRAILER_OK || state == LZPT_TRAILER_NONE || use != LZPT_TRAILER_CHECK) {
        return LZPT_STATUS_OK;
    }
    if (failure != nullptr) {
        *failure = lzpt_failure{};
        failure->status = LZPT_STATUS_BAD_TRAILER;
        failure->place = LZPT_AT_TRAILER;
    }
    return LZPT_STATUS_BAD_TRAILER;
}

}  // namespace

// Needs the header opened first: the reads are bounded by the size set there, and the source is
// not extended here. That size is narrowed only once a trailer is accepted together with its
// footer, or without one in an unmarked container.
lzpt_status reader_open_trailer(lzpt_reader* r, lzpt_trailer_use use, lzpt_failure* failure) {
    r->trailer = LZPT_TRAILER_NONE;
    if (use == LZPT_TRAILER_IGNORE) {
        return LZPT_STATUS_OK;
    }
    std::uint8_t mark[4] = {};
    // An unreadable mark counts as unmarked. The mark decides below whether an absent trailer or
    // footer is a fault.
    const bool marked = read_exactly(*r, 4, mark, sizeof mark) && std::memcmp(mark, LZPT_CONTAINER_MARK, 4) == 0;
    std::uint8_t head[LZPT_TRAILER_HEAD_SIZE] = {};
    const std::uint64_t head_size = r->trailer_at < r->size
                                        ? std::min<std::uint64_t>(r->size - r->trailer_at, sizeof head)
                                        : 0;
    if (!read_exactly(*r, r->trailer_at, head, head_size)) {
        return settle(r, LZPT_TRAILER_DAMAGED, use, failure);
    }
    TrailerInfo info{};
    const TrailerStatus status = lzpt_trailer_parse_head(head, head_size, r->header.block_count, &info);
    if (status == TrailerStatus::Absent) {
        return settle(r, marked ? LZPT_TRAILER_MISSING : LZPT_TRAILER_NONE, use, failure);
    }
    // Stays false for a head that parses as damaged, so that case and a checksum mismatch share
    // one exit.
    bool holds = false;
    if (status == TrailerStatus::Ok) {
        const lzpt_status checked = checksum_holds(*r, head, &holds);
        if (checked != LZPT_STATUS_OK) {
            if (failure != nullptr) {
                *failure = lzpt_failure{};
                failure->status = checked;
                failure->place = LZPT_AT_TRAILER;
            }
            return checked;
        }
    }
    if (!holds) {
        return settle(r, LZPT_TRAILER_DAMAGED, use, failure);
    }
    // Stored before the footer is examined, because reader_checked also accepts a trailer whose
    // footer is damaged and these values are then used.
    r->original_size = info.original_size;
    r->original_checksum = info.original_checksum;
    const std::uint64_t trailer_end = r->trailer_at + lzpt_trailer_size(r->header.block_count);
    std::uint8_t footer[LZPT_FOOTER_SIZE] = {};
    const std::uint64_t footer_size = std::min<std::uint64_t>(r->size - trailer_end,
                                                              sizeof footer);  // the trailer is wholly held
    FooterInfo where{};
    TrailerStatus found = read_exactly(*r, trailer_end, footer, footer_size)
                              ? lzpt_footer_parse(footer, footer_size, &where)
                              : TrailerStatus::Damaged;
    // A well-formed footer must also agree with the positions computed from the header; one that
    // names another place or length counts as damaged.
    if (found == TrailerStatus::Ok &&
        (where.trailer_position != r->trailer_at || where.container_size != trailer_end + LZPT_FOOTER_SIZE)) {
        found = TrailerStatus::Damaged;
    }
    if (found == TrailerStatus::Ok) {
        // Bytes after the footer now fall outside the bounds of later reads, while the block
        // checksums, which lie before trailer_end, stay within them.
        r->size = trailer_end + LZPT_FOOTER_SIZE;
        return settle(r, LZPT_TRAILER_OK, use, failure);
    }
    if (found == TrailerStatus::Absent && !marked) {
        r->size = trailer_end;  // written before containers had a footer
        return settle(r, LZPT_TRAILER_OK, use, failure);
    }
    return settle(r, LZPT_TRAILER_FOOTER_DAMAGED, use, failure);
}

lzpt_status reader_block_checksum(const lzpt_reader& r, std::uint32_t index, std::uint64_t* sum) {
    std::uint8_t bytes[8];
    // A position refused by the bounds check never reaches the source, so errno is then still 0.
    errno = 0;
    if (!read_exactly(r, r.trailer_at + LZPT_TRAILER_HEAD_SIZE + std::uint64_t{index} * 8, bytes, sizeof bytes)) {
        return LZPT_STATUS_READ_ERROR;
    }
    *sum = lzpt_le64(bytes);
    return LZPT_STATUS_OK;
}
