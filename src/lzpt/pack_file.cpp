#include "pack_file.h"

#include "mapped_file.h"
#include "positional_io.h"
#include "progress.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <new>

namespace lzpt {

namespace {

// Frees the writer on each way out of pack_file, including the exception thrown by report_writer.
struct WriterFree {
    void operator()(lzpt_writer* w) const { lzpt_writer_free(w); }
};

// The container's way out; a seekable output starts at the file's first
// byte.
struct Packed {
    Output* out;
    std::uint64_t written;  // in order, so far
};

int write_output(void* user, const std::uint8_t* data, std::size_t size) {
    auto* p = static_cast<Packed*>(user);
    if (std::fwrite(data, 1, size, p->out->stream) != size) {
        return 1;
    }
    p->written += size;
    return 0;
}

// The header, rewritten at the start once everything after it is out; the
// stream then goes back to the container's end, where whatever the file's
// other writers (a shell's { lzpt -c a; lzpt -c b; } > file) write next
// belongs.
int write_output_at(void* user, std::uint64_t position, const std::uint8_t* data, std::size_t size) {
    const auto* p = static_cast<const Packed*>(user);
    std::FILE* const f = p->out->stream;
    if (std::fflush(f) != 0 || !seek_stream(f, position)) {
        return 1;
    }
    const bool put = std::fwrite(data, 1, size, f) == size && std::fflush(f) == 0;
    return seek_stream(f, p->written) && put ? 0 : 1;
}

// Everything here is borrowed from pack_file, whose locals outlive the call that reads through it.
struct Reading {
    Input* in;
    const lzpt_writer* writer;
    Progress* progress;
    bool at_end;
};

// The input a block at a time (the writer asks for a block's room); a short
// read is its end.
int read_input_block(void* user, std::uint8_t* dst, std::size_t capacity, std::size_t* got) {
    auto* r = static_cast<Reading*>(user);
    *got = 0;
    // After a short read the input is not touched again, since a terminal could otherwise wait for
    // more. Zero bytes with a result of 0 tell the writer that the input has ended.
    if (r->at_end) {
        return 0;
    }
    std::uint64_t plain = 0;
    std::uint64_t packed = 0;
    lzpt_writer_counts(r->writer, &plain, &packed);
    progress_update(*r->progress, plain, packed);
    if (!read_input(*r->in, dst, capacity, *got)) {
        return 1;  // reported
    }
    // With room for 1000 bytes, reading 1000 goes on and 999 or 0 ends. An input that fills its
    // last block exactly therefore takes one more call, which gets nothing.
    r->at_end = *got < capacity;
    return 0;
}

// A mapped input, given to the writer a megabyte at a time between progress
// updates. On one thread the writer packs its whole blocks where they lie.
lzpt_status write_mapped(lzpt_writer* writer, const MappedFile& map, Progress& progress) {
    constexpr std::size_t PIECE = std::size_t{1} << 20;
    for (std::size_t at = 0; at < map.size; at += PIECE) {
        std::uint64_t plain = 0;
        std::uint64_t packed = 0;
        lzpt_writer_counts(writer, &plain, &packed);
        progress_update(progress, plain, packed);
        const lzpt_status status = lzpt_writer_write(writer, map.bytes + at, std::min(PIECE, map.size - at));
        if (status != LZPT_STATUS_OK) {
            return status;
        }
    }
    return LZPT_STATUS_OK;
}

// Prints the failure of the writer; out of memory throws.
void report_writer(lzpt_status status, const Input& in, const Output& out) {
    switch (status) {
        case LZPT_STATUS_READ_ERROR:
            break;  // read_input said why
        case LZPT_STATUS_TOO_LARGE:
            std::fprintf(stderr, "lzpt: '%s' is too large: its container would pass 4 GiB (32-bit positions)\n",
                         in.name.c_str());
            break;
        case LZPT_STATUS_NO_MEMORY:
            throw std::bad_alloc();
        case LZPT_STATUS_TEMP_ERROR:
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
}

bool pack_file(PackContext& ctx, Input& in, Output& out) {
    // Blocks go out gathered, a megabyte a write: the kernel takes whole
    // pages, not a packed block's size (a buffer of the C library's own, of
    // a page, would be no larger whatever size setvbuf is given). A buffer
    // is given before anything is written: to a stream opened for this
    // file, or to standard output, which may carry several, before the
    // first (a static buffer, as standard output outlives everything here).
    constexpr std::size_t GATHER = std::size_t{1} << 20;
    if (out.is_stdout) {
        static bool gathered = false;
        if (!gathered) {
            static std::array<char, GATHER> stdout_buffer;
            std::setvbuf(stdout, stdout_buffer.data(), _IOFBF, GATHER);
            gathered = true;
        }
    } else {
        out.buffer.reset(new char[GATHER]);
        std::setvbuf(out.stream, out.buffer.get(), _IOFBF, GATHER);
    }
    lzpt_writer_options options;
    lzpt_writer_options_init(&options);
    Packed packed_output{&out, 0};
    lzpt_output output{};
    output.size = sizeof output;
    output.context = &packed_output;
    output.write = write_output;
    output.write_at = out.seekable ? write_output_at : nullptr;
    options.level = ctx.level;
    options.threads = static_cast<unsigned>(ctx.threads);
    options.output = &output;
    lzpt_writer* made = nullptr;
    if (lzpt_writer_new(&options, &made) != LZPT_STATUS_OK) {
        throw std::bad_alloc();
    }
    const std::unique_ptr<lzpt_writer, WriterFree> writer(made);

    Progress progress;
    progress_start(progress, ctx.progress, in.name, in.regular ? in.size : 0);
    MappedFile map;
    lzpt_status status = LZPT_STATUS_OK;
    if (!in.is_stdin && in.regular && in.ahead.empty() && map_file(in.stream, in.size, map)) {
        status = write_mapped(writer.get(), map, progress);
        unmap_file(map);
    } else {
        Reading reading{&in, writer.get(), &progress, false};
        status = lzpt_writer_write_from(writer.get(), read_input_block, &reading);
    }
    if (status == LZPT_STATUS_OK) {
        status = lzpt_writer_finish(writer.get());
    }
    if (status == LZPT_STATUS_OK && std::fflush(out.stream) != 0) {
        status = LZPT_STATUS_WRITE_ERROR;
    }
    const int error = errno;
    progress_end(progress);
    if (status != LZPT_STATUS_OK) {
        errno = error;
        report_writer(status, in, out);
        abandon_output(out);
        return false;
    }
    const double seconds = progress_seconds(progress);
    std::uint64_t plain = 0;
    std::uint64_t packed = 0;
    lzpt_writer_counts(writer.get(), &plain, &packed);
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

}  // namespace lzpt
