#include "pack_file.h"

#include "lzpt_container.h"
#include "lzpt_pack_container.h"
#include "lzpt_trailer.h"
#include "ordered_pool.h"
#include "progress.h"

#include <cstdio>
#include <cstring>
#include <new>

namespace {

constexpr auto BLOCK = static_cast<std::size_t>(LZPT_BLOCK_SIZE);

struct Slot {
    std::uint8_t block[LZPT_BLOCK_SIZE];
    std::uint8_t packed[LZPT_PACKED_BLOCK_BOUND];
    std::size_t packed_size;
    std::uint64_t checksum;  // of the block's 65,536 bytes
};

struct WriterFree {
    void operator()(LzptContainerWriter* w) const { lzpt_writer_free(w); }
};
struct HasherFree {
    void operator()(LzptHasher* h) const { lzpt_hasher_free(h); }
};

// Prints the failure of a container-writer step; out of memory throws.
void report_writer(int status, const Input& in, const Output& out) {
    switch (status) {
        case LZPT_PACK_TOO_LARGE:
            std::fprintf(stderr, "lzpt: '%s' is too large: its container would pass 4 GiB (32-bit positions)\n",
                         in.name.c_str());
            break;
        case LZPT_PACK_NO_MEMORY:
            throw std::bad_alloc();
        case LZPT_PACK_TEMP_ERROR:
            report_errno("write a temporary file for", out.path);
            break;
        default:
            report_errno("write", out.path);
            break;
    }
}

}  // namespace

void pack_context_init(PackContext& ctx, int level, int threads) {
    ctx.level = level;
    ctx.threads = threads;
    ctx.packers.clear();
    for (int i = 0; i < threads; ++i) {
        ctx.packers.emplace_back(lzpt_packer_new(level));
        if (!ctx.packers.back()) {
            throw std::bad_alloc();
        }
    }
}

bool pack_file(PackContext& ctx, Input& in, Output& out) {
    const int slot_count = ctx.threads <= 1 ? 1 : 4 * ctx.threads;
    const std::unique_ptr<Slot[]> slots(new Slot[static_cast<std::size_t>(slot_count)]);
    const std::unique_ptr<LzptContainerWriter, WriterFree> writer(
        lzpt_writer_new(out.stream, out.seekable, LZPT_HOLD_IN_MEMORY));
    const std::unique_ptr<LzptHasher, HasherFree> hasher(lzpt_hasher_new());
    if (!writer || !hasher) {
        throw std::bad_alloc();
    }
    std::vector<std::uint64_t> checksums;
    std::uint64_t plain = 0;
    bool at_end = false;
    Progress progress;
    progress_start(progress, ctx.progress, in.name, in.regular ? in.size : 0);

    OrderedJob job;
    job.fill = [&](int s) {
        if (at_end) {
            return Fill::End;
        }
        Slot& slot = slots[static_cast<std::size_t>(s)];
        std::size_t n = 0;
        if (!read_input(in, slot.block, BLOCK, n)) {
            return Fill::Fail;
        }
        if (n < BLOCK) {
            at_end = true;
            if (n == 0) {
                return Fill::End;
            }
            std::memset(slot.block + n, 0, BLOCK - n);
        }
        lzpt_hasher_update(hasher.get(), slot.block, n);
        plain += n;
        return Fill::Task;
    };
    job.work = [&](int s, int worker) {
        Slot& slot = slots[static_cast<std::size_t>(s)];
        slot.packed_size = lzpt_packer_pack(ctx.packers[static_cast<std::size_t>(worker)].get(), slot.block,
                                            slot.packed);
        slot.checksum = lzpt_checksum(slot.block, BLOCK);
    };
    job.take = [&](int s) {
        const Slot& slot = slots[static_cast<std::size_t>(s)];
        const int status = lzpt_writer_add(writer.get(), slot.packed, slot.packed_size);
        if (status != LZPT_PACK_OK) {
            report_writer(status, in, out);
            return false;
        }
        checksums.push_back(slot.checksum);
        progress_update(progress, plain, lzpt_writer_block_bytes(writer.get()));
        return true;
    };

    bool ok = run_ordered(job, ctx.threads, slot_count);
    progress_end(progress);
    if (ok) {
        // The trailer, then the footer that locates it from the end.
        const auto count = static_cast<std::uint32_t>(checksums.size());
        const auto trailer_size = static_cast<std::size_t>(lzpt_trailer_size(count));
        std::vector<std::uint8_t> tail(trailer_size + LZPT_FOOTER_SIZE);
        lzpt_trailer_write(tail.data(), plain, lzpt_hasher_digest(hasher.get()), checksums.data(), count);
        const std::uint64_t trailer_at = LZPT_HEADER_SIZE + lzpt_writer_block_bytes(writer.get()) +
                                         std::uint64_t{LZPT_TOC_ENTRY_SIZE} * count;
        lzpt_footer_write(tail.data() + trailer_size, trailer_at, trailer_at + tail.size());
        lzpt_writer_set_reserved(writer.get(), LZPT_CONTAINER_MARK);
        const int status = lzpt_writer_finish(writer.get(), tail.data(), tail.size());
        if (status != LZPT_PACK_OK) {
            report_writer(status, in, out);
            ok = false;
        }
    }
    if (!ok) {
        abandon_output(out);
        return false;
    }
    const double seconds = progress_seconds(progress);
    const std::uint64_t packed = LZPT_HEADER_SIZE + lzpt_writer_block_bytes(writer.get()) +
                                 std::uint64_t{LZPT_TOC_ENTRY_SIZE} * checksums.size() +
                                 lzpt_trailer_size(checksums.size()) + LZPT_FOOTER_SIZE;
    if (!finish_output(out, in)) {
        return false;
    }
    if (ctx.verbose) {
        const double ratio = plain == 0 ? 0.0 : 100.0 * static_cast<double>(packed) / static_cast<double>(plain);
        const double speed = seconds > 0 ? static_cast<double>(plain) / seconds / 1e6 : 0.0;
        std::fprintf(stderr, "lzpt: '%s' -> '%s': %llu -> %llu bytes (%.2f%%), %.2f s, %.1f MB/s\n", in.name.c_str(),
                     out.path.c_str(), static_cast<unsigned long long>(plain), static_cast<unsigned long long>(packed),
                     ratio, seconds, speed);
    }
    return true;
}
