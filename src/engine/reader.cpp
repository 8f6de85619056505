// Opening a container on a source: the header, then what follows the TOC
// (the trailer and the footer), read once into a reader that any number of
// threads then read from. Nothing here prints: every outcome is a status and
// a failure record.
#include "reader.h"

#include "failure.h"

#include "lzpt_container.h"
#include "lzpt_struct_sizes.h"
#include "lzpt_trailer.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iterator>
#include <memory>
#include <new>

namespace lzpt {

namespace {

// Bytes of TOC entries or block checksums read at once.
constexpr std::size_t WINDOW_BYTES = std::size_t{64} * 1024;

// Reads exactly `size` bytes at `at` from the container's first byte. On
// failure errno says why, 0 when the source no longer holds them.
bool read_in(const lzpt_reader& r, std::uint64_t at, std::uint8_t* dst, std::size_t size) {
    errno = 0;
    return source_read(*r.source, r.base + at, dst, size) == size;
}

// Bytes the source holds from the container's first byte on.
std::uint64_t held(const lzpt_reader& r) {
    const std::uint64_t available = source_available(*r.source);
    return available > r.base ? available - r.base : 0;
}

// Makes the source hold the container up to `end` (a stream is read that
// far, or to its end).
bool extend(lzpt_reader& r, std::uint64_t end) { return source_extend(*r.source, r.base + end); }

// Whether the trailer's own checksum, over its head and every block
// checksum, holds; the block checksums hashed a window at a time, however
// many the header claims. The trailer lies within what the source holds.
lzpt_status trailer_checksum_holds(const lzpt_reader& r, const std::uint8_t* head, bool* holds, int* system_error) {
    const HasherPtr hasher(hasher_new());
    const std::uint64_t sums = std::uint64_t{r.header.block_count} * 8;
    const std::size_t window_size = static_cast<std::size_t>(std::min<std::uint64_t>(sums, WINDOW_BYTES));
    const std::unique_ptr<std::uint8_t[]> window(new (std::nothrow) std::uint8_t[window_size == 0 ? 1 : window_size]);
    if (!hasher || !window) {
        return LZPT_STATUS_NO_MEMORY;
    }
    hasher_update(hasher.get(), head, TRAILER_HEAD_SIZE);
    for (std::uint64_t done = 0; done < sums;) {
        const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(sums - done, window_size));
        if (!read_in(r, r.trailer_at + TRAILER_HEAD_SIZE + done, window.get(), n)) {
            *system_error = errno;
            return LZPT_STATUS_READ_ERROR;
        }
        hasher_update(hasher.get(), window.get(), n);
        done += n;
    }
    std::uint8_t stored[8];
    if (!read_in(r, r.trailer_at + TRAILER_HEAD_SIZE + sums, stored, sizeof stored)) {
        *system_error = errno;
        return LZPT_STATUS_READ_ERROR;
    }
    *holds = hasher_digest(hasher.get()) == get_le64(stored);
    return LZPT_STATUS_OK;
}

// The farthest byte the header and TOC name; never before the header's end,
// whatever the TOC's place.
lzpt_status toc_reach(const lzpt_reader& r, std::uint64_t* reach, lzpt_failure* failure) {
    std::uint64_t far = std::max<std::uint64_t>(LZPT_HEADER_SIZE, r.trailer_at);
    const std::uint64_t count = r.header.block_count;
    const std::size_t window_size = static_cast<std::size_t>(
        std::min<std::uint64_t>(count * LZPT_TOC_ENTRY_SIZE, WINDOW_BYTES));
    const std::unique_ptr<std::uint8_t[]> window(new (std::nothrow) std::uint8_t[window_size == 0 ? 1 : window_size]);
    if (!window) {
        return set_failure(failure, LZPT_STATUS_NO_MEMORY, LZPT_AT_HEADER, 0, 0);
    }
    for (std::uint64_t first = 0; first < count;) {
        const std::uint64_t n = std::min<std::uint64_t>(count - first, window_size / LZPT_TOC_ENTRY_SIZE);
        if (!read_in(r, r.header.toc_offset + first * LZPT_TOC_ENTRY_SIZE, window.get(),
                     static_cast<std::size_t>(n * LZPT_TOC_ENTRY_SIZE))) {
            return set_failure(failure, LZPT_STATUS_READ_ERROR, LZPT_AT_TOC, static_cast<std::uint32_t>(first), errno);
        }
        for (std::uint64_t i = 0; i < n; ++i) {
            const std::uint8_t* const entry = window.get() + i * LZPT_TOC_ENTRY_SIZE;
            far = std::max<std::uint64_t>(far, std::uint64_t{get_le32(entry)} + get_le32(entry + 4));
        }
        first += n;
    }
    *reach = far;
    return LZPT_STATUS_OK;
}

// A stream whose container's end is unknown is held as far as its TOC
// reaches, so that its blocks are read positionally later; `size` is then
// what it holds.
lzpt_status hold_reach(lzpt_reader& r, lzpt_failure* failure) {
    if (source_ended(*r.source)) {
        r.size = held(r);
        return LZPT_STATUS_OK;
    }
    std::uint64_t reach = 0;
    const lzpt_status status = toc_reach(r, &reach, failure);
    if (status != LZPT_STATUS_OK) {
        return status;
    }
    if (!extend(r, reach)) {
        return set_failure(failure, LZPT_STATUS_READ_ERROR, LZPT_AT_HEADER, 0, r.source->error);
    }
    r.size = held(r);
    return LZPT_STATUS_OK;
}

// Whether a source known to its end ends with a footer that names a
// container starting at the reader's first byte: the trailer found from the
// end, whatever the header says.
lzpt_status footer_at_end_names(const lzpt_reader& r, bool* named) {
    *named = false;
    const std::uint64_t rest = held(r);
    if (!source_ended(*r.source) || rest < LZPT_HEADER_SIZE + TRAILER_FIXED_SIZE + FOOTER_SIZE) {
        return LZPT_STATUS_OK;
    }
    std::uint8_t bytes[FOOTER_SIZE];
    if (!read_in(r, rest - FOOTER_SIZE, bytes, sizeof bytes)) {
        return LZPT_STATUS_READ_ERROR;
    }
    FooterInfo info{};
    *named = footer_parse(bytes, sizeof bytes, &info) == TrailerStatus::Ok && info.container_size == rest;
    return LZPT_STATUS_OK;
}

// Looks for the footer that ends the container, from its header on: one
// whose own checksum holds and which names a container ending just after it
// (a container packed inside another, or the next of joined ones, names its
// own size, never its distance from this one's first byte). Sets `*end`, 0
// when there is none. A stream is read, and held, as far as the search goes.
lzpt_status find_footer(lzpt_reader& r, std::uint64_t* end, lzpt_failure* failure) {
    *end = 0;
    const std::unique_ptr<std::uint8_t[]> window(new (std::nothrow) std::uint8_t[WINDOW_BYTES + FOOTER_SIZE]);
    if (!window) {
        return set_failure(failure, LZPT_STATUS_NO_MEMORY, LZPT_AT_TRAILER, 0, 0);
    }
    // Each window starts at `from` and overlaps the next by a footer's size.
    for (std::uint64_t from = LZPT_HEADER_SIZE + TRAILER_FIXED_SIZE;;) {
        if (!extend(r, from + WINDOW_BYTES + FOOTER_SIZE)) {
            return set_failure(failure, LZPT_STATUS_READ_ERROR, LZPT_AT_TRAILER, 0, r.source->error);
        }
        const std::uint64_t rest = held(r) > from ? held(r) - from : 0;
        if (rest < FOOTER_SIZE) {
            return LZPT_STATUS_OK;
        }
        const auto size = static_cast<std::size_t>(std::min<std::uint64_t>(rest, WINDOW_BYTES + FOOTER_SIZE));
        if (!read_in(r, from, window.get(), size)) {
            return set_failure(failure, LZPT_STATUS_READ_ERROR, LZPT_AT_TRAILER, 0, errno);
        }
        // Candidates found by the magic's first byte (memchr), not a
        // comparison at every byte.
        const std::uint8_t* const last = window.get() + (size - FOOTER_SIZE);
        for (const std::uint8_t* p = window.get(); p <= last; ++p) {
            p = static_cast<const std::uint8_t*>(
                std::memchr(p, FOOTER_MAGIC[0], static_cast<std::size_t>(last - p) + 1));
            if (p == nullptr) {
                break;
            }
            if (!std::equal(std::begin(FOOTER_MAGIC), std::end(FOOTER_MAGIC), p)) {
                continue;
            }
            const std::size_t at = static_cast<std::size_t>(p - window.get());
            FooterInfo names{};
            const std::uint64_t footer_end = from + at + FOOTER_SIZE;
            if (footer_parse(p, FOOTER_SIZE, &names) == TrailerStatus::Ok && names.container_size == footer_end) {
                *end = footer_end;
                return LZPT_STATUS_OK;
            }
        }
        if (size < WINDOW_BYTES + FOOTER_SIZE) {
            return LZPT_STATUS_OK;
        }
        from += WINDOW_BYTES;
    }
}

// The footer that names the container: at the end of a source known to its
// end, else the first one after the header that names a container ending
// just after it. Sets `*end` (0 when there is none) and `*names`.
lzpt_status naming_footer(lzpt_reader& r, std::uint64_t* end, FooterInfo* names, lzpt_failure* failure) {
    *end = 0;
    std::uint8_t bytes[FOOTER_SIZE];
    const std::uint64_t rest = held(r);
    if (source_ended(*r.source) && rest >= LZPT_HEADER_SIZE + TRAILER_FIXED_SIZE + FOOTER_SIZE &&
        read_in(r, rest - FOOTER_SIZE, bytes, sizeof bytes) &&
        footer_parse(bytes, sizeof bytes, names) == TrailerStatus::Ok && names->container_size == rest) {
        *end = rest;
        return LZPT_STATUS_OK;
    }
    std::uint64_t found = 0;
    const lzpt_status status = find_footer(r, &found, failure);
    if (status != LZPT_STATUS_OK || found == 0) {
        return status;
    }
    if (!read_in(r, found - FOOTER_SIZE, bytes, sizeof bytes)) {
        return set_failure(failure, LZPT_STATUS_READ_ERROR, LZPT_AT_TRAILER, 0, errno);
    }
    footer_parse(bytes, sizeof bytes, names);
    *end = found;
    return LZPT_STATUS_OK;
}

// Whether the trailer that the footer ending at `end` names is whole and
// intact: its block count fills the bytes between it and the footer, its
// head holds together and its own checksum holds. Sets `*blocks` to its
// block count, the TOC's place then being the 8 × blocks bytes before it.
lzpt_status trailer_named(lzpt_reader& r, std::uint64_t end, const FooterInfo& names, bool* intact,
                          std::uint32_t* blocks, lzpt_failure* failure) {
    *intact = false;
    const std::uint64_t t = names.trailer_position;
    if (t < LZPT_HEADER_SIZE || t + TRAILER_FIXED_SIZE + FOOTER_SIZE > end || t > UINT32_MAX) {
        return LZPT_STATUS_OK;
    }
    const std::uint64_t sums = end - FOOTER_SIZE - TRAILER_FIXED_SIZE - t;
    const std::uint64_t n = sums / 8;
    if (sums % 8 != 0 || t < LZPT_HEADER_SIZE + sums) {
        return LZPT_STATUS_OK;
    }
    std::uint8_t head[TRAILER_HEAD_SIZE];
    if (!read_in(r, t, head, sizeof head)) {
        return set_failure(failure, LZPT_STATUS_READ_ERROR, LZPT_AT_TRAILER, 0, errno);
    }
    TrailerInfo info{};
    if (trailer_parse_head(head, sizeof head, static_cast<std::uint32_t>(n), &info) != TrailerStatus::Ok) {
        return LZPT_STATUS_OK;
    }
    // The checksum is taken over the trailer where the footer puts it.
    const lzpt_header header = r.header;
    const std::uint64_t trailer_at = r.trailer_at;
    r.header.block_count = static_cast<std::uint32_t>(n);
    r.trailer_at = t;
    bool holds = false;
    int system_error = 0;
    const lzpt_status checked = trailer_checksum_holds(r, head, &holds, &system_error);
    r.header = header;
    r.trailer_at = trailer_at;
    if (checked != LZPT_STATUS_OK) {
        return set_failure(failure, checked, LZPT_AT_TRAILER, 0, system_error);
    }
    *intact = holds;
    *blocks = static_cast<std::uint32_t>(n);
    return LZPT_STATUS_OK;
}

// Puts the TOC of `blocks` entries right before the trailer at `t`, in
// place of what the header says, with a TOC window for its count.
lzpt_status move_toc(lzpt_reader& r, std::uint64_t t, std::uint32_t blocks, lzpt_failure* failure) {
    r.header.block_count = blocks;
    r.header.toc_size = blocks * LZPT_TOC_ENTRY_SIZE;
    r.header.toc_offset = static_cast<std::uint32_t>(t - r.header.toc_size);
    r.trailer_at = t;
    r.repairs |= LZPT_REPAIRED_HEADER;
    const std::uint32_t window = std::min(blocks, TOC_WINDOW_ENTRIES);
    r.toc_window.reset(
        static_cast<std::uint8_t*>(std::malloc(std::max<std::size_t>(1, std::size_t{window} * LZPT_TOC_ENTRY_SIZE))));
    if (!r.toc_window) {
        return set_failure(failure, LZPT_STATUS_NO_MEMORY, LZPT_AT_HEADER, 0, 0);
    }
    return LZPT_STATUS_OK;
}

// A salvage of a container whose trailer is not intact where its header
// puts it: when a footer names the container (`lzpt_wrote`: the header or a
// damaged trailer says lzpt wrote it; else only the footer at the end of the
// source counts) and the trailer it names is intact elsewhere, the header's
// TOC place is what is damaged: the TOC is taken from before that trailer
// (`*moved`).
lzpt_status find_toc_from_footer(lzpt_reader& r, bool lzpt_wrote, bool* moved, lzpt_failure* failure) {
    *moved = false;
    if (!lzpt_wrote) {
        bool named = false;
        if (footer_at_end_names(r, &named) != LZPT_STATUS_OK) {
            return set_failure(failure, LZPT_STATUS_READ_ERROR, LZPT_AT_TRAILER, 0, errno);
        }
        if (!named) {
            return LZPT_STATUS_OK;
        }
    }
    std::uint64_t end = 0;
    FooterInfo names{};
    lzpt_status status = naming_footer(r, &end, &names, failure);
    if (status != LZPT_STATUS_OK || end == 0) {
        return status;
    }
    bool intact = false;
    std::uint32_t blocks = 0;
    status = trailer_named(r, end, names, &intact, &blocks, failure);
    if (status != LZPT_STATUS_OK || !intact ||
        (names.trailer_position == r.trailer_at && blocks == r.header.block_count)) {
        return status;
    }
    *moved = true;
    return move_toc(r, names.trailer_position, blocks, failure);
}

// Where a salvaged container whose trailer cannot be used ends, when
// nothing after its TOC told: after the footer's place behind an intact
// trailer (`trailer_intact`; right after the trailer when the next
// container's header stands there instead), else after a footer found
// further on (the TOC's size itself may be what is damaged), else as far as
// its TOC reaches, and for one lzpt marked, at least past the trailer and
// footer its header puts after the TOC. Unknown only when the source ends
// sooner.
lzpt_status salvaged_end(lzpt_reader& r, bool trailer_intact, lzpt_failure* failure) {
    const std::uint64_t trailer_end = r.trailer_at + trailer_size_for(r.header.block_count);
    std::uint64_t end = 0;
    if (trailer_intact) {
        std::uint8_t magic[sizeof HEADER_MAGIC] = {};
        const bool next_header = held(r) >= trailer_end + sizeof magic &&
                                 read_in(r, trailer_end, magic, sizeof magic) &&
                                 std::memcmp(magic, HEADER_MAGIC, sizeof magic) == 0;
        end = next_header ? trailer_end : trailer_end + FOOTER_SIZE;
    } else {
        const lzpt_status status = find_footer(r, &end, failure);
        if (status != LZPT_STATUS_OK) {
            return status;
        }
    }
    if (end == 0) {
        const lzpt_status status = toc_reach(r, &end, failure);
        if (status != LZPT_STATUS_OK) {
            return status;
        }
        // A container lzpt marked as its own has its trailer and footer after
        // the TOC, whatever is left of them: the next of joined containers
        // starts after them.
        std::uint8_t mark[sizeof CONTAINER_MARK] = {};
        if (read_in(r, 4, mark, sizeof mark) && std::memcmp(mark, CONTAINER_MARK, sizeof mark) == 0) {
            end = std::max(end, trailer_end + FOOTER_SIZE);
        }
    }
    if (!extend(r, end)) {
        return set_failure(failure, LZPT_STATUS_READ_ERROR, LZPT_AT_TRAILER, 0, r.source->error);
    }
    r.size = std::min(end, held(r));
    r.end_known = end <= held(r);
    return LZPT_STATUS_OK;
}

// The trailer could not be used: refused when checking, else noted, and the
// container read as whole blocks to `end` (0: its end is still to be found).
lzpt_status unusable_trailer(lzpt_reader& r, lzpt_trailer_state state, lzpt_trailer_use use, std::uint64_t end,
                             lzpt_failure* failure) {
    r.trailer = state;
    if (use == LZPT_TRAILER_CHECK) {
        return set_failure(failure, LZPT_STATUS_BAD_TRAILER, LZPT_AT_TRAILER, 0, 0);
    }
    if (end != 0) {
        r.size = end;
        r.end_known = true;
        return LZPT_STATUS_OK;
    }
    return salvaged_end(r, state == LZPT_TRAILER_FOOTER_DAMAGED, failure);
}

// reader_open_trailer, once: with `may_move`, a salvage that finds the TOC
// from the footer sets `*moved` and returns, to be read again from there.
lzpt_status open_trailer(lzpt_reader* reader, lzpt_trailer_use use, bool may_move, bool* moved, lzpt_failure* failure) {
    *moved = false;
    lzpt_reader& r = *reader;
    r.trailer = LZPT_TRAILER_NONE;
    r.reach_pending = false;
    r.end_known = false;
    r.claimed = false;
    const auto read_failure = [&](int system_error) {
        return set_failure(failure, LZPT_STATUS_READ_ERROR, LZPT_AT_TRAILER, 0, system_error);
    };
    if (use == LZPT_TRAILER_IGNORE) {
        // As a plain reader of the format: blocks anywhere in the source.
        if (source_ended(*r.source)) {
            r.size = held(r);
            return LZPT_STATUS_OK;
        }
        return hold_reach(r, failure);
    }
    std::uint8_t mark[sizeof CONTAINER_MARK];
    if (!read_in(r, 4, mark, sizeof mark)) {
        return read_failure(errno);
    }
    const bool marked = std::memcmp(mark, CONTAINER_MARK, sizeof mark) == 0;
    const std::uint32_t blocks = r.header.block_count;

    // The trailer: its magic and head first, the block checksums only then.
    if (!extend(r, r.trailer_at + TRAILER_HEAD_SIZE)) {
        return read_failure(r.source->error);
    }
    std::uint8_t head[TRAILER_HEAD_SIZE] = {};
    // An empty TOC may lie past the end: then no trailer follows it.
    const std::uint64_t after_toc = r.trailer_at < held(r) ? held(r) - r.trailer_at : 0;
    const auto head_size = static_cast<std::size_t>(std::min<std::uint64_t>(after_toc, TRAILER_HEAD_SIZE));
    if (!read_in(r, r.trailer_at, head, head_size)) {
        return read_failure(errno);
    }
    TrailerInfo info{};
    TrailerStatus status = trailer_parse_head(head, head_size, blocks, &info);
    const std::uint64_t trailer_end = r.trailer_at + trailer_size_for(blocks);
    bool head_holds = false;  // and the trailer is whole: only its own checksum may fail
    if (status == TrailerStatus::Ok) {
        // Cut short, or its own checksum does not hold.
        if (!extend(r, trailer_end)) {
            return read_failure(r.source->error);
        }
        bool holds = false;
        if (held(r) >= trailer_end) {
            int system_error = 0;
            const lzpt_status checked = trailer_checksum_holds(r, head, &holds, &system_error);
            if (checked != LZPT_STATUS_OK) {
                return set_failure(failure, checked, LZPT_AT_TRAILER, 0, system_error);
            }
        }
        if (!holds) {
            status = TrailerStatus::Damaged;
            head_holds = held(r) >= trailer_end;
        }
    }
    if (r.mend && may_move && status != TrailerStatus::Ok) {
        // When the TOC moves, the trailer before the footer is intact: read
        // again, as from a whole header.
        const lzpt_status found = find_toc_from_footer(r, marked || status == TrailerStatus::Damaged, moved, failure);
        if (found != LZPT_STATUS_OK || *moved) {
            return found;
        }
    }

    // The footer after a whole trailer: it must name this container. A
    // damaged head may still be followed by it: a stream is read that far.
    if (status == TrailerStatus::Damaged && !extend(r, trailer_end)) {
        return read_failure(r.source->error);
    }
    TrailerStatus footer = TrailerStatus::Absent;
    if (status != TrailerStatus::Absent && held(r) >= trailer_end) {
        if (!extend(r, trailer_end + FOOTER_SIZE)) {
            return read_failure(r.source->error);
        }
        std::uint8_t bytes[FOOTER_SIZE];
        const auto size = static_cast<std::size_t>(std::min<std::uint64_t>(held(r) - trailer_end, FOOTER_SIZE));
        if (!read_in(r, trailer_end, bytes, size)) {
            return read_failure(errno);
        }
        FooterInfo names{};
        footer = footer_parse(bytes, size, &names);
        if (footer == TrailerStatus::Ok &&
            (names.trailer_position != r.trailer_at || names.container_size != trailer_end + FOOTER_SIZE)) {
            footer = TrailerStatus::Damaged;
        }
    }

    switch (status) {
        case TrailerStatus::Ok:
            r.original_size = info.original_size;
            r.original_checksum = info.original_checksum;
            if (footer == TrailerStatus::Ok) {
                r.trailer = LZPT_TRAILER_OK;
                r.size = trailer_end + FOOTER_SIZE;
                r.end_known = true;
                return LZPT_STATUS_OK;
            }
            if (footer == TrailerStatus::Absent && !marked) {
                // Written before containers had a footer.
                r.trailer = LZPT_TRAILER_OK;
                r.size = trailer_end;
                r.end_known = true;
                return LZPT_STATUS_OK;
            }
            return unusable_trailer(r, LZPT_TRAILER_FOOTER_DAMAGED, use, 0, failure);
        case TrailerStatus::Damaged:
            // Its head may still hold the original size, its block checksums
            // each vouch for the block they match.
            r.claimed = head_holds;
            r.claimed_size = info.original_size;
            r.claimed_checksum = info.original_checksum;
            // The footer still tells where the container ends.
            return unusable_trailer(r, LZPT_TRAILER_DAMAGED, use,
                                    footer == TrailerStatus::Ok ? trailer_end + FOOTER_SIZE : 0, failure);
        case TrailerStatus::Absent:
            break;
    }
    bool named = false;
    if (!marked && footer_at_end_names(r, &named) != LZPT_STATUS_OK) {
        return read_failure(errno);
    }
    if (marked || named) {
        // lzpt wrote it: the trailer is missing where the header says.
        return unusable_trailer(r, LZPT_TRAILER_MISSING, use, 0, failure);
    }
    // Another writer's container: it ends with the farthest byte it names.
    r.size = held(r);
    if (source_ended(*r.source)) {
        r.reach_pending = true;
        return LZPT_STATUS_OK;
    }
    std::uint64_t reach = 0;
    const lzpt_status found = toc_reach(r, &reach, failure);
    if (found != LZPT_STATUS_OK) {
        return found;
    }
    if (!extend(r, reach)) {
        return set_failure(failure, LZPT_STATUS_READ_ERROR, LZPT_AT_HEADER, 0, r.source->error);
    }
    r.size = std::min(reach, held(r));
    r.end_known = true;
    return LZPT_STATUS_OK;
}

}  // namespace

lzpt_status reader_open_trailer(lzpt_reader* reader, lzpt_trailer_use use, lzpt_failure* failure) {
    bool moved = false;
    lzpt_status status = open_trailer(reader, use, true, &moved, failure);
    if (status == LZPT_STATUS_OK && moved) {
        status = open_trailer(reader, use, false, &moved, failure);
    }
    return status;
}

lzpt_status reader_find_end(lzpt_reader* reader, lzpt_failure* failure) {
    if (!reader->reach_pending) {
        return LZPT_STATUS_OK;
    }
    std::uint64_t reach = 0;
    const lzpt_status status = toc_reach(*reader, &reach, failure);
    if (status != LZPT_STATUS_OK) {
        return status;
    }
    reader->size = std::min(reach, reader->size);
    reader->reach_pending = false;
    reader->end_known = true;
    return LZPT_STATUS_OK;
}

lzpt_status reader_block_checksum(const lzpt_reader& reader, std::uint32_t index, std::uint64_t* sum) {
    std::uint8_t bytes[8];
    if (index >= reader.header.block_count ||
        !read_in(reader, reader.trailer_at + TRAILER_HEAD_SIZE + std::uint64_t{index} * 8, bytes, sizeof bytes)) {
        return LZPT_STATUS_READ_ERROR;
    }
    *sum = get_le64(bytes);
    return LZPT_STATUS_OK;
}

lzpt_status reader_open(lzpt_source* source, const lzpt_restore_options& o, lzpt_reader** reader,
                        lzpt_failure* failure) {
    if (o.trailer != LZPT_TRAILER_CHECK && o.trailer != LZPT_TRAILER_IGNORE && o.trailer != LZPT_TRAILER_SALVAGE) {
        return set_failure(failure, LZPT_STATUS_BAD_ARGUMENT, LZPT_AT_NOTHING, 0, 0);
    }
    std::unique_ptr<lzpt_reader> r(new (std::nothrow) lzpt_reader);
    if (!r) {
        return set_failure(failure, LZPT_STATUS_NO_MEMORY, LZPT_AT_HEADER, 0, 0);
    }
    lzpt_status status = reader_open_header(source, o.offset, r.get(), failure);
    const bool mend = o.trailer == LZPT_TRAILER_SALVAGE && o.salvage != 0;
    r->mend = mend;
    if ((status == LZPT_STATUS_BAD_MAGIC || status == LZPT_STATUS_BAD_TOC) && mend) {
        lzpt_status searched = LZPT_STATUS_OK;
        if (reader_open_from_footer(source, o.offset, r.get(), &searched, failure)) {
            status = LZPT_STATUS_OK;
        } else if (searched != LZPT_STATUS_OK) {
            status = searched;
        }
    }
    if (status == LZPT_STATUS_OK) {
        status = reader_open_trailer(r.get(), o.trailer, failure);
    }
    if (status != LZPT_STATUS_OK) {
        return status;
    }
    *reader = r.release();
    return LZPT_STATUS_OK;
}

void reader_info(const lzpt_reader& reader, lzpt_reader_info* info) {
    info->block_count = reader.header.block_count;
    info->trailer = reader.trailer;
    info->restored_size = reader_restored_size(reader);
    info->container_size = reader.size;
    info->end_known = reader.end_known ? 1 : 0;
    info->original_checksum = reader_checked(reader) ? reader.original_checksum : 0;
}

lzpt_status reader_block_info(const lzpt_reader& reader, std::uint32_t index, lzpt_block_info* info) {
    *info = lzpt_block_info{};
    std::uint8_t bytes[LZPT_TOC_ENTRY_SIZE];
    if (!read_in(reader, reader.header.toc_offset + std::uint64_t{index} * LZPT_TOC_ENTRY_SIZE, bytes, sizeof bytes)) {
        return LZPT_STATUS_READ_ERROR;
    }
    lzpt_toc_entry entry{};
    const int last = index + 1 == reader.header.block_count ? 1 : 0;
    info->within = parse_toc_entry(bytes, reader.size, last, &entry) == LZPT_STATUS_OK ? 1 : 0;
    info->offset = entry.block_offset;
    info->compressed_size = entry.compressed_size;
    info->method = -1;
    if (info->within != 0 && entry.present > 0) {
        std::uint8_t method = 0;
        if (!read_in(reader, entry.block_offset, &method, 1)) {
            return LZPT_STATUS_READ_ERROR;
        }
        info->method = method;
    }
    return LZPT_STATUS_OK;
}

void reader_close(lzpt_reader* reader) { delete reader; }

bool reader_open_from_footer(lzpt_source* source, std::uint64_t offset, lzpt_reader* reader, lzpt_status* status,
                             lzpt_failure* failure) {
    lzpt_reader& r = *reader;
    r.source = source;
    r.base = offset;
    *status = LZPT_STATUS_OK;
    std::uint64_t end = 0;
    FooterInfo names{};
    // Whatever a failed search left there is the header's failure again.
    lzpt_failure searched{};
    *status = naming_footer(r, &end, &names, &searched);
    if (*status != LZPT_STATUS_OK || end == 0) {
        if (*status != LZPT_STATUS_OK && failure != nullptr) {
            *failure = searched;
        }
        return false;
    }
    bool intact = false;
    std::uint32_t blocks = 0;
    *status = trailer_named(r, end, names, &intact, &blocks, &searched);
    if (*status == LZPT_STATUS_OK && intact) {
        r.header = lzpt_header{};
        r.size = held(r);
        *status = move_toc(r, names.trailer_position, blocks, &searched);
    }
    if (*status != LZPT_STATUS_OK && failure != nullptr) {
        *failure = searched;
    }
    if (*status == LZPT_STATUS_OK && intact && failure != nullptr) {
        *failure = lzpt_failure{};
    }
    return *status == LZPT_STATUS_OK && intact;
}

void restore_options_init(lzpt_restore_options& options) {
    options = lzpt_restore_options{};
    options.size = sizeof options;
    options.trailer = LZPT_TRAILER_CHECK;
}

bool restore_options_of(const lzpt_restore_options* given, lzpt_restore_options* options) {
    restore_options_init(*options);
    return given == nullptr || struct_copy(options, given, given->size);
}

}  // namespace lzpt
