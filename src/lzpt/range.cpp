/*
 * Writes one byte range of a container's restored data to an output. restore_range wraps the input
 * in a library source, opens a reader on it, lets accept_trailer decide whether the trailer's
 * state allows going on, then reads and writes the range piece by piece. The other helpers mostly
 * turn library statuses into lzpt's messages. A failed stream read sets a flag in StreamInput that
 * report_read checks, so that it is not explained twice. Until finish_output is called, a failure
 * that returns false first abandons the output.
 */
#include "range.h"

#include "lzpt.h"
#include "positional_io.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

namespace {

// 64 bits wide, so block arithmetic on restored offsets stays in their own width.
constexpr std::uint64_t BLOCK = LZPT_BLOCK_SIZE;
// Restored bytes read and written at a time.
constexpr std::size_t PIECE = std::size_t{1} << 20;

// unique_ptr skips its deleter for a null pointer, so a creation that made nothing needs no
// special case.
struct SourceFree {
    void operator()(lzpt_source* s) const { lzpt_source_free(s); }
};
struct ReaderClose {
    void operator()(lzpt_reader* r) const { lzpt_reader_close(r); }
};

// An input that is not a regular file, read as a stream through lzpt's own
// reads, which report their failures.
struct StreamInput {
    // Borrowed: the Input must outlive the source that reads through it.
    Input* in;
    // Set by read_stream once read_input has failed, and passed on to report_read.
    bool reported;
};

// The library's read callback: the byte count on success, -1 on failure. The library sees only the
// -1; the flag keeps the fact that a message is already out.
std::int64_t read_stream(void* context, std::uint8_t* buffer, std::size_t size) {
    auto* s = static_cast<StreamInput*>(context);
    std::size_t got = 0;
    if (!read_input(*s->in, buffer, size, got)) {
        s->reported = true;
        return -1;
    }
    return static_cast<std::int64_t>(got);
}

void report(const Input& in, const char* what) { std::fprintf(stderr, "lzpt: '%s': %s\n", in.name.c_str(), what); }

// What is wrong with block #N, in the words of a whole restore.
const char* block_fault(lzpt_status status) {
    // Each text completes a sentence that the caller begins with "block #N", so it starts with a
    // verb.
    switch (status) {
        case LZPT_STATUS_BAD_BLOCK:
            return "lies past the end of the file";
        case LZPT_STATUS_READ_ERROR:
            return "cannot be read";
        case LZPT_STATUS_SHORT_BLOCK:
            return "is damaged (its data ends before 65,536 bytes)";
        case LZPT_STATUS_UNKNOWN_METHOD:
            return "is damaged (unknown chunk method)";
        case LZPT_STATUS_CHECKSUM:
            return "is damaged (checksum mismatch)";
        default:
            return "is damaged (malformed data)";
    }
}

// A read that failed: lzpt's line for it, unless lzpt's own read said it.
void report_read(const Input& in, int system_error, bool reported) {
    if (reported) {
        return;
    }
    // No system error means that the system gave no reason for the failure, so the line blames a
    // changed file instead.
    if (system_error == 0) {
        std::fprintf(stderr, "lzpt: cannot read '%s': the file changed while being read\n", in.name.c_str());
        return;
    }
    // report_errno is not given the error code, so it has to be in errno before the call.
    errno = system_error;
    report_errno("read", in.name);
}

// Reports a failure of the reader; running out of memory throws.
void report_failure(const Input& in, const lzpt_failure& f, bool reported) {
    switch (f.status) {
        case LZPT_STATUS_NO_MEMORY:
            throw std::bad_alloc();
        case LZPT_STATUS_READ_ERROR:
            report_read(in, f.system_error, reported);
            return;
        case LZPT_STATUS_BAD_MAGIC:
            std::fprintf(stderr, "lzpt: '%s' is not an LZPT container\n", in.name.c_str());
            return;
        case LZPT_STATUS_BAD_TOC:
            report(in, "damaged container: the table of contents lies past the end");
            return;
        // Everything else is taken as a block's fault, so `f.block` must be meaningful for any
        // status that gets here.
        default:
            std::fprintf(stderr, "lzpt: '%s': block #%lu %s\n", in.name.c_str(), static_cast<unsigned long>(f.block),
                         block_fault(f.status));
            return;
    }
}

// Said by a salvage when the trailer cannot be used.
void report_whole_blocks(const Input& in, const char* what) {
    std::fprintf(stderr, "lzpt: '%s': %s: sizes and checksums unknown, restored as whole blocks of 65,536 bytes\n",
                 in.name.c_str(), what);
}

// A trailer the range cannot be checked with: refused, or with --salvage
// reported (the blocks are then read unchecked, except after a damaged
// footer, whose trailer still checks them).
bool accept_trailer(const RestoreContext& ctx, const Input& in, lzpt_trailer_state state) {
    constexpr const char* footer = "damaged container: its footer is missing or damaged (cut short?)";
    constexpr const char* missing =
        "damaged container: no trailer after the table of contents (cut short, or a damaged header)";
    switch (state) {
        case LZPT_TRAILER_NONE:
        case LZPT_TRAILER_OK:
            return true;
        // The message is the same with and without a salvage; only the result differs.
        case LZPT_TRAILER_FOOTER_DAMAGED:
            report(in, footer);
            return ctx.salvage;
        case LZPT_TRAILER_DAMAGED:
            if (ctx.salvage) {
                report_whole_blocks(in, "damaged trailer");
            } else {
                report(in,
                       "damaged trailer: nothing restored (--salvage restores the whole blocks, unchecked; -l lists "
                       "them)");
            }
            return ctx.salvage;
        case LZPT_TRAILER_MISSING:
            if (ctx.salvage) {
                report_whole_blocks(in, missing);
            } else {
                report(in, missing);
            }
            return ctx.salvage;
    }
    // Reached only by a state that none of the cases names, which is refused.
    return false;
}

// A size of zero succeeds without touching the stream, as when a read fails before its first byte.
bool write_out(Output& out, const std::uint8_t* data, std::size_t size) {
    if (size != 0 && std::fwrite(data, 1, size, out.stream) != size) {
        report_errno("write", out.path);
        return false;
    }
    return true;
}

}  // namespace

bool restore_range(RestoreContext& ctx, Input& in, Output& out, std::uint64_t offset, std::uint64_t length) {
    const auto fail = [&] {
        abandon_output(out);
        return false;
    };
    // Cleared first and set only after the output is finished, so a failed restore leaves it
    // false.
    ctx.damaged = false;
    // Declared before `source`, which keeps its address for the callback, so that it is destroyed
    // after it.
    StreamInput stream{&in, false};
    lzpt_source* made = nullptr;
    const lzpt_status made_status = in.regular ? lzpt_source_from_fd(stream_fd(in.stream), &made)
                                               : lzpt_source_from_stream(read_stream, &stream, &made);
    const std::unique_ptr<lzpt_source, SourceFree> source(made);
    if (made_status == LZPT_STATUS_NO_MEMORY) {
        throw std::bad_alloc();
    }
    if (made_status != LZPT_STATUS_OK) {
        // This call fills no failure record to take a reason from, so any other status is shown as
        // a bad descriptor.
        errno = EBADF;
        report_errno("read", in.name);
        return fail();
    }
    // The trailer's state is judged here, in lzpt's words: the reader opens
    // whatever is left of it.
    lzpt_restore_options options;
    lzpt_restore_options_init(&options);
    options.trailer = LZPT_TRAILER_SALVAGE;
    lzpt_reader* opened = nullptr;
    lzpt_failure failure{};
    const lzpt_status opened_status = lzpt_reader_open(source.get(), &options, &opened, &failure);
    // Declared after `source`, so it is destroyed first: the reader closes before the source under
    // it is freed.
    const std::unique_ptr<lzpt_reader, ReaderClose> reader(opened);
    if (opened_status != LZPT_STATUS_OK) {
        report_failure(in, failure, stream.reported);
        return fail();
    }
    lzpt_reader_info info{};
    lzpt_reader_info_get(reader.get(), &info);
    if (!accept_trailer(ctx, in, info.trailer)) {
        return fail();
    }
    // A salvage that got past a bad trailer or footer counts as damaged even if every block then
    // reads well.
    bool damaged = info.trailer != LZPT_TRAILER_OK && info.trailer != LZPT_TRAILER_NONE;
    // An offset equal to the restored size passes and gives an empty output.
    if (offset > info.restored_size) {
        std::fprintf(stderr, "lzpt: '%s': offset %llu lies past the end of the restored data (%llu bytes)\n",
                     in.name.c_str(), static_cast<unsigned long long>(offset),
                     static_cast<unsigned long long>(info.restored_size));
        return fail();
    }
    // Taking the minimum with what is left keeps a huge `length` from wrapping the sum. With
    // 100,000 restored bytes, offset 99,990 and length 50, it adds 10 and `end` is 100,000.
    const std::uint64_t end = offset + std::min(length, info.restored_size - offset);
    std::vector<std::uint8_t> piece(static_cast<std::size_t>(std::min<std::uint64_t>(end - offset, PIECE)));
    for (std::uint64_t at = offset; at < end;) {
        const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(end - at, PIECE));
        std::size_t got = 0;
        const lzpt_status status = lzpt_reader_read(reader.get(), at, piece.data(), want, &got, &failure);
        // Written before the status is looked at: a failed read may still have delivered good
        // bytes ahead of the fault. Adding `got` then leaves `at` on the first byte not delivered.
        if (!write_out(out, piece.data(), got)) {
            return fail();
        }
        at += got;
        if (status == LZPT_STATUS_OK) {
            continue;
        }
        // The failures a salvage can step over, because they cost one block; any other place ends
        // the restore even with a salvage.
        const bool at_block = failure.place == LZPT_AT_BLOCK || failure.place == LZPT_AT_TOC ||
                              (failure.place == LZPT_AT_TRAILER && status == LZPT_STATUS_READ_ERROR);
        if (!ctx.salvage || !at_block || status == LZPT_STATUS_NO_MEMORY) {
            if (status == LZPT_STATUS_READ_ERROR || !at_block) {
                report_failure(in, failure, stream.reported);
            } else {
                std::fprintf(stderr, "lzpt: '%s': block #%lu %s\n", in.name.c_str(),
                             static_cast<unsigned long>(failure.block), block_fault(status));
            }
            return fail();
        }
        // A salvage: the damaged block's bytes in the range are zeros.
        if (status == LZPT_STATUS_READ_ERROR) {
            report_read(in, failure.system_error, stream.reported);
        }
        // The end of the block holding `at`, cut to the range. With offset and `at` 70,000 and
        // `end` 200,000, 70,000 / 65,536 is 1, so the block ends at 131,072 and the message names
        // bytes 0 to 61,071, counted from the start of the output.
        const std::uint64_t block_end = std::min(end, (at / BLOCK + 1) * BLOCK);
        const std::uint64_t first = at - offset;
        std::fprintf(stderr, "lzpt: '%s': block #%lu %s: bytes %llu to %llu zeroed\n", in.name.c_str(),
                     static_cast<unsigned long>(failure.block), block_fault(status),
                     static_cast<unsigned long long>(first), static_cast<unsigned long long>(block_end - offset - 1));
        // The buffer still holds restored bytes. It is large enough for the zeros: they are at
        // most one block, and never more than the range itself.
        std::fill(piece.begin(), piece.end(), std::uint8_t{0});
        if (!write_out(out, piece.data(), static_cast<std::size_t>(block_end - at))) {
            return fail();
        }
        // Always beyond the old `at`, so the loop moves on even when the read delivered nothing.
        at = block_end;
        damaged = true;
    }
    if (!finish_output(out, in)) {
        return false;
    }
    ctx.damaged = damaged;
    // Said only once the output is finished, since it states that the data was restored.
    if (info.trailer == LZPT_TRAILER_NONE && !ctx.quiet) {
        std::fprintf(stderr, "lzpt: '%s' has no trailer: restored as whole blocks of 65,536 bytes, unchecked\n",
                     in.name.c_str());
    }
    return true;
}
