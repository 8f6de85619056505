#include "restore_file.h"

#include "lzpt.h"
#include "lzpt_block_reader.h"
#include "lzpt_container.h"
#include "lzpt_pack_container.h"
#include "lzpt_trailer.h"
#include "ordered_pool.h"
#include "temporary_file.h"
#include "progress.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

namespace {

constexpr auto BLOCK = static_cast<std::size_t>(LZPT_BLOCK_SIZE);

// The input's bytes, readable at any position: the input itself when it is a
// regular file, else what it gave so far, held in memory up to a bound and
// beyond it in a temporary file. A stream is read only as far as a reader has
// asked, so that what is held is never more than a container's header and
// table of contents can reach.
struct Source {
    std::FILE* file = nullptr;  // the input or the temporary file; null: `held` only
    File temporary;
    std::vector<std::uint8_t> held;
    std::uint64_t size = 0;  // bytes readable
    bool ended = false;      // `size` is all the input has
};

int seek_to(std::FILE* f, std::uint64_t position) {
#ifdef _WIN32
    return _fseeki64(f, static_cast<long long>(position), SEEK_SET);
#else
    return fseeko(f, static_cast<off_t>(position), SEEK_SET);
#endif
}

void source_init(const Input& in, Source& src) {
    if (in.regular) {
        src.file = in.stream;
        src.size = in.size;
        src.ended = true;
    }
}

// Makes the input's bytes up to `end` readable, or as many as it has.
bool source_extend(Input& in, Source& src, std::uint64_t end) {
    if (src.ended || src.size >= end) {
        return true;
    }
    std::vector<std::uint8_t> chunk(BLOCK);
    while (src.size < end) {
        const std::size_t want = end - src.size < BLOCK ? static_cast<std::size_t>(end - src.size) : BLOCK;
        std::size_t n = 0;
        if (!read_input(in, chunk.data(), want, n)) {
            return false;
        }
        if (!src.temporary && src.held.size() + n > LZPT_HOLD_IN_MEMORY) {
            src.temporary.reset(lzpt_temporary_file());
            if (!src.temporary || (!src.held.empty() && std::fwrite(src.held.data(), 1, src.held.size(),
                                                                    src.temporary.get()) != src.held.size())) {
                report_errno("write a temporary file for", in.name);
                return false;
            }
            src.held.clear();
            src.held.shrink_to_fit();
        }
        if (src.temporary) {
            // Reads move the position: appends go to the end.
            if (seek_to(src.temporary.get(), src.size) != 0 ||
                std::fwrite(chunk.data(), 1, n, src.temporary.get()) != n || std::fflush(src.temporary.get()) != 0) {
                report_errno("write a temporary file for", in.name);
                return false;
            }
            src.file = src.temporary.get();
        } else {
            src.held.insert(src.held.end(), chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(n));
        }
        src.size += n;
        if (n < want) {
            src.ended = true;
            break;
        }
    }
    return true;
}

// Reads exactly `size` bytes at `position` (known to lie within the source).
bool read_at(const Source& src, const Input& in, std::uint64_t position, std::uint8_t* dst, std::size_t size) {
    if (size == 0) {
        return true;
    }
    if (src.file == nullptr) {
        std::memcpy(dst, src.held.data() + position, size);
        return true;
    }
    if (seek_to(src.file, position) != 0 || std::fread(dst, 1, size, src.file) != size) {
        if (std::ferror(src.file) == 0) {
            errno = 0;
            std::fprintf(stderr, "lzpt: cannot read '%s': the file changed while being read\n", in.name.c_str());
        } else {
            report_errno("read", in.name);
        }
        return false;
    }
    return true;
}

enum class Trailer { None, Ok, Damaged };

// One container of the input (several when containers were joined): its
// header, TOC and block checksums read in bounded windows, and its trailer.
// Positions count from the container's first byte, `base` in the input.
struct Container {
    const Source* src = nullptr;
    std::uint64_t base = 0;
    std::uint64_t size = 0;      // from the header to the footer, or the farthest byte the TOC names
    bool last = false;           // its end is unknown: nothing after it is read
    bool reach_pending = false;  // without a trailer: `size` is the rest of the file until the TOC is read
    bool refused = false;        // open_container failed on what the file holds, not on reading it
    bool damaged = false;        // salvaged: its trailer or footer is damaged or missing (reported)
    lzpt_header header{};
    Trailer trailer_state = Trailer::None;
    TrailerInfo trailer{};
    std::uint64_t trailer_at = 0;
    std::vector<std::uint8_t> toc_window;  // entries from `window_first` on
    std::uint64_t window_first = 0;
    std::uint64_t window_count = 0;
    std::vector<std::uint8_t> sum_window;  // block checksums from `sum_first` on
    std::uint64_t sum_first = 0;
    std::uint64_t sum_count = 0;
};

bool read_at(const Container& c, const Input& in, std::uint64_t position, std::uint8_t* dst, std::size_t size) {
    return read_at(*c.src, in, c.base + position, dst, size);
}

constexpr std::uint64_t TOC_WINDOW = 8192;  // entries (and block checksums) read at once

// Reads `count` 8-byte items from `at` on into `window` when `index` is not
// there yet; items before `first + count` are in it.
bool window_read(const Container& c, const Input& in, std::uint64_t at, std::uint64_t index, std::uint64_t total,
                 std::vector<std::uint8_t>& window, std::uint64_t& first, std::uint64_t& count) {
    if (index >= first && index < first + count) {
        return true;
    }
    first = index;
    count = total - index < TOC_WINDOW ? total - index : TOC_WINDOW;
    window.resize(static_cast<std::size_t>(count * 8));
    return read_at(c, in, at + index * 8, window.data(), window.size());
}

// Whether the trailer's own checksum, over its head and every block
// checksum, holds: read in windows, whatever the block count.
bool trailer_checksum_holds(const Container& c, const Input& in, const std::uint8_t* head, bool& holds) {
    const std::unique_ptr<LzptHasher, void (*)(LzptHasher*)> hasher(lzpt_hasher_new(), lzpt_hasher_free);
    if (!hasher) {
        throw std::bad_alloc();
    }
    lzpt_hasher_update(hasher.get(), head, LZPT_TRAILER_HEAD_SIZE);
    const std::uint64_t sums = std::uint64_t{c.header.block_count} * 8;
    std::vector<std::uint8_t> window(static_cast<std::size_t>(sums < TOC_WINDOW * 8 ? sums : TOC_WINDOW * 8));
    for (std::uint64_t done = 0; done < sums;) {
        const std::size_t n = sums - done < window.size() ? static_cast<std::size_t>(sums - done) : window.size();
        if (!read_at(c, in, c.trailer_at + LZPT_TRAILER_HEAD_SIZE + done, window.data(), n)) {
            return false;
        }
        lzpt_hasher_update(hasher.get(), window.data(), n);
        done += n;
    }
    std::uint8_t stored[8];
    if (!read_at(c, in, c.trailer_at + LZPT_TRAILER_HEAD_SIZE + sums, stored, sizeof stored)) {
        return false;
    }
    holds = lzpt_hasher_digest(hasher.get()) == lzpt_le64(stored);
    return true;
}

// The farthest byte that the header and TOC of a container without a
// trailer name: where it ends. Never before its header's end, whatever the
// TOC's place: the next container starts further on.
bool toc_reach(Container& c, const Input& in, std::uint64_t& reach) {
    reach = std::max<std::uint64_t>(LZPT_HEADER_SIZE, std::uint64_t{c.header.toc_offset} + c.header.toc_size);
    for (std::uint64_t i = 0; i < c.header.block_count; ++i) {
        if (!window_read(c, in, c.header.toc_offset, i, c.header.block_count, c.toc_window, c.window_first,
                         c.window_count)) {
            return false;
        }
        const std::uint8_t* const entry = c.toc_window.data() + (i - c.window_first) * LZPT_TOC_ENTRY_SIZE;
        const std::uint64_t end = std::uint64_t{get_le32(entry)} + get_le32(entry + 4);
        reach = end > reach ? end : reach;
    }
    return true;
}

// Whether the input ends with a footer that names a container starting at
// `base`: the trailer found from the end, whatever the header says. Only
// an input known to its end is asked.
bool footer_at_end_names(const Input& in, const Source& src, std::uint64_t base, bool& named) {
    named = false;
    if (!src.ended || src.size - base < LZPT_HEADER_SIZE + LZPT_TRAILER_FIXED_SIZE + LZPT_FOOTER_SIZE) {
        return true;
    }
    std::uint8_t bytes[LZPT_FOOTER_SIZE];
    if (!read_at(src, in, src.size - LZPT_FOOTER_SIZE, bytes, sizeof bytes)) {
        return false;
    }
    FooterInfo info{};
    named = lzpt_footer_parse(bytes, sizeof bytes, &info) == TrailerStatus::Ok &&
            info.container_size == src.size - base;
    return true;
}

void report(const Input& in, const char* what) { std::fprintf(stderr, "lzpt: '%s': %s\n", in.name.c_str(), what); }

constexpr const char* DAMAGED_TRAILER =
    "damaged trailer: nothing restored (--salvage restores the whole blocks, unchecked; -l lists them)";

// Said by a salvage when the trailer cannot be used.
void report_whole_blocks(const Input& in, const char* what) {
    std::fprintf(stderr, "lzpt: '%s': %s: sizes and checksums unknown, restored as whole blocks of 65,536 bytes\n",
                 in.name.c_str(), what);
}

bool container_end(Container& c, Input& in, Source& src);

// Reads the container that starts at `base`: its header, then its trailer
// (the magic before anything else), then the footer. Without `listing`
// anything that keeps the restore from being exact is reported and fails;
// with it, a damaged or missing trailer shows in the listing instead. With
// `salvage` it is reported and the blocks are still restored: checked
// against an intact trailer whose footer is damaged, as whole blocks without
// one.
bool open_container(Input& in, Source& src, std::uint64_t base, bool listing, bool salvage, Container& c) {
    c.src = &src;
    c.base = base;
    const auto available = [&] { return src.size - base; };
    // The magic first: of a stream that is not a container, 4 bytes are read.
    std::uint8_t head[LZPT_HEADER_SIZE] = {};
    if (!source_extend(in, src, base + sizeof LZPT_MAGIC)) {
        return false;
    }
    if (available() >= sizeof LZPT_MAGIC && !read_at(c, in, 0, head, sizeof LZPT_MAGIC)) {
        return false;
    }
    if (available() < sizeof LZPT_MAGIC || std::memcmp(head, LZPT_MAGIC, sizeof LZPT_MAGIC) != 0) {
        if (base == 0) {
            std::fprintf(stderr, "lzpt: '%s' is not an LZPT container\n", in.name.c_str());
        } else {
            std::fprintf(stderr,
                         "lzpt: '%s': the bytes after the container's end (from byte %llu) are not a container\n",
                         in.name.c_str(), static_cast<unsigned long long>(base));
        }
        c.refused = true;
        return false;
    }
    if (!source_extend(in, src, base + LZPT_HEADER_SIZE)) {
        return false;
    }
    const auto head_size = static_cast<std::size_t>(available() < LZPT_HEADER_SIZE ? available() : LZPT_HEADER_SIZE);
    if (!read_at(c, in, 0, head, head_size)) {
        return false;
    }
    if (head_size == LZPT_HEADER_SIZE &&
        !source_extend(in, src, base + std::uint64_t{get_le32(head + 8)} + get_le32(head + 12))) {
        return false;
    }
    if (lzpt_parse_header(head, head_size, available(), &c.header) != LZPT_STATUS_OK) {
        report(in, "damaged container: the table of contents lies past the end");
        c.refused = true;
        return false;
    }
    const bool marked = std::memcmp(head + 4, LZPT_CONTAINER_MARK, sizeof LZPT_CONTAINER_MARK) == 0;
    const std::uint32_t blocks = c.header.block_count;

    // The trailer: its magic and head first, the block checksums only then.
    c.trailer_at = std::uint64_t{c.header.toc_offset} + c.header.toc_size;
    std::uint8_t trailer_head[LZPT_TRAILER_HEAD_SIZE] = {};
    if (!source_extend(in, src, base + c.trailer_at + LZPT_TRAILER_HEAD_SIZE)) {
        return false;
    }
    // An empty TOC may lie past the end: then no trailer follows it.
    const std::uint64_t after_toc = c.trailer_at < available() ? available() - c.trailer_at : 0;
    const auto trailer_head_size = static_cast<std::size_t>(
        after_toc < LZPT_TRAILER_HEAD_SIZE ? after_toc : LZPT_TRAILER_HEAD_SIZE);
    if (!read_at(c, in, c.trailer_at, trailer_head, trailer_head_size)) {
        return false;
    }
    TrailerStatus status = lzpt_trailer_parse_head(trailer_head, trailer_head_size, blocks, &c.trailer);
    const std::uint64_t trailer_end = c.trailer_at + lzpt_trailer_size(blocks);
    if (status == TrailerStatus::Ok) {
        // Cut short, or its own checksum does not hold.
        bool holds = false;
        if (!source_extend(in, src, base + trailer_end) ||
            (available() >= trailer_end && !trailer_checksum_holds(c, in, trailer_head, holds))) {
            return false;
        }
        if (!holds) {
            status = TrailerStatus::Damaged;
        }
    }

    // The footer after a whole trailer: it must name this container.
    TrailerStatus footer = TrailerStatus::Absent;
    if (status != TrailerStatus::Absent && available() >= trailer_end) {
        if (!source_extend(in, src, base + trailer_end + LZPT_FOOTER_SIZE)) {
            return false;
        }
        std::uint8_t bytes[LZPT_FOOTER_SIZE];
        const std::uint64_t left = available() - trailer_end;
        const auto size = static_cast<std::size_t>(left < LZPT_FOOTER_SIZE ? left : LZPT_FOOTER_SIZE);
        FooterInfo info{};
        if (!read_at(c, in, trailer_end, bytes, size)) {
            return false;
        }
        footer = lzpt_footer_parse(bytes, size, &info);
        if (footer == TrailerStatus::Ok &&
            (info.trailer_position != c.trailer_at || info.container_size != trailer_end + LZPT_FOOTER_SIZE)) {
            footer = TrailerStatus::Damaged;
        }
    }

    switch (status) {
        case TrailerStatus::Ok:
            if (footer == TrailerStatus::Ok) {
                c.size = trailer_end + LZPT_FOOTER_SIZE;
            } else if (footer == TrailerStatus::Absent && !marked) {
                c.size = trailer_end;  // written before containers had a footer
            } else if (salvage) {
                report(in, "damaged container: its footer is missing or damaged (cut short?)");
                c.damaged = true;
                c.size = available();
                c.last = true;
            } else {
                if (!listing) {
                    report(in, "damaged container: its footer is missing or damaged (cut short?)");
                    c.refused = true;
                    return false;
                }
                c.trailer_state = Trailer::Damaged;
                c.size = available();
                c.last = true;
                return true;
            }
            c.trailer_state = Trailer::Ok;
            return true;
        case TrailerStatus::Damaged:
            if (salvage) {
                report_whole_blocks(in, "damaged trailer");
                c.damaged = true;
            } else if (!listing) {
                report(in, DAMAGED_TRAILER);
                c.refused = true;
                return false;
            }
            c.trailer_state = Trailer::Damaged;
            // The footer still tells where the container ends.
            c.size = footer == TrailerStatus::Ok ? trailer_end + LZPT_FOOTER_SIZE : available();
            c.last = footer != TrailerStatus::Ok;
            return true;
        case TrailerStatus::Absent:
            break;
    }
    bool named = false;
    if (!marked && !footer_at_end_names(in, src, base, named)) {
        return false;
    }
    if (marked || named) {
        // lzpt wrote it: the trailer is missing where the header says.
        constexpr const char* missing =
            "damaged container: no trailer after the table of contents (cut short, or a damaged header)";
        if (salvage) {
            report_whole_blocks(in, missing);
            c.damaged = true;
        } else if (!listing) {
            report(in, missing);
            c.refused = true;
            return false;
        }
        c.trailer_state = Trailer::Damaged;
        c.size = available();
        c.last = true;
        return true;
    }
    // Another writer's container: it ends with the farthest byte it names.
    // In a file that is known once the TOC has been read for the restore (a
    // TOC the file claims, sparse or not, is not read ahead for nothing);
    // a stream is held that far first.
    if (in.regular) {
        c.size = available();
        c.reach_pending = true;
        return true;
    }
    return container_end(c, in, src);
}

// Where a container without a trailer ends: the farthest byte it names.
bool container_end(Container& c, Input& in, Source& src) {
    std::uint64_t reach = 0;
    if (!toc_reach(c, in, reach) || !source_extend(in, src, c.base + reach)) {
        return false;
    }
    const std::uint64_t available = src.size - c.base;
    c.size = reach < available ? reach : available;
    c.reach_pending = false;
    return true;
}

bool toc_entry(Container& c, const Input& in, std::uint32_t index, lzpt_toc_entry& entry, bool& fits) {
    if (!window_read(c, in, c.header.toc_offset, index, c.header.block_count, c.toc_window, c.window_first,
                     c.window_count)) {
        return false;
    }
    const std::uint8_t* const bytes = c.toc_window.data() + (index - c.window_first) * LZPT_TOC_ENTRY_SIZE;
    fits = lzpt_parse_toc_entry(bytes, c.size, index + 1 == c.header.block_count ? 1 : 0, &entry) == LZPT_STATUS_OK;
    return true;
}

bool block_checksum(Container& c, const Input& in, std::uint32_t index, std::uint64_t& sum) {
    if (!window_read(c, in, c.trailer_at + LZPT_TRAILER_HEAD_SIZE, index, c.header.block_count, c.sum_window,
                     c.sum_first, c.sum_count)) {
        return false;
    }
    sum = lzpt_le64(c.sum_window.data() + (index - c.sum_first) * 8);
    return true;
}

std::uint64_t plain_size(const Container& c) {
    return c.trailer_state == Trailer::Ok ? c.trailer.original_size : std::uint64_t{c.header.block_count} * BLOCK;
}

// What became of one block.
enum class BlockFault { None, PastTheEnd, TooLarge, Long, Decode, Checksum, Unreadable };

// A block claiming more than this is not read ahead with the others: the
// calling thread decodes it when its turn comes, reading it a bounded piece
// at a time, so that memory depends neither on the claims nor on the number
// of blocks in flight. The packer's blocks take at most 65,544 bytes.
constexpr std::uint32_t READ_AHEAD_CLAIM = 80 * 1024;

// Where a long block's bytes are read from, for lzpt_decode_block_read.
struct LongBlock {
    const Source* src;
    const Input* in;
    std::uint64_t offset;
};

bool read_long_block(void* context, std::uint64_t offset, std::uint8_t* dst, std::size_t size) {
    const auto* block = static_cast<const LongBlock*>(context);
    return read_at(*block->src, *block->in, block->offset + offset, dst, size);
}

struct Item {
    std::vector<std::uint8_t> packed;  // READ_AHEAD_CLAIM bytes at most
    lzpt_toc_entry entry;
    std::uint8_t plain[LZPT_BLOCK_SIZE];
    std::uint64_t checksum;  // the trailer's, for this block
    BlockFault fault;
    lzpt_status status;
};

// Blocks go to the workers in batches: one block decodes in tens of
// microseconds, less than handing it between threads costs.
constexpr std::uint32_t BATCH = 8;

struct Slot {
    std::uint32_t first;  // index of items[0]
    std::uint32_t count;
    Item items[BATCH];
};

// What is wrong with a block, after "block #N".
struct FaultText {
    char text[64];
};

FaultText fault_text(const Item& item) {
    FaultText t{};
    const char* what = "";
    switch (item.fault) {
        case BlockFault::None:
        case BlockFault::Long:
            break;
        case BlockFault::PastTheEnd:
            std::snprintf(t.text, sizeof t.text, "lies past the end of the file");
            return t;
        case BlockFault::Unreadable:
            std::snprintf(t.text, sizeof t.text, "cannot be read");
            return t;
        case BlockFault::TooLarge:
            what = "it claims 2 GiB or more";
            break;
        case BlockFault::Decode:
            what = item.status == LZPT_STATUS_SHORT_BLOCK      ? "its data ends before 65,536 bytes"
                   : item.status == LZPT_STATUS_UNKNOWN_METHOD ? "unknown chunk method"
                                                               : "malformed data";
            break;
        case BlockFault::Checksum:
            what = "checksum mismatch";
            break;
    }
    std::snprintf(t.text, sizeof t.text, "is damaged (%s)", what);
    return t;
}

// Whether the `size` bytes at `p` are all zero; data that is not gives up at
// its first non-zero byte.
bool all_zero(const std::uint8_t* p, std::size_t size) {
    return size == 0 || (p[0] == 0 && std::memcmp(p, p + 1, size - 1) == 0);
}

struct HasherFree {
    void operator()(LzptHasher* h) const { lzpt_hasher_free(h); }
};

// Restores one container's blocks to `out` (or only checks them), after
// `written` bytes of the containers before it. A salvage writes zeros in
// place of each damaged block, names it with its bytes in the output, and
// sets `damaged`.
bool restore_container(RestoreContext& ctx, Input& in, Container& c, Output* out, Slot* slots, int slot_count,
                       Progress& progress, std::uint64_t& written, bool& damaged) {
    const bool checked = c.trailer_state == Trailer::Ok;
    const std::unique_ptr<LzptHasher, HasherFree> hasher(lzpt_hasher_new());
    if (!hasher) {
        throw std::bad_alloc();
    }
    const std::uint64_t total = plain_size(c);
    std::uint64_t done = 0;
    std::uint64_t packed_done = c.base;  // compressed bytes of the blocks written, earlier containers' included
    std::uint32_t next = 0;
    progress.total = written + total;

    // A block that cannot be read from the file is reported in order, when
    // its turn comes, so the first fault named is the same for any thread
    // count; nothing after it is read (a salvage reads on).
    bool stop_filling = false;
    bool any_block_damaged = false;
    OrderedJob job;
    job.fill = [&](int s) {
        if (next == c.header.block_count || stop_filling) {
            return Fill::End;
        }
        Slot& slot = slots[static_cast<std::size_t>(s)];
        slot.first = next;
        slot.count = 0;
        while (slot.count < BATCH && next < c.header.block_count && !stop_filling) {
            Item& item = slot.items[slot.count];
            lzpt_toc_entry entry{};
            bool fits = false;
            if (!toc_entry(c, in, next, entry, fits) || (checked && !block_checksum(c, in, next, item.checksum))) {
                return Fill::Fail;
            }
            item.entry = entry;
            item.fault = !fits                                           ? BlockFault::PastTheEnd
                         : entry.compressed_size >= LZPT_MAX_BLOCK_INPUT ? BlockFault::TooLarge
                         : entry.present > READ_AHEAD_CLAIM              ? BlockFault::Long
                                                                         : BlockFault::None;
            if (item.fault == BlockFault::Long) {
                item.packed.clear();
            } else if (item.fault != BlockFault::None) {
                stop_filling = !ctx.salvage;
                item.packed.clear();
            } else {
                item.packed.resize(entry.present);
                if (!read_at(c, in, entry.block_offset, item.packed.data(), item.packed.size())) {
                    if (!ctx.salvage) {
                        return Fill::Fail;
                    }
                    // A bad sector: read_at said why; the blocks after it may read.
                    if (c.src->file != nullptr) {
                        std::clearerr(c.src->file);
                    }
                    item.fault = BlockFault::Unreadable;
                }
            }
            ++slot.count;
            ++next;
        }
        return Fill::Task;
    };
    job.work = [&](int s, int /*worker*/) {
        Slot& slot = slots[static_cast<std::size_t>(s)];
        for (std::uint32_t i = 0; i < slot.count; ++i) {
            Item& item = slot.items[i];
            if (item.fault != BlockFault::None) {
                continue;
            }
            item.status = lzpt_decode_block(item.packed.data(), item.packed.size(), item.plain, nullptr);
            if (item.status != LZPT_STATUS_OK) {
                item.fault = BlockFault::Decode;
            } else if (checked && lzpt_checksum(item.plain, BLOCK) != item.checksum) {
                item.fault = BlockFault::Checksum;
            }
        }
    };
    bool out_of_memory = false;
    job.take = [&](int s) {
        Slot& slot = slots[static_cast<std::size_t>(s)];
        for (std::uint32_t i = 0; i < slot.count; ++i) {
            Item& item = slot.items[i];
            const std::uint32_t index = slot.first + i;
            if (item.fault == BlockFault::Long) {
                LongBlock from{c.src, &in, c.base + item.entry.block_offset};
                item.status = lzpt_decode_block_read(read_long_block, &from, item.entry.present, item.plain, nullptr);
                if (item.status == LZPT_STATUS_READ_ERROR && !ctx.salvage) {
                    return false;  // read_at said why
                }
                if (item.status == LZPT_STATUS_NO_MEMORY) {
                    out_of_memory = true;
                    return false;
                }
                if (item.status == LZPT_STATUS_READ_ERROR && c.src->file != nullptr) {
                    std::clearerr(c.src->file);
                }
                item.fault = item.status == LZPT_STATUS_READ_ERROR                          ? BlockFault::Unreadable
                             : item.status != LZPT_STATUS_OK                                ? BlockFault::Decode
                             : checked && lzpt_checksum(item.plain, BLOCK) != item.checksum ? BlockFault::Checksum
                                                                                            : BlockFault::None;
            }
            const std::uint64_t left = total - done;
            const std::size_t n = left < BLOCK ? static_cast<std::size_t>(left) : BLOCK;
            if (item.fault != BlockFault::None && item.fault != BlockFault::Long) {
                const FaultText what = fault_text(item);
                if (!ctx.salvage) {
                    std::fprintf(stderr, "lzpt: '%s': block #%lu %s\n", in.name.c_str(),
                                 static_cast<unsigned long>(index), what.text);
                    return false;
                }
                const std::uint64_t first = written + done;
                std::fprintf(stderr, "lzpt: '%s': block #%lu %s: bytes %llu to %llu %s\n", in.name.c_str(),
                             static_cast<unsigned long>(index), what.text, static_cast<unsigned long long>(first),
                             static_cast<unsigned long long>(first + n - 1), out != nullptr ? "zeroed" : "lost");
                std::memset(item.plain, 0, BLOCK);
                any_block_damaged = true;
            } else {
                packed_done += item.entry.present;
            }
            lzpt_hasher_update(hasher.get(), item.plain, n);
            if (out != nullptr && n != 0) {
                if (out->sparse && all_zero(item.plain, n)) {
                    if (!skip_output(*out, n)) {
                        return false;
                    }
                } else if (std::fwrite(item.plain, 1, n, out->stream) != n) {
                    report_errno("write", out->path);
                    return false;
                }
            }
            done += n;
        }
        progress_update(progress, written + done, packed_done);
        return true;
    };
    if (!run_ordered(job, ctx.threads, slot_count)) {
        if (out_of_memory) {
            throw std::bad_alloc();
        }
        return false;
    }
    written += done;
    damaged = damaged || any_block_damaged;
    if (checked && !any_block_damaged && lzpt_hasher_digest(hasher.get()) != c.trailer.original_checksum) {
        report(in, "the restored file does not match its checksum");
        if (!ctx.salvage) {
            return false;
        }
        damaged = true;
    }
    return true;
}

}  // namespace

struct RestoreSlots {
    std::unique_ptr<Slot[]> slots;
    int count;
};

void RestoreSlotsFree::operator()(RestoreSlots* s) const { delete s; }

// Containers joined one after the other restore one after the other, each
// from its own first byte; what follows the last must be nothing.
bool restore_file(RestoreContext& ctx, Input& in, Output* out) {
    const auto fail = [&] {
        if (out != nullptr) {
            abandon_output(*out);
        }
        return false;
    };
    const int slot_count = ctx.threads <= 1 ? 1 : 2 * ctx.threads;
    if (!ctx.slots || ctx.slots->count != slot_count) {
        ctx.slots.reset(
            new RestoreSlots{std::unique_ptr<Slot[]>(new Slot[static_cast<std::size_t>(slot_count)]), slot_count});
    }
    Slot* const slots = ctx.slots->slots.get();
    Source src;
    source_init(in, src);
    Progress progress;
    progress_start(progress, ctx.progress, in.name, 0);
    std::uint64_t written = 0;
    bool unchecked = false;  // a container without a trailer
    bool damaged = false;
    bool ok = true;
    for (std::uint64_t base = 0;;) {
        Container c;
        if (!open_container(in, src, base, false, ctx.salvage, c)) {
            // A salvage keeps what the containers before restored.
            ok = ctx.salvage && c.refused && base > 0;
            damaged = true;
            break;
        }
        if (!restore_container(ctx, in, c, out, slots, slot_count, progress, written, damaged)) {
            ok = false;
            break;
        }
        damaged = damaged || c.damaged;
        unchecked = unchecked || c.trailer_state == Trailer::None;
        if (c.reach_pending && !container_end(c, in, src)) {
            ok = false;
            break;
        }
        base += c.size;
        if (!source_extend(in, src, base + 1)) {
            ok = false;
            break;
        }
        if (base >= src.size) {
            break;
        }
    }
    progress_end(progress);
    ctx.damaged = ok && damaged;
    if (!ok) {
        return fail();
    }
    // Zero blocks skipped at the end are bytes of the file too.
    if (out != nullptr && out->sparse && !set_output_size(*out, written)) {
        return fail();
    }
    if (out != nullptr && !finish_output(*out, in)) {
        return false;
    }
    if (unchecked && !ctx.quiet) {
        std::fprintf(stderr, "lzpt: '%s' has no trailer: restored as whole blocks of 65,536 bytes, unchecked\n",
                     in.name.c_str());
    }
    if (ctx.verbose) {
        const double seconds = progress_seconds(progress);
        std::fprintf(stderr, "lzpt: '%s'%s%s: %llu bytes%s, %.2f s, %.1f MB/s\n", in.name.c_str(),
                     out != nullptr ? " -> '" : "", out != nullptr ? (out->path + "'").c_str() : "",
                     static_cast<unsigned long long>(written), unchecked || damaged ? "" : ", checksums verified",
                     seconds, seconds > 0 ? static_cast<double>(written) / seconds / 1e6 : 0.0);
    }
    return true;
}

namespace {

// The ratio column: packed size in percent of the plain size, "---" when
// that says nothing (nothing to pack, or a tiny input that the container's
// fixed parts make many times larger).
struct Ratio {
    char text[16];
};

Ratio ratio_text(std::uint64_t packed, std::uint64_t plain) {
    Ratio r{};
    const double percent = plain == 0 ? 0.0 : 100.0 * static_cast<double>(packed) / static_cast<double>(plain);
    if (plain == 0 || percent >= 999.95) {
        std::snprintf(r.text, sizeof r.text, "---");
    } else {
        std::snprintf(r.text, sizeof r.text, "%.1f%%", percent);
    }
    return r;
}

void print_list_header() {
    std::printf("%10s %12s %12s %7s %8s  %s\n", "blocks", "packed", "plain", "ratio", "trailer", "name");
}

bool flush_listing() {
    if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0) {
        report_errno("write", "(stdout)");
        return false;
    }
    return true;
}

void list_row(std::uint64_t blocks, std::uint64_t packed, std::uint64_t plain, const char* trailer,
              const std::string& name) {
    std::printf("%10llu %12llu %12llu %7s %8s  %s\n", static_cast<unsigned long long>(blocks),
                static_cast<unsigned long long>(packed), static_cast<unsigned long long>(plain),
                ratio_text(packed, plain).text, trailer, name.c_str());
}

bool list_blocks(Container& c, const Input& in) {
    std::printf("%10s %12s %12s  %s\n", "block", "offset", "size", "method");
    for (std::uint32_t i = 0; i < c.header.block_count; ++i) {
        lzpt_toc_entry entry{};
        bool fits = false;
        if (!toc_entry(c, in, i, entry, fits)) {
            return false;
        }
        std::uint8_t method = 0;
        const char* kind = "past the end";
        if (fits && entry.present > 0) {
            if (!read_at(c, in, entry.block_offset, &method, 1)) {
                return false;
            }
            kind = method == LZPT_METHOD_STORED ? "stored" : method == LZPT_METHOD_LZ ? "LZ" : "unknown";
        }
        std::printf("%10lu %12lu %12lu  %s\n", static_cast<unsigned long>(i),
                    static_cast<unsigned long>(entry.block_offset), static_cast<unsigned long>(entry.compressed_size),
                    kind);
    }
    return true;
}

}  // namespace

bool list_totals(const RestoreContext& ctx) {
    if (ctx.listed == 0) {
        return true;
    }
    if (ctx.verbose) {
        print_list_header();
    }
    list_row(ctx.listed_blocks, ctx.listed_packed, ctx.listed_plain, "", "(totals)");
    return flush_listing();
}

// A row per container (joined containers: one each, numbered, then their
// total); a damaged trailer shows, and the row still says what the header
// and TOC hold. The heading stands once above the first row, and again
// above each row after a block table.
bool list_file(RestoreContext& ctx, Input& in) {
    Source src;
    source_init(in, src);
    bool heading = ctx.listed == 0 || ctx.verbose;
    std::uint64_t blocks = 0;
    std::uint64_t packed = 0;
    std::uint64_t plain = 0;
    bool ok = true;
    int count = 0;
    for (std::uint64_t base = 0;;) {
        Container c;
        if (!open_container(in, src, base, true, false, c)) {
            ok = false;
            break;
        }
        ++count;
        c.last = c.last || c.reach_pending;  // the rest of the file, unread
        blocks += c.header.block_count;
        packed += c.size;
        plain += plain_size(c);
        base += c.size;
        bool more = false;
        if (!c.last) {
            if (!source_extend(in, src, base + 1)) {
                ok = false;
                break;
            }
            more = base < src.size;
        }
        const std::string name = count == 1 && !more ? in.name : in.name + " #" + std::to_string(count);
        if (heading) {
            print_list_header();
        }
        list_row(c.header.block_count, c.size, plain_size(c),
                 c.trailer_state == Trailer::Ok        ? "yes"
                 : c.trailer_state == Trailer::Damaged ? "damaged"
                                                       : "no",
                 name);
        heading = ctx.verbose;
        if (ctx.verbose && !list_blocks(c, in)) {
            ok = false;
            break;
        }
        if (!more) {
            break;
        }
    }
    if (count > 1) {
        if (heading) {
            print_list_header();
        }
        list_row(blocks, packed, plain, "", in.name);
    }
    if (count > 0) {
        ++ctx.listed;
        ctx.listed_blocks += blocks;
        ctx.listed_packed += packed;
        ctx.listed_plain += plain;
    }
    return flush_listing() && ok;
}
