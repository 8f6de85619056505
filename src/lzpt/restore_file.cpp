#include "restore_file.h"

#include "list_robot.h"
#include "lzpt.h"
#include "positional_io.h"
#include "progress.h"
#include "restore_stream.h"
#include "stream.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <vector>

namespace {

constexpr auto BLOCK = static_cast<std::size_t>(LZPT_BLOCK_SIZE);

struct SourceFree {
    void operator()(lzpt_source* s) const { lzpt_source_free(s); }
};
using SourcePtr = std::unique_ptr<lzpt_source, SourceFree>;

struct ReaderClose {
    void operator()(lzpt_reader* r) const { lzpt_reader_close(r); }
};
using ReaderPtr = std::unique_ptr<lzpt_reader, ReaderClose>;

// The input as the library reads it: a regular file positionally through its
// descriptor (or, for a stream with none, one read at a time), anything else
// as a stream through read_input, which reports its own failures.
struct InputSource {
    Input* in = nullptr;
    SourcePtr source;
    std::mutex lock;        // the stream of a regular input without a descriptor
    bool reported = false;  // read_input has said why a read failed
};

std::int64_t read_stream(void* context, std::uint8_t* buffer, std::size_t size) {
    auto* s = static_cast<InputSource*>(context);
    std::size_t got = 0;
    if (!read_input(*s->in, buffer, size, got)) {
        s->reported = true;
        return -1;
    }
    return static_cast<std::int64_t>(got);
}

std::int64_t read_file_at(void* context, std::uint64_t offset, std::uint8_t* buffer, std::size_t size) {
    auto* s = static_cast<InputSource*>(context);
    const std::lock_guard<std::mutex> hold(s->lock);
    std::FILE* const f = s->in->stream;
    if (!seek_stream(f, offset)) {
        return -1;
    }
    const std::size_t n = std::fread(buffer, 1, size, f);
    if (n < size && std::ferror(f) != 0) {
        std::clearerr(f);
        return n == 0 ? -1 : static_cast<std::int64_t>(n);
    }
    return static_cast<std::int64_t>(n);
}

void check_memory(lzpt_status status) {
    if (status == LZPT_STATUS_NO_MEMORY) {
        throw std::bad_alloc();
    }
}

void open_source(InputSource& s, Input& in) {
    s.in = &in;
    lzpt_source* made = nullptr;
    lzpt_status status = LZPT_STATUS_OK;
    const int fd = in.regular ? stream_fd(in.stream) : -1;
    if (fd >= 0) {
        status = lzpt_source_from_fd(fd, &made);
    } else if (in.regular) {
        status = lzpt_source_from_read_at(read_file_at, in.size, &s, &made);
    } else {
        status = lzpt_source_from_stream(read_stream, &s, &made);
    }
    check_memory(status);
    if (made == nullptr) {
        throw std::bad_alloc();
    }
    s.source.reset(made);
}

// Says why the input could not be read, unless read_input already has: the
// system's reason, or that the file no longer holds what it held.
void report_read(InputSource& s, int system_error) {
    if (s.reported) {
        s.reported = false;
        return;
    }
    if (system_error == 0) {
        errno = 0;
        std::fprintf(stderr, "lzpt: cannot read '%s': the file changed while being read\n", s.in->name.c_str());
        return;
    }
    errno = system_error;
    report_errno("read", s.in->name);
}

void report(const Input& in, const char* what) { std::fprintf(stderr, "lzpt: '%s': %s\n", in.name.c_str(), what); }

constexpr const char* DAMAGED_TRAILER =
    "damaged trailer: nothing restored (--salvage restores the whole blocks, unchecked; -l lists them)";
constexpr const char* DAMAGED_FOOTER = "damaged container: its footer is missing or damaged (cut short?)";
constexpr const char* MISSING_TRAILER =
    "damaged container: no trailer after the table of contents (cut short, or a damaged header)";

// Said by a salvage when the trailer cannot be used.
void report_whole_blocks(const Input& in, const char* what) {
    std::fprintf(stderr, "lzpt: '%s': %s: sizes and checksums unknown, restored as whole blocks of 65,536 bytes\n",
                 in.name.c_str(), what);
}

// One container of the input (several when containers were joined), opened
// at `base` by the library's reader.
struct Container {
    std::uint64_t base = 0;
    ReaderPtr reader;
    lzpt_reader_info info{};
    bool refused = false;  // open_container failed on what the file holds, not on reading it
    bool damaged = false;  // salvaged: its trailer or footer is damaged or missing (reported)
    // A salvage without a usable trailer: how it is named once the restore
    // tells whether the damaged trailer's size still held.
    const char* whole_blocks = nullptr;
};

// What -l shows as plain size: the trailer's original size only when the
// whole trailer and footer are intact.
std::uint64_t listed_plain(const Container& c) {
    return c.info.trailer == LZPT_TRAILER_OK ? c.info.restored_size
                                             : std::uint64_t{c.info.block_count} * LZPT_BLOCK_SIZE;
}

// Opens the container that starts at `base`: its header, then its trailer
// (the magic before anything else), then the footer. Without `listing`
// anything that keeps the restore from being exact is reported and fails;
// with it, a damaged or missing trailer shows in the listing instead. With
// `salvage` it is reported and the blocks are still restored: checked
// against an intact trailer whose footer is damaged, as whole blocks without
// one.
bool open_container(InputSource& s, std::uint64_t base, bool listing, bool salvage, Container& c) {
    const Input& in = *s.in;
    c.base = base;
    lzpt_restore_options options;
    lzpt_restore_options_init(&options);
    options.offset = base;
    options.trailer = LZPT_TRAILER_SALVAGE;
    options.salvage = salvage ? 1 : 0;
    lzpt_reader* opened = nullptr;
    lzpt_failure failure{};
    const lzpt_status status = lzpt_reader_open(s.source.get(), &options, &opened, &failure);
    c.reader.reset(opened);
    check_memory(status);
    switch (status) {
        case LZPT_STATUS_OK:
            break;
        case LZPT_STATUS_BAD_MAGIC:
            if (base == 0) {
                std::fprintf(stderr, "lzpt: '%s' is not an LZPT container\n", in.name.c_str());
            } else {
                std::fprintf(stderr,
                             "lzpt: '%s': the bytes after the container's end (from byte %llu) are not a container\n",
                             in.name.c_str(), static_cast<unsigned long long>(base));
            }
            c.refused = true;
            return false;
        case LZPT_STATUS_BAD_TOC:
            report(in, "damaged container: the table of contents lies past the end");
            c.refused = true;
            return false;
        default:
            report_read(s, failure.system_error);
            return false;
    }
    lzpt_reader_info_get(c.reader.get(), &c.info);
    if ((lzpt_reader_repairs(c.reader.get()) & LZPT_REPAIRED_HEADER) != 0) {
        report(in, "damaged header: its table of contents found from the footer and trailer");
        c.damaged = true;
    }
    const char* problem = nullptr;
    const char* salvaged = nullptr;  // how a salvage names it
    switch (c.info.trailer) {
        case LZPT_TRAILER_NONE:
        case LZPT_TRAILER_OK:
            return true;
        case LZPT_TRAILER_FOOTER_DAMAGED:
            problem = DAMAGED_FOOTER;
            break;
        case LZPT_TRAILER_DAMAGED:
            problem = DAMAGED_TRAILER;
            salvaged = "damaged trailer";
            break;
        case LZPT_TRAILER_MISSING:
            problem = MISSING_TRAILER;
            salvaged = MISSING_TRAILER;
            break;
    }
    if (salvage) {
        if (salvaged != nullptr) {
            c.whole_blocks = salvaged;
        } else {
            report(in, problem);
        }
        c.damaged = true;
        return true;
    }
    if (listing) {
        return true;
    }
    report(in, problem);
    c.refused = true;
    return false;
}

// Whether the input holds anything from `at` on.
bool input_holds(InputSource& s, std::uint64_t at, bool& more) {
    int holds = 0;
    const lzpt_status status = lzpt_source_holds(s.source.get(), at, &holds);
    check_memory(status);
    if (status != LZPT_STATUS_OK) {
        report_read(s, errno);
        return false;
    }
    more = holds != 0;
    return true;
}

// Where another writer's container ends, once its TOC is read for it.
bool find_end(InputSource& s, Container& c) {
    lzpt_failure failure{};
    const lzpt_status status = lzpt_reader_find_end(c.reader.get(), &failure);
    check_memory(status);
    if (status != LZPT_STATUS_OK) {
        report_read(s, failure.system_error);
        return false;
    }
    lzpt_reader_info_get(c.reader.get(), &c.info);
    return true;
}

// What is wrong with a damaged block, after "block #N" (`plural`: after
// "blocks #N to #M").
struct FaultText {
    char text[64];
};

FaultText fault_text(const Container& c, const lzpt_failure& f, bool plural = false) {
    FaultText t{};
    const char* what = "malformed data";
    switch (f.status) {
        case LZPT_STATUS_BAD_BLOCK:
            std::snprintf(t.text, sizeof t.text, "%s past the end of the file", plural ? "lie" : "lies");
            return t;
        case LZPT_STATUS_READ_ERROR:
            std::snprintf(t.text, sizeof t.text, "cannot be read");
            return t;
        case LZPT_STATUS_SHORT_BLOCK:
            what = plural ? "their data ends before 65,536 bytes" : "its data ends before 65,536 bytes";
            break;
        case LZPT_STATUS_UNKNOWN_METHOD:
            what = "unknown chunk method";
            break;
        case LZPT_STATUS_CHECKSUM:
            what = "checksum mismatch";
            break;
        default: {
            // A claim the decoder is never given is refused as malformed too.
            lzpt_block_info block{};
            if (lzpt_reader_block_info(c.reader.get(), f.block, &block) == LZPT_STATUS_OK &&
                block.compressed_size >= LZPT_MAX_BLOCK_INPUT) {
                what = "it claims 2 GiB or more";
            }
            break;
        }
    }
    std::snprintf(t.text, sizeof t.text, "%s damaged (%s)", plural ? "are" : "is", what);
    return t;
}

// The refusal of a damaged block without --salvage.
void report_refused_block(const Container& c, const Input& in, const lzpt_failure& f) {
    std::fprintf(stderr, "lzpt: '%s': block #%lu %s; --salvage zeroes it and restores the rest\n", in.name.c_str(),
                 static_cast<unsigned long>(f.block), fault_text(c, f).text);
}

// Whether the `size` bytes at `p` are all zero; data that is not gives up at
// its first non-zero byte.
bool all_zero(const std::uint8_t* p, std::size_t size) {
    return size == 0 || (p[0] == 0 && std::memcmp(p, p + 1, size - 1) == 0);
}

// Where one container's restored bytes go: nowhere (-t), or in order through
// the output's stream, from where it stands (after the containers and files
// restored to it before). Into a sparse output (an empty regular file) each
// block of zeros is skipped by moving the stream on, leaving a hole; the
// size is set once everything is restored.
struct Sink {
    Output* out = nullptr;
};

int discard(void* /*context*/, const std::uint8_t* /*data*/, std::size_t /*size*/) { return 0; }

int write_in_order(void* context, const std::uint8_t* data, std::size_t size) {
    const auto* sink = static_cast<const Sink*>(context);
    errno = 0;
    return std::fwrite(data, 1, size, sink->out->stream) == size ? 0 : -1;
}

// Each run of blocks that are not all zeros in one write.
int write_sparse(void* context, const std::uint8_t* data, std::size_t size) {
    const auto* sink = static_cast<const Sink*>(context);
    std::FILE* const f = sink->out->stream;
    const auto write_run = [&](std::size_t from, std::size_t to) {
        errno = 0;
        return to == from || std::fwrite(data + from, 1, to - from, f) == to - from;
    };
    std::size_t run = 0;  // where the run of blocks to write starts
    for (std::size_t at = 0; at < size;) {
        const std::size_t piece = std::min(BLOCK, size - at);
        if (all_zero(data + at, piece)) {
            if (!write_run(run, at) || !skip_stream(f, piece)) {
                return -1;
            }
            run = at + piece;
        }
        at += piece;
    }
    return write_run(run, size) ? 0 : -1;
}

lzpt_output output_to(Sink& sink) {
    lzpt_output output{};
    output.size = sizeof output;
    output.context = &sink;
    output.write = sink.out == nullptr ? discard : sink.out->sparse ? write_sparse : write_in_order;
    return output;
}

// A run of consecutive damaged blocks with the same fault, named in one line
// once it ends.
struct DamagedRun {
    bool open = false;
    std::uint32_t first = 0;
    std::uint32_t last = 0;
    std::uint64_t from = 0;  // of its bytes in the output
    std::uint64_t to = 0;    // its last byte
    lzpt_failure failure{};
};

// What the restore's progress calls see: each block as it reaches the
// output, in block order, and each damaged block of a salvage, named here.
struct Watch {
    InputSource* s;
    const Container* c;
    bool to_output;
    Progress* progress;
    std::uint64_t written;      // bytes of the containers before
    std::uint64_t packed_done;  // compressed bytes of the blocks restored, earlier containers' included
    std::exception_ptr thrown;  // out of memory while reporting; rethrown once the restore is over
    DamagedRun run;
    // Blocks whose TOC entries are damaged, found right after the block
    // before and checked: a run named in one line once it ends.
    bool found_open = false;
    std::uint32_t found_first = 0;
    std::uint32_t found_last = 0;
    bool found_now = false;  // the block of the coming progress call was found
    bool found_checked = false;
    bool found_now_checked = false;
};

void end_found(Watch& w) {
    if (!w.found_open) {
        return;
    }
    w.found_open = false;
    const char* const name = w.s->in->name.c_str();
    if (w.found_first == w.found_last) {
        std::fprintf(stderr,
                     "lzpt: '%s': block #%lu: its table entry is damaged; found right after the block before, %s\n",
                     name, static_cast<unsigned long>(w.found_first),
                     w.found_checked ? "its checksum verified" : "unchecked");
    } else {
        std::fprintf(stderr,
                     "lzpt: '%s': blocks #%lu to #%lu: their table entries are damaged; found back to back, %s\n", name,
                     static_cast<unsigned long>(w.found_first), static_cast<unsigned long>(w.found_last),
                     w.found_checked ? "their checksums verified" : "unchecked");
    }
}

void watch_found(void* context, std::uint32_t /*index*/, std::uint64_t /*offset*/, std::uint32_t /*size*/,
                 int checked) {
    auto* w = static_cast<Watch*>(context);
    w->found_now = true;
    w->found_now_checked = checked != 0;
}

void end_run(Watch& w) {
    DamagedRun& run = w.run;
    if (!run.open) {
        return;
    }
    run.open = false;
    const char* const name = w.s->in->name.c_str();
    const char* const fate = w.to_output ? "zeroed" : "lost";
    if (run.first == run.last) {
        std::fprintf(stderr, "lzpt: '%s': block #%lu %s: bytes %llu to %llu %s\n", name,
                     static_cast<unsigned long>(run.first), fault_text(*w.c, run.failure).text,
                     static_cast<unsigned long long>(run.from), static_cast<unsigned long long>(run.to), fate);
    } else {
        std::fprintf(stderr, "lzpt: '%s': blocks #%lu to #%lu %s: bytes %llu to %llu %s\n", name,
                     static_cast<unsigned long>(run.first), static_cast<unsigned long>(run.last),
                     fault_text(*w.c, run.failure, true).text, static_cast<unsigned long long>(run.from),
                     static_cast<unsigned long long>(run.to), fate);
    }
}

// Whether two damaged blocks are told the same way.
bool same_fault(const Watch& w, const lzpt_failure& a, const lzpt_failure& b) {
    return std::strcmp(fault_text(*w.c, a).text, fault_text(*w.c, b).text) == 0;
}

void watch_block(void* context, std::uint32_t index, std::uint64_t done, const lzpt_failure* failure) {
    auto* w = static_cast<Watch*>(context);
    if (w->thrown) {
        return;
    }
    try {
        const bool found = w->found_now;
        w->found_now = false;
        if (found) {
            end_run(*w);
            if (!w->found_open || index != w->found_last + 1 || w->found_checked != w->found_now_checked) {
                end_found(*w);
                w->found_open = true;
                w->found_first = index;
                w->found_checked = w->found_now_checked;
            }
            w->found_last = index;
        } else {
            end_found(*w);
        }
        if (failure != nullptr) {
            DamagedRun& run = w->run;
            const bool goes_on = run.open && index == run.last + 1 && failure->status != LZPT_STATUS_READ_ERROR &&
                                 same_fault(*w, run.failure, *failure);
            if (!goes_on) {
                end_run(*w);
                if (failure->status == LZPT_STATUS_READ_ERROR) {
                    report_read(*w->s, failure->system_error);
                }
                run.open = true;
                run.first = index;
                run.from = w->written + std::uint64_t{index} * BLOCK;
                run.failure = *failure;
            }
            run.last = index;
            run.to = w->written + done - 1;
        } else {
            if (!found) {
                end_run(*w);
            }
            if (w->progress->enabled) {
                lzpt_block_info block{};
                if (lzpt_reader_block_info(w->c->reader.get(), index, &block) == LZPT_STATUS_OK) {
                    w->packed_done += block.compressed_size;
                }
            }
        }
        progress_update(*w->progress, w->written + done, w->packed_done);
    } catch (...) {
        w->thrown = std::current_exception();
    }
}

// Restores one container's blocks to `out` (or only checks them), after
// `written` bytes of the containers before it, on the library's restore. A
// salvage writes zeros in place of each damaged block, names it with its
// bytes in the output, and sets `damaged`.
bool restore_container(const RestoreContext& ctx, InputSource& s, Container& c, Output* out, Progress& progress,
                       std::uint64_t& written, bool& damaged) {
    const Input& in = *s.in;
    progress.total = written + c.info.restored_size;
    Sink sink;
    sink.out = out;
    const lzpt_output output = output_to(sink);
    Watch watch{&s, &c, out != nullptr, &progress, written, c.base, nullptr, {}};
    lzpt_restore_options options;
    lzpt_restore_options_init(&options);
    options.threads = static_cast<unsigned>(std::max(ctx.threads, 0));
    options.salvage = ctx.salvage ? 1 : 0;
    options.progress = watch_block;
    options.progress_context = &watch;
    options.found = watch_found;
    lzpt_restore_result result{};
    result.size = sizeof result;
    const lzpt_status status = lzpt_reader_restore(c.reader.get(), &output, &options, &result);
    if (!watch.thrown) {
        end_run(watch);
        end_found(watch);
    }
    if (c.whole_blocks != nullptr && result.size_held != 0) {
        report(in, "damaged trailer: its original size and whole checksum still hold: restored exactly");
    } else if (c.whole_blocks != nullptr) {
        report_whole_blocks(in, c.whole_blocks);
    }
    if (watch.thrown) {
        std::rethrow_exception(watch.thrown);
    }
    const lzpt_failure& f = result.failure;
    switch (status) {
        case LZPT_STATUS_OK:
            break;
        case LZPT_STATUS_NO_MEMORY:
            throw std::bad_alloc();
        case LZPT_STATUS_WRITE_ERROR:
            errno = f.system_error;
            report_errno("write", out != nullptr ? out->path : std::string("(stdout)"));
            return false;
        case LZPT_STATUS_CHECKSUM:
            if (f.place == LZPT_AT_END) {
                report(in, "the restored file does not match its checksum");
                if (!ctx.salvage) {
                    return false;
                }
                damaged = true;
                break;
            }
            [[fallthrough]];
        default:
            if (status == LZPT_STATUS_READ_ERROR) {
                report_read(s, f.system_error);
            } else {
                report_refused_block(c, in, f);
            }
            return false;
    }
    written += result.restored;
    damaged = damaged || result.damaged_blocks > 0 || result.found_blocks > 0;
    return true;
}

}  // namespace

// Containers joined one after the other restore one after the other, each
// from its own first byte; what follows the last must be nothing.
bool restore_file(RestoreContext& ctx, Input& in, Output* out) {
    // A container lzpt wrote, from a pipe: restored as it arrives.
    bool streamed = false;
    const bool restored = restore_stream(ctx, in, out, streamed);
    if (streamed) {
        return restored;
    }
    const auto fail = [&] {
        if (out != nullptr) {
            abandon_output(*out);
        }
        return false;
    };
    InputSource s;
    open_source(s, in);
    Progress progress;
    progress_start(progress, ctx.progress, in.name, 0);
    std::uint64_t written = 0;
    bool unchecked = false;  // a container without a trailer
    bool damaged = false;
    bool ok = true;
    for (std::uint64_t base = 0;;) {
        Container c;
        if (!open_container(s, base, false, ctx.salvage, c)) {
            // A salvage keeps what the containers before restored.
            ok = ctx.salvage && c.refused && base > 0;
            damaged = true;
            break;
        }
        if (!restore_container(ctx, s, c, out, progress, written, damaged)) {
            ok = false;
            break;
        }
        damaged = damaged || c.damaged;
        unchecked = unchecked || c.info.trailer == LZPT_TRAILER_NONE;
        if (!find_end(s, c)) {
            ok = false;
            break;
        }
        base += c.info.container_size;
        bool more = false;
        if (!input_holds(s, base, more)) {
            ok = false;
            break;
        }
        if (!more) {
            break;
        }
    }
    progress_end(progress);
    ctx.damaged = ok && damaged;
    if (!ok) {
        return fail();
    }
    // Zero blocks skipped at the end are bytes of the file too.
    if (out != nullptr && out->sparse && !end_sparse_output(*out)) {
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

bool restore_range(RestoreContext& ctx, Input& in, Output& out, std::uint64_t offset, std::uint64_t length) {
    const auto fail = [&] {
        abandon_output(out);
        return false;
    };
    ctx.damaged = false;
    InputSource s;
    open_source(s, in);
    Container c;
    if (!open_container(s, 0, false, ctx.salvage, c)) {
        return fail();
    }
    if (c.whole_blocks != nullptr) {
        report_whole_blocks(in, c.whole_blocks);
    }
    const std::uint64_t total = c.info.restored_size;
    if (offset > total) {
        std::fprintf(stderr, "lzpt: '%s': offset %llu lies past the end of the restored data (%llu bytes)\n",
                     in.name.c_str(), static_cast<unsigned long long>(offset), static_cast<unsigned long long>(total));
        return fail();
    }
    // Restored bytes read and written at a time.
    constexpr std::uint64_t PIECE = std::uint64_t{1} << 20;
    const std::uint64_t end = offset + std::min(length, total - offset);
    std::vector<std::uint8_t> piece(static_cast<std::size_t>(std::min(end - offset, PIECE)));
    const auto write_out = [&](std::size_t size) {
        if (size != 0 && std::fwrite(piece.data(), 1, size, out.stream) != size) {
            report_errno("write", out.path);
            return false;
        }
        return true;
    };
    bool damaged = c.damaged;
    for (std::uint64_t at = offset; at < end;) {
        const auto want = static_cast<std::size_t>(std::min(end - at, PIECE));
        std::size_t got = 0;
        lzpt_failure failure{};
        const lzpt_status status = lzpt_reader_read(c.reader.get(), at, piece.data(), want, &got, &failure);
        check_memory(status);
        if (!write_out(got)) {
            return fail();
        }
        at += got;
        if (status == LZPT_STATUS_OK) {
            continue;
        }
        const bool at_block = failure.place == LZPT_AT_BLOCK || failure.place == LZPT_AT_TOC ||
                              (failure.place == LZPT_AT_TRAILER && status == LZPT_STATUS_READ_ERROR);
        if (status == LZPT_STATUS_READ_ERROR) {
            report_read(s, failure.system_error);
        }
        if (!ctx.salvage || !at_block) {
            if (status != LZPT_STATUS_READ_ERROR) {
                report_refused_block(c, in, failure);
            }
            return fail();
        }
        // A salvage: the damaged block's bytes in the range are zeros.
        const std::uint64_t block_end = std::min(end, (at / BLOCK + 1) * BLOCK);
        std::fprintf(stderr, "lzpt: '%s': block #%lu %s: bytes %llu to %llu zeroed\n", in.name.c_str(),
                     static_cast<unsigned long>(failure.block), fault_text(c, failure).text,
                     static_cast<unsigned long long>(at - offset),
                     static_cast<unsigned long long>(block_end - offset - 1));
        std::fill(piece.begin(), piece.end(), std::uint8_t{0});
        if (!write_out(static_cast<std::size_t>(block_end - at))) {
            return fail();
        }
        at = block_end;
        damaged = true;
    }
    if (!finish_output(out, in)) {
        return false;
    }
    ctx.damaged = damaged;
    if (c.info.trailer == LZPT_TRAILER_NONE && !ctx.quiet) {
        std::fprintf(stderr, "lzpt: '%s' has no trailer: restored as whole blocks of 65,536 bytes, unchecked\n",
                     in.name.c_str());
    }
    return true;
}

namespace {

// The packed% column: packed size in percent of the plain size (smaller is
// better; not the space saved), "---" when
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
    std::printf("%10s %12s %12s %7s %8s  %s\n", "blocks", "packed", "plain", "packed%", "trailer", "name");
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

// The trailer column: the table's words, and for --robot which damage.
const char* trailer_word(lzpt_trailer_state state, bool robot) {
    switch (state) {
        case LZPT_TRAILER_OK:
            return "yes";
        case LZPT_TRAILER_NONE:
            return "no";
        case LZPT_TRAILER_FOOTER_DAMAGED:
            return robot ? "footer-damaged" : "damaged";
        case LZPT_TRAILER_MISSING:
            return robot ? "missing" : "damaged";
        case LZPT_TRAILER_DAMAGED:
            break;
    }
    return "damaged";
}

bool list_blocks(const Container& c, InputSource& s, bool robot, std::uint64_t member) {
    if (!robot) {
        std::printf("%10s %12s %12s  %s\n", "block", "offset", "size", "method");
    }
    for (std::uint32_t i = 0; i < c.info.block_count; ++i) {
        lzpt_block_info block{};
        const lzpt_status status = lzpt_reader_block_info(c.reader.get(), i, &block);
        if (status != LZPT_STATUS_OK) {
            report_read(s, errno);
            return false;
        }
        if (robot) {
            const char* const method = block.method < 0                     ? "past-end"
                                       : block.method == LZPT_METHOD_STORED ? "stored"
                                       : block.method == LZPT_METHOD_LZ     ? "lz"
                                                                            : "unknown";
            robot_block(member, i, block.offset, block.compressed_size, method);
            continue;
        }
        const char* const kind = block.method < 0                     ? "past the end"
                                 : block.method == LZPT_METHOD_STORED ? "stored"
                                 : block.method == LZPT_METHOD_LZ     ? "LZ"
                                                                      : "unknown";
        std::printf("%10lu %12lu %12lu  %s\n", static_cast<unsigned long>(i), static_cast<unsigned long>(block.offset),
                    static_cast<unsigned long>(block.compressed_size), kind);
    }
    return true;
}

}  // namespace

bool list_totals(const RestoreContext& ctx) {
    if (ctx.listed == 0) {
        return true;
    }
    if (ctx.robot) {
        robot_totals(ctx.listed, ctx.listed_members, ctx.listed_blocks, ctx.listed_packed, ctx.listed_plain);
        return flush_listing();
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
    InputSource s;
    open_source(s, in);
    bool heading = ctx.listed == 0 || ctx.verbose;
    std::uint64_t blocks = 0;
    std::uint64_t packed = 0;
    std::uint64_t plain = 0;
    bool ok = true;
    int count = 0;
    for (std::uint64_t base = 0;;) {
        Container c;
        if (!open_container(s, base, true, false, c)) {
            ok = false;
            break;
        }
        ++count;
        // Another writer's container ends where its TOC reaches: read for a
        // stream, which may go on; in a file it takes the rest, unread.
        if (c.info.end_known == 0 && c.info.trailer == LZPT_TRAILER_NONE && !in.regular && !find_end(s, c)) {
            ok = false;
            break;
        }
        // A container whose end is unknown takes the rest of the input.
        const bool last = c.info.end_known == 0;
        blocks += c.info.block_count;
        packed += c.info.container_size;
        plain += listed_plain(c);
        base += c.info.container_size;
        bool more = false;
        if (!last && !input_holds(s, base, more)) {
            ok = false;
            break;
        }
        if (ctx.robot) {
            if (count == 1) {
                robot_name(in.name);
            }
            robot_container(static_cast<std::uint64_t>(count), c.info.block_count, c.info.container_size,
                            listed_plain(c), trailer_word(c.info.trailer, true), c.base);
        } else {
            const std::string name = count == 1 && !more ? in.name : in.name + " #" + std::to_string(count);
            if (heading) {
                print_list_header();
            }
            list_row(c.info.block_count, c.info.container_size, listed_plain(c), trailer_word(c.info.trailer, false),
                     name);
        }
        heading = ctx.verbose;
        if (ctx.verbose && !list_blocks(c, s, ctx.robot, static_cast<std::uint64_t>(count))) {
            ok = false;
            break;
        }
        if (!more) {
            break;
        }
    }
    if (count > 0 && ctx.robot) {
        robot_file(static_cast<std::uint64_t>(count), blocks, packed, plain);
    } else if (count > 1) {
        if (heading) {
            print_list_header();
        }
        list_row(blocks, packed, plain, "", in.name);
    }
    if (count > 0) {
        ++ctx.listed;
        ctx.listed_members += static_cast<std::uint64_t>(count);
        ctx.listed_blocks += blocks;
        ctx.listed_packed += packed;
        ctx.listed_plain += plain;
    }
    return flush_listing() && ok;
}
