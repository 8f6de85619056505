/*
 * Turns an LZPT container back into the plain bytes it was packed from, or prints a summary of it.
 * Both entry points first go through open_container, which makes the input readable at any
 * position and parses its header and trailer, then fetch table entries through toc_entry.
 * Restoring runs three callbacks over a ring of slots: fill reads packed blocks, work decodes them
 * in place, and take reports faults, hashes and writes in block order. The Container is shared by
 * the callbacks, and its file position and table window change as they are used, so work keeps to
 * memory already loaded.
 */
#include "restore_file.h"

#include "lzpt.h"
#include "lzpt_block_reader.h"
#include "lzpt_pack_container.h"
#include "lzpt_trailer.h"
#include "ordered_pool.h"
#include "progress.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

namespace {

constexpr auto BLOCK = static_cast<std::size_t>(LZPT_BLOCK_SIZE);

// The container's bytes, readable at any position: the input itself when it
// is a regular file, else everything it gave, held in memory up to a bound
// and beyond it in a temporary file.
struct Source {
    // Not owned here: it points to the Input's stream or to what `temporary` holds, so the Input
    // must outlive the Source.
    std::FILE* file = nullptr;  // the input or the temporary file; null: `held` only
    File temporary;
    std::vector<std::uint8_t> held;
    std::uint64_t size = 0;
};

int seek_to(std::FILE* f, std::uint64_t position) {
#ifdef _WIN32
    // The seek takes a 64-bit position because a plain fseek takes a long, which has 32 bits on
    // Windows and could not reach past 2 GiB.
    return _fseeki64(f, static_cast<long long>(position), SEEK_SET);
#else
    return fseeko(f, static_cast<off_t>(position), SEEK_SET);
#endif
}

// A regular file is not read here at all; its size is taken from the Input. Other inputs are
// drained to their end, since a pipe cannot be sought and the header's table offset may point
// anywhere.
bool load_source(Input& in, Source& src) {
    if (in.regular) {
        src.file = in.stream;
        src.size = in.size;
        return true;
    }
    std::vector<std::uint8_t> chunk(BLOCK);
    for (;;) {
        std::size_t n = 0;
        if (!read_input(in, chunk.data(), chunk.size(), n)) {
            return false;
        }
        if (n == 0) {
            break;
        }
        // Tested before the chunk is added, so `held` does not grow past the bound. The bytes held
        // so far go into the temporary file first, which keeps a position in that file equal to
        // the position in the input. Once the file exists, later chunks skip this branch and are
        // appended to it.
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
            if (std::fwrite(chunk.data(), 1, n, src.temporary.get()) != n) {
                report_errno("write a temporary file for", in.name);
                return false;
            }
        } else {
            src.held.insert(src.held.end(), chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(n));
        }
        src.size += n;
    }
    if (src.temporary) {
        // The flush brings out write errors still hidden in the stream's buffer, and C requires a
        // flush or a seek between writing to a stream and reading from it.
        if (std::fflush(src.temporary.get()) != 0) {
            report_errno("write a temporary file for", in.name);
            return false;
        }
        src.file = src.temporary.get();
    }
    return true;
}

// Reads exactly `size` bytes at `position` (known to lie within the source).
bool read_at(const Source& src, const Input& in, std::uint64_t position, std::uint8_t* dst, std::size_t size) {
    // An empty input or a missing trailer asks for zero bytes; leaving early avoids a memcpy from
    // the null pointer an empty vector may give.
    if (size == 0) {
        return true;
    }
    if (src.file == nullptr) {
        std::memcpy(dst, src.held.data() + position, size);
        return true;
    }
    if (seek_to(src.file, position) != 0 || std::fread(dst, 1, size, src.file) != size) {
        // A short read without the stream's error flag means the end came sooner than the size
        // noted at opening, so there is no system error to report.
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

// A container's header, TOC (read in bounded pieces) and trailer.
struct Container {
    Source src;
    lzpt_header header{};
    // While this is false, `trailer` has no usable values: plain_size and the checksum tests look
    // at this flag first.
    bool has_trailer = false;
    std::vector<std::uint8_t> trailer_bytes;
    TrailerInfo trailer{};
    std::vector<std::uint8_t> toc_window;  // entries from `window_first` on
    std::uint64_t window_first = 0;
    std::uint64_t window_count = 0;
};

// With 65,536 plain bytes to a block, one window of entries covers 512 MiB of output, so a
// sequential pass rereads the table rarely.
constexpr std::uint64_t TOC_WINDOW = 8192;  // entries read at once

bool open_container(Input& in, Container& c) {
    if (!load_source(in, c.src)) {
        return false;
    }
    std::uint8_t head[LZPT_HEADER_SIZE] = {};
    // An input shorter than a header is read as far as it goes, and the parser is told the true
    // length. The rest of `head` stays zero.
    const auto head_size = static_cast<std::size_t>(c.src.size < LZPT_HEADER_SIZE ? c.src.size : LZPT_HEADER_SIZE);
    if (!read_at(c.src, in, 0, head, head_size)) {
        return false;
    }
    switch (lzpt_parse_header(head, head_size, c.src.size, &c.header)) {
        case LZPT_STATUS_OK:
            break;
        case LZPT_STATUS_BAD_MAGIC:
            std::fprintf(stderr, "lzpt: '%s' is not an LZPT container\n", in.name.c_str());
            return false;
        default:
            std::fprintf(stderr, "lzpt: '%s': damaged container: the table of contents lies past the end\n",
                         in.name.c_str());
            return false;
    }
    // The trailer, when there is one, follows the TOC.
    const std::uint64_t at = std::uint64_t{c.header.toc_offset} + c.header.toc_size;
    // Compared before subtracting, because the unsigned difference would wrap to a huge number if
    // the table ended past the source. Taking the smaller of `available` and `wanted` also keeps a
    // large block count from forcing an allocation bigger than the bytes really there; the parser
    // then judges a short trailer by its length.
    const std::uint64_t available = c.src.size > at ? c.src.size - at : 0;
    const std::uint64_t wanted = lzpt_trailer_size(c.header.block_count);
    c.trailer_bytes.resize(static_cast<std::size_t>(available < wanted ? available : wanted));
    if (!read_at(c.src, in, at, c.trailer_bytes.data(), c.trailer_bytes.size())) {
        return false;
    }
    switch (lzpt_trailer_parse(c.trailer_bytes.data(), c.trailer_bytes.size(), c.header.block_count, &c.trailer)) {
        case TrailerStatus::Ok:
            c.has_trailer = true;
            break;
        case TrailerStatus::Absent:
            c.trailer_bytes.clear();
            break;
        case TrailerStatus::Damaged:
            std::fprintf(stderr, "lzpt: '%s': damaged trailer (unlzpt restores the whole blocks)\n", in.name.c_str());
            return false;
    }
    return true;
}

// Gives entry `index`, which must be below the block count, loading a new window when it lies
// outside the current one. With 20,000 blocks read in order, windows start at 0, 8192 and 16384,
// the last holding 3616 entries. False means the read failed and was reported; an entry that does
// not parse is no failure here but comes back as `fits` false, for the caller to name.
bool toc_entry(Container& c, const Input& in, std::uint32_t index, lzpt_toc_entry& entry, bool& fits) {
    if (index < c.window_first || index >= c.window_first + c.window_count) {
        c.window_first = index;
        c.window_count = c.header.block_count - index < TOC_WINDOW ? c.header.block_count - index : TOC_WINDOW;
        c.toc_window.resize(static_cast<std::size_t>(c.window_count * LZPT_TOC_ENTRY_SIZE));
        if (!read_at(c.src, in, c.header.toc_offset + std::uint64_t{index} * LZPT_TOC_ENTRY_SIZE, c.toc_window.data(),
                     c.toc_window.size())) {
            return false;
        }
    }
    const std::uint8_t* const bytes = c.toc_window.data() + (index - c.window_first) * LZPT_TOC_ENTRY_SIZE;
    fits = lzpt_parse_toc_entry(bytes, c.src.size, index + 1 == c.header.block_count ? 1 : 0, &entry) == LZPT_STATUS_OK;
    return true;
}

// Without a trailer the exact length is unknown, so whole blocks are counted: 3 blocks give
// 196,608 bytes. The count is widened before multiplying, since the product can exceed 32 bits.
std::uint64_t plain_size(const Container& c) {
    return c.has_trailer ? c.trailer.original_size : std::uint64_t{c.header.block_count} * BLOCK;
}

// What became of one block.
enum class BlockFault { None, PastTheEnd, TooLarge, Long, Decode, Checksum };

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

// The decoder counts `offset` from the block's start: offset 100 in a block at 5000 reads from
// position 5100 of the source.
bool read_long_block(void* context, std::uint64_t offset, std::uint8_t* dst, std::size_t size) {
    const auto* block = static_cast<const LongBlock*>(context);
    return read_at(*block->src, *block->in, block->offset + offset, dst, size);
}

// Items are reused from batch to batch. fill sets `fault` anew for a block, while `status` means
// something only after a decode was tried, so it is read just for decode faults.
struct Item {
    std::vector<std::uint8_t> packed;  // READ_AHEAD_CLAIM bytes at most
    lzpt_toc_entry entry;
    std::uint8_t plain[LZPT_BLOCK_SIZE];
    BlockFault fault;
    lzpt_status status;
};

// Blocks go to the workers in batches: one block decodes in tens of
// microseconds, less than handing it between threads costs.
constexpr std::uint32_t BATCH = 8;

// The decoded bytes lie inside the slot, 8 times 65,536 or 512 KiB, so memory for output is fixed
// by the number of slots and not by the container. The last batch may hold fewer than BATCH items.
struct Slot {
    std::uint32_t first;  // index of items[0]
    std::uint32_t count;
    Item items[BATCH];
};

void report_block(const Input& in, std::uint32_t index, const char* what) {
    std::fprintf(stderr, "lzpt: '%s': block #%lu is damaged (%s)\n", in.name.c_str(), static_cast<unsigned long>(index),
                 what);
}

struct HasherFree {
    void operator()(LzptHasher* h) const { lzpt_hasher_free(h); }
};

}  // namespace

// With `out` null the blocks are decoded and checked just the same, but nothing is written.
bool restore_file(RestoreContext& ctx, Input& in, Output* out) {
    const auto fail = [&] {
        if (out != nullptr) {
            abandon_output(*out);
        }
        return false;
    };
    Container c;
    if (!open_container(in, c)) {
        return fail();
    }
    // Two slots per thread leave batches waiting for workers while finished ones wait their turn
    // to be taken; 4 threads get 8 slots, about 4 MiB of decoded data.
    const int slot_count = ctx.threads <= 1 ? 1 : 2 * ctx.threads;
    const std::unique_ptr<Slot[]> slots(new Slot[static_cast<std::size_t>(slot_count)]);
    const std::unique_ptr<LzptHasher, HasherFree> hasher(lzpt_hasher_new());
    if (!hasher) {
        throw std::bad_alloc();
    }
    const std::uint64_t total = plain_size(c);
    std::uint64_t written = 0;
    std::uint32_t next = 0;
    Progress progress;
    progress_start(progress, ctx.progress, in.name, total);

    // A block that cannot be read from the file is reported in order, when
    // its turn comes, so the first fault named is the same for any thread
    // count; nothing after it is read.
    bool stop_filling = false;
    // fill and take both move the source's file position, and fill also moves the table window, so
    // they must not run at the same time. work may run on several threads because it changes
    // nothing but its own slot and merely reads the trailer.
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
            if (!toc_entry(c, in, next, entry, fits)) {
                return Fill::Fail;
            }
            item.entry = entry;
            // The order of the tests matters: a claim at or above LZPT_MAX_BLOCK_INPUT is refused
            // before it could count as merely long. Below that, 65,544 bytes present are read
            // ahead, while 100,000 exceed the 81,920 allowed and are left to take.
            item.fault = !fits                                           ? BlockFault::PastTheEnd
                         : entry.compressed_size >= LZPT_MAX_BLOCK_INPUT ? BlockFault::TooLarge
                         : entry.present > READ_AHEAD_CLAIM              ? BlockFault::Long
                                                                         : BlockFault::None;
            if (item.fault == BlockFault::Long) {
                item.packed.clear();
            } else if (item.fault != BlockFault::None) {
                // The faulty block is still counted into the batch, so that take reaches and
                // reports it. If block 10 is bad, the second batch holds blocks 8, 9 and 10, and
                // the next fill returns End.
                stop_filling = true;
                item.packed.clear();
            } else {
                item.packed.resize(entry.present);
                if (!read_at(c.src, in, entry.block_offset, item.packed.data(), item.packed.size())) {
                    return Fill::Fail;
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
            // Faults set by fill have no packed bytes to decode. A fault in one item does not end
            // the batch; take walks the items in order and stops at the first.
            if (item.fault != BlockFault::None) {
                continue;
            }
            item.status = lzpt_decode_block(item.packed.data(), item.packed.size(), item.plain, nullptr);
            if (item.status != LZPT_STATUS_OK) {
                item.fault = BlockFault::Decode;
            } else if (c.has_trailer &&
                       lzpt_checksum(item.plain, BLOCK) != lzpt_trailer_block_checksum(c.trailer, slot.first + i)) {
                item.fault = BlockFault::Checksum;
            }
        }
    };
    // Carries the failure out of take, so that bad_alloc is thrown after the ordered run and the
    // progress display have ended.
    bool out_of_memory = false;
    job.take = [&](int s) {
        Slot& slot = slots[static_cast<std::size_t>(s)];
        for (std::uint32_t i = 0; i < slot.count; ++i) {
            Item& item = slot.items[i];
            const std::uint32_t index = slot.first + i;
            if (item.fault == BlockFault::Long) {
                // Decodes into the item's own buffer and replaces Long with the outcome, after
                // which the block passes through the same switch as the others.
                LongBlock from{&c.src, &in, item.entry.block_offset};
                item.status = lzpt_decode_block_read(read_long_block, &from, item.entry.present, item.plain, nullptr);
                if (item.status == LZPT_STATUS_READ_ERROR) {
                    return false;  // read_at said why
                }
                if (item.status == LZPT_STATUS_NO_MEMORY) {
                    out_of_memory = true;
                    return false;
                }
                item.fault = item.status != LZPT_STATUS_OK ? BlockFault::Decode
                             : c.has_trailer &&
                                     lzpt_checksum(item.plain, BLOCK) != lzpt_trailer_block_checksum(c.trailer, index)
                                 ? BlockFault::Checksum
                                 : BlockFault::None;
            }
            switch (item.fault) {
                case BlockFault::None:
                case BlockFault::Long:
                    break;
                case BlockFault::PastTheEnd:
                    std::fprintf(stderr, "lzpt: '%s': block #%lu lies past the end of the file\n", in.name.c_str(),
                                 static_cast<unsigned long>(index));
                    return false;
                case BlockFault::TooLarge:
                    report_block(in, index, "it claims 2 GiB or more");
                    return false;
                case BlockFault::Decode:
                    report_block(in, index,
                                 item.status == LZPT_STATUS_SHORT_BLOCK      ? "its data ends before 65,536 bytes"
                                 : item.status == LZPT_STATUS_UNKNOWN_METHOD ? "unknown chunk method"
                                                                             : "malformed data");
                    return false;
                case BlockFault::Checksum:
                    report_block(in, index, "checksum mismatch");
                    return false;
            }
            // Cuts the padding off the last block. With a total of 100,000, the first block gives
            // 65,536 bytes and the second 34,464; `written` then equals `total` and a further
            // block would give none. The block checksum covers all 65,536 bytes, the file's hash
            // just the bytes kept.
            const std::uint64_t left = total - written;
            const std::size_t n = left < BLOCK ? static_cast<std::size_t>(left) : BLOCK;
            lzpt_hasher_update(hasher.get(), item.plain, n);
            if (out != nullptr && n != 0 && std::fwrite(item.plain, 1, n, out->stream) != n) {
                report_errno("write", out->path);
                return false;
            }
            written += n;
        }
        progress_update(progress, written, written);
        return true;
    };
    const bool ok = run_ordered(job, ctx.threads, slot_count);
    progress_end(progress);
    if (out_of_memory) {
        throw std::bad_alloc();
    }
    if (!ok) {
        return fail();
    }
    // Tested before finish_output, so an output whose hash differs is abandoned rather than
    // completed.
    if (c.has_trailer && lzpt_hasher_digest(hasher.get()) != c.trailer.original_checksum) {
        std::fprintf(stderr, "lzpt: '%s': the restored file does not match its checksum\n", in.name.c_str());
        return fail();
    }
    if (out != nullptr && !finish_output(*out, in)) {
        return false;
    }
    if (!c.has_trailer && !ctx.quiet) {
        std::fprintf(stderr, "lzpt: '%s' has no trailer: restored as whole blocks of 65,536 bytes, unchecked\n",
                     in.name.c_str());
    }
    if (ctx.verbose) {
        const double seconds = progress_seconds(progress);
        std::fprintf(stderr, "lzpt: '%s'%s%s: %llu bytes%s, %.2f s, %.1f MB/s\n", in.name.c_str(),
                     out != nullptr ? " -> '" : "", out != nullptr ? (out->path + "'").c_str() : "",
                     static_cast<unsigned long long>(written), c.has_trailer ? ", checksums verified" : "", seconds,
                     seconds > 0 ? static_cast<double>(written) / seconds / 1e6 : 0.0);
    }
    return true;
}

// Decodes nothing: the verbose listing reads one byte per block. The ratio sets the whole
// container, tables included, against the plain size, so 50,000 bytes for 100,000 show as 50.0%.
bool list_file(RestoreContext& ctx, Input& in) {
    Container c;
    if (!open_container(in, c)) {
        return false;
    }
    const std::uint64_t plain = plain_size(c);
    std::printf("%10s %12s %12s %7s %8s  %s\n", "blocks", "packed", "plain", "ratio", "trailer", "name");
    std::printf("%10lu %12llu %12llu %6.1f%% %8s  %s\n", static_cast<unsigned long>(c.header.block_count),
                static_cast<unsigned long long>(c.src.size), static_cast<unsigned long long>(plain),
                plain == 0 ? 0.0 : 100.0 * static_cast<double>(c.src.size) / static_cast<double>(plain),
                c.has_trailer ? "yes" : "no", in.name.c_str());
    if (ctx.verbose) {
        std::printf("%10s %12s %12s  %s\n", "block", "offset", "size", "method");
        for (std::uint32_t i = 0; i < c.header.block_count; ++i) {
            lzpt_toc_entry entry{};
            bool fits = false;
            if (!toc_entry(c, in, i, entry, fits)) {
                return false;
            }
            std::uint8_t method = 0;
            const char* kind = "past the end";
            // A block's first byte tells its method. An entry with no bytes present has none to
            // read and keeps the "past the end" label.
            if (fits && entry.present > 0) {
                if (!read_at(c.src, in, entry.block_offset, &method, 1)) {
                    return false;
                }
                kind = method == LZPT_METHOD_STORED ? "stored" : method == LZPT_METHOD_LZ ? "LZ" : "unknown";
            }
            std::printf("%10lu %12lu %12lu  %s\n", static_cast<unsigned long>(i),
                        static_cast<unsigned long>(entry.block_offset),
                        static_cast<unsigned long>(entry.compressed_size), kind);
        }
    }
    // Output to a pipe or file is buffered, so a full disk may show up only at this flush; ferror
    // also catches a printf that failed earlier.
    if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0) {
        report_errno("write", "(stdout)");
        return false;
    }
    return true;
}
