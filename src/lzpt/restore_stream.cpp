#include "restore_stream.h"

#include "lzpt.h"
#include "positional_io.h"
#include "progress.h"
#include "restore_messages.h"
#include "stream.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

namespace lzpt {

namespace {

// Input read at a time: with 128 KiB rather than 256, a pipe restore took
// 11-12% less time on one thread and 12-19% less on two and four
// (docs/benchmark.md, "Restoring from a pipe: each block written by the
// thread that decoded it").
constexpr std::size_t INPUT_PIECE = std::size_t{128} * 1024;

struct DecoderFree {
    void operator()(lzpt_push_decoder* d) const { lzpt_push_decoder_free(d); }
};
using DecoderPtr = std::unique_ptr<lzpt_push_decoder, DecoderFree>;

// What lies ahead in the input, read with a single system read at a time so
// that a pipe gives what it holds at once.
struct Reading {
    Input& in;
    int fd;
};

bool read_some(Reading& r, std::uint8_t* dst, std::size_t size, std::size_t& got) {
    if (!r.in.ahead.empty()) {
        got = std::min(size, r.in.ahead.size());
        std::copy_n(r.in.ahead.begin(), got, dst);
        r.in.ahead.erase(r.in.ahead.begin(), r.in.ahead.begin() + static_cast<std::ptrdiff_t>(got));
        return true;
    }
    const std::int64_t n = read_fd(r.fd, dst, size);
    if (n < 0) {
        report_errno("read", r.in.name);
        return false;
    }
    got = static_cast<std::size_t>(n);
    return true;
}

void report_failure(const Input& in, const lzpt_failure& f, const lzpt_push_info& info) {
    switch (f.status) {
        case LZPT_STATUS_NO_MEMORY:
            throw std::bad_alloc();
        case LZPT_STATUS_BAD_MAGIC:
            report_not_a_container(in, info.container_start);
            return;
        case LZPT_STATUS_NOT_STREAMABLE:
            // Not the first: the first was looked at before streaming.
            report_not_streamable(in, info.container_start);
            return;
        case LZPT_STATUS_BAD_TOC:
            if (f.place == LZPT_AT_HEADER) {
                report_toc_past_end(in);
                return;
            }
            break;
        case LZPT_STATUS_BAD_TRAILER:
            report(in, trailer_fault(info.trailer));
            return;
        case LZPT_STATUS_CHECKSUM:
            if (f.place == LZPT_AT_END) {
                report_whole_checksum(in);
                return;
            }
            break;
        default:
            break;
    }
    // The push decoder finds blocks where their chunks end: none claims more
    // than it holds.
    report_refused_block(in, f, false);
}

// Whether `in` starts with a marked header; the bytes read stay ahead. Input
// without the magic is read no further than its first 4 bytes.
bool marked(Reading& r, bool& yes) {
    std::uint8_t head[8];
    std::size_t got = 0;
    const auto read_to = [&](std::size_t want) {
        while (got < want) {
            std::size_t n = 0;
            if (!read_some(r, head + got, want - got, n)) {
                return false;
            }
            if (n == 0) {
                break;
            }
            got += n;
        }
        return true;
    };
    if (!read_to(4)) {
        return false;
    }
    const bool magic = got == 4 && std::memcmp(head, "TPZL", 4) == 0;
    if (magic && !read_to(sizeof head)) {
        return false;
    }
    r.in.ahead.assign(head, head + got);
    yes = magic && got == sizeof head && std::memcmp(head + 4, "TPZT", 4) == 0;
    return true;
}

}  // namespace

bool restore_stream(RestoreContext& ctx, Input& in, Output* out, bool& streamed) {
    streamed = false;
    const int fd = in.regular || ctx.salvage ? -1 : stream_fd(in.stream);
    if (fd < 0) {
        return true;
    }
    // The decoder's threads may still write blocks: they end before the
    // output is given up.
    DecoderPtr decoder;
    const auto fail = [&] {
        decoder.reset();
        if (out != nullptr) {
            abandon_output(*out);
        }
        return false;
    };
    Reading reading{in, fd};
    // A pipe that holds more lets its writer run ahead of the restore, and
    // gives more at each read.
    grow_pipe(fd);
    bool yes = false;
    if (!marked(reading, yes)) {
        streamed = true;
        return fail();
    }
    if (!yes) {
        return true;
    }
    streamed = true;
    ctx.damaged = false;
    // Each block goes to the output as soon as it is decoded and those
    // before it have gone.
    lzpt_output to{};
    if (!restore_output(out, to)) {
        return fail();
    }
    // On the restore's threads: this one reads and finds where the blocks
    // end, the others decode them and write each in turn.
    lzpt_push_options options;
    lzpt_push_options_init(&options);
    options.threads = static_cast<unsigned>(ctx.threads);
    options.output = &to;
    lzpt_push_decoder* made = nullptr;
    if (lzpt_push_decoder_new_ex(&options, &made) != LZPT_STATUS_OK) {
        throw std::bad_alloc();
    }
    decoder.reset(made);
    std::vector<std::uint8_t> input(INPUT_PIECE);
    Progress progress;
    progress_start(progress, ctx.progress, in.name, 0);
    lzpt_push_info info{};
    info.size = sizeof info;
    lzpt_failure failure{};
    lzpt_status status = LZPT_STATUS_OK;
    for (;;) {
        std::size_t got = 0;
        if (!read_some(reading, input.data(), input.size(), got)) {
            progress_end(progress);
            return fail();
        }
        // No input: the blocks still decoding are written, before the end
        // is told.
        lzpt_in_buffer in_buffer{input.data(), got, 0};
        do {
            status = lzpt_push_decode(decoder.get(), &in_buffer, nullptr, nullptr, &failure);
        } while (status == LZPT_STATUS_OK && in_buffer.pos < in_buffer.size);
        if (got == 0 && status == LZPT_STATUS_OK) {
            status = lzpt_push_decoder_end(decoder.get(), &failure);
        }
        if (got == 0 || status != LZPT_STATUS_OK) {
            break;
        }
        lzpt_push_decoder_info(decoder.get(), &info);
        progress_update(progress, info.given, info.taken);
    }
    progress_end(progress);
    lzpt_push_decoder_info(decoder.get(), &info);
    if (status == LZPT_STATUS_WRITE_ERROR && out != nullptr) {
        errno = failure.system_error;
        report_errno("write", out->path);
        return fail();
    }
    if (status != LZPT_STATUS_OK) {
        report_failure(in, failure, info);
        return fail();
    }
    if (out != nullptr && !finish_output(*out, in)) {
        return false;
    }
    if (ctx.verbose) {
        report_restored(in, out, info.given, true, progress_seconds(progress));
    }
    return true;
}

}  // namespace lzpt
