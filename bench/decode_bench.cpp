// Decoding speed of lzpt_decode_block (the core, on one and on two threads)
// and decompress_block, in bytes restored per second, on blocks packed
// at the default level; and, on the generated corpora, packing speed block by
// block of lzpt_encode_block and of a packer kept over every block, and of
// whole containers through the streaming writer (lzpt_writer) at 1 and 2
// threads; and the library's restore call (lzpt_restore) of a container of
// 64 MiB from a file into a file, at 1 and 2 threads, and in memory on one
// thread beside the push decoder (lzpt_push_decode). The corpora are
// generated (text-like: source-code lines; binary-like: instruction-like
// bytes, pointer tables, strings and padding), or read from the file named by
// LZPT_BENCH_FILE (its first 64 MiB at most, padded to whole blocks with zero
// bytes).
#include "block_scan.h"
#include "lzpt.h"
#include "lzpt_codec.h"
#include "lzpt_pack.h"
#include "support/random.h"
#ifdef LZPT_BENCH_REFERENCE
#include "support/reference_lz.h"
#endif

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#ifdef __GLIBC__
#include <malloc.h>
#endif
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

using namespace lzpt;

namespace {

using Bytes = std::vector<std::uint8_t>;

struct FileClose {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileClose>;

constexpr std::size_t GENERATED_SIZE = std::size_t{16} << 20;
constexpr std::size_t FILE_LIMIT = std::size_t{64} << 20;

using lzpt_test::Random;

void append(Bytes& out, std::string_view s) { out.insert(out.end(), s.begin(), s.end()); }

// Lines of C-like declarations and statements. Identifiers come mostly from
// a small set that changes every few dozen lines, as in a source file, and
// now and then a recent line comes again with a new number at its end.
Bytes text_like(std::size_t size) {
    constexpr std::array<std::string_view, 32> syllables = {"get",  "set",  "buf",   "len",  "size", "ptr",  "str",
                                                            "file", "read", "write", "lock", "node", "list", "hash",
                                                            "key",  "val",  "map",   "err",  "init", "free", "alloc",
                                                            "dev",  "io",   "pos",   "mem",  "sock", "addr", "time",
                                                            "flag", "mode", "data",  "info"};
    constexpr std::array<std::string_view, 16> keywords = {"static ", "const ",  "int ",       "unsigned ",
                                                           "struct ", "return ", "if (",       "extern ",
                                                           "void ",   "char *",  "#define ",   "typedef ",
                                                           "size_t ", "long ",   "#include <", "} else {"};
    constexpr std::array<std::string_view, 10> punctuation = {";", ",", " = ", "(", ")", " + ", "->", " {", ");", " *"};
    Random r(1);
    std::vector<std::string> names;
    for (int i = 0; i < 3000; ++i) {
        std::string name;
        for (std::size_t parts = 1 + r.below(3); parts > 0; --parts) {
            if (!name.empty() && r.below(2) == 0) {
                name += '_';
            }
            name += syllables[r.below(syllables.size())];
        }
        names.push_back(name);
    }
    std::array<std::size_t, 24> topic{};
    const auto name = [&]() -> const std::string& {
        return names[r.below(4) == 0 ? r.below(names.size()) : topic[r.below(topic.size())]];
    };
    Bytes out;
    for (std::size_t line = 0; out.size() < size; ++line) {
        if (line % 48 == 0) {
            for (auto& t : topic) {
                t = r.below(names.size());
            }
        }
        if (out.size() > 4096 && r.below(4) == 0) {
            std::size_t from = out.size() - 1 - r.below(3000);
            while (from > 0 && out[from - 1] != '\n') {
                --from;
            }
            for (std::size_t k = from; out[k] != '\n' && out[k] != ';'; ++k) {
                out.push_back(out[k]);
            }
            out.push_back(' ');
            append(out, std::to_string(r.skewed(1000)));
            append(out, ";\n");
            continue;
        }
        out.insert(out.end(), 4 * r.skewed(4), ' ');
        if (r.below(12) == 0) {
            append(out, "/* ");
            for (std::size_t words = 3 + r.below(8); words > 0; --words) {
                append(out, name());
                out.push_back(' ');
            }
            append(out, "*/\n");
            continue;
        }
        for (std::size_t tokens = 2 + r.below(7); tokens > 0; --tokens) {
            const std::size_t kind = r.below(16);
            if (kind < 4) {
                append(out, keywords[r.skewed(keywords.size())]);
            } else if (kind < 11) {
                append(out, name());
            } else if (kind < 12) {
                append(out, std::to_string(r.skewed(70000)));
            } else {
                append(out, punctuation[r.below(punctuation.size())]);
            }
        }
        append(out, ";\n");
    }
    out.resize(size);
    return out;
}

// Instruction-like byte sequences with small displacements, tables of
// increasing 64-bit addresses, zero-terminated names and zero padding.
Bytes binary_like(std::size_t size) {
    Random r(2);
    std::vector<Bytes> opcodes;
    for (int i = 0; i < 200; ++i) {
        Bytes op(1 + r.below(3));
        for (auto& b : op) {
            b = static_cast<std::uint8_t>(r.below(256));
        }
        opcodes.push_back(op);
    }
    Bytes out;
    std::uint64_t address = 0x401000;
    while (out.size() < size) {
        const std::size_t section = r.below(20);
        if (section < 14) {  // code
            for (std::size_t n = 50 + r.below(400); n > 0; --n) {
                if (out.size() > 4096 && r.below(4) == 0) {
                    // A recent sequence again, with one operand changed.
                    const std::size_t from = out.size() - 8 - r.below(4000);
                    const std::size_t length = 6 + r.below(30);
                    for (std::size_t k = 0; k < length; ++k) {
                        out.push_back(out[from + k]);
                    }
                    out[out.size() - 1 - r.below(length)] = static_cast<std::uint8_t>(r.skewed(256));
                    continue;
                }
                const Bytes& op = opcodes[r.skewed(opcodes.size())];
                out.insert(out.end(), op.begin(), op.end());
                for (std::size_t k = r.below(3) == 0 ? 4 : r.below(2); k > 0; --k) {
                    out.push_back(static_cast<std::uint8_t>(k == 1            ? r.skewed(256)
                                                            : r.below(3) == 0 ? r.below(256)
                                                                              : 0));
                }
            }
        } else if (section < 16) {  // address table
            for (std::size_t n = 8 + r.below(64); n > 0; --n) {
                address += 8 + 8 * r.skewed(64);
                for (int k = 0; k < 8; ++k) {
                    out.push_back(static_cast<std::uint8_t>(address >> (8 * k)));
                }
            }
        } else if (section < 19) {  // names
            for (std::size_t n = 5 + r.below(40); n > 0; --n) {
                append(out, r.below(2) == 0 ? "_ZN" : "__");
                for (std::size_t k = 4 + r.below(16); k > 0; --k) {
                    out.push_back(static_cast<std::uint8_t>('a' + r.skewed(26)));
                }
                out.push_back(0);
            }
        } else {  // padding
            out.insert(out.end(), 16 + r.below(500), 0);
        }
    }
    out.resize(size);
    return out;
}

Bytes read_file(const char* path) {
    Bytes out;
    const File f(std::fopen(path, "rb"));
    if (!f) {
        return out;
    }
    out.resize(FILE_LIMIT);
    out.resize(std::fread(out.data(), 1, out.size(), f.get()));
    return out;
}

// A corpus packed block by block at the default level, checked to restore.
struct Packed {
    std::vector<Bytes> blocks;
    std::size_t plain_size = 0;
    std::size_t packed_size = 0;
};

Packed pack(Bytes data) {
    data.resize((data.size() + LZPT_BLOCK_SIZE - 1) / LZPT_BLOCK_SIZE * LZPT_BLOCK_SIZE);
    Packed packed;
    packed.plain_size = data.size();
    Bytes out(PACKED_BLOCK_BOUND);
    for (std::size_t at = 0; at < data.size(); at += LZPT_BLOCK_SIZE) {
        const std::size_t n = pack_block(data.data() + at, LZPT_LEVEL_DEFAULT, out.data());
        packed.blocks.emplace_back(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(n));
        packed.packed_size += n;
        std::uint8_t* restored = nullptr;
        std::uint64_t produced = 0;
        if (decompress_block(packed.blocks.back().data(), static_cast<std::int32_t>(n), &restored, &produced) !=
                DECODE_OK ||
            std::memcmp(restored, data.data() + at, LZPT_BLOCK_SIZE) != 0) {
            std::fprintf(stderr, "block at %zu does not restore\n", at);
            std::exit(1);
        }
        std::free(restored);
    }
    return packed;
}

const Packed& corpus(bool text) {
    static const Packed generated_text = pack(text_like(GENERATED_SIZE));
    static const Packed generated_binary = pack(binary_like(GENERATED_SIZE));
    return text ? generated_text : generated_binary;
}

void set_counters(benchmark::State& state, const Packed& packed) {
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(packed.plain_size));
    // The same in every thread: averaged, not summed, over threads.
    state.counters["ratio"] = benchmark::Counter(static_cast<double>(packed.packed_size) /
                                                     static_cast<double>(packed.plain_size),
                                                 benchmark::Counter::kAvgThreads);
}

void decompress(benchmark::State& state, const Packed& packed) {
    for ([[maybe_unused]] auto _ : state) {
        for (const Bytes& block : packed.blocks) {
            std::uint8_t* restored = nullptr;
            std::uint64_t produced = 0;
            decompress_block(block.data(), static_cast<std::int32_t>(block.size()), &restored, &produced);
            benchmark::DoNotOptimize(restored);
            std::free(restored);
        }
    }
    set_counters(state, packed);
}

// The silent core, lzpt_decode_block, into a buffer the caller owns (one per
// thread, allocated before the timing): no allocation in the loop. Run with
// one thread and with two, each decoding the whole corpus; bytes_per_second
// is their sum over the wall time, so the two figures give the scaling.
void decode_core(benchmark::State& state, const Packed& packed) {
    Bytes restored(LZPT_BLOCK_SIZE);
    for ([[maybe_unused]] auto _ : state) {
        for (const Bytes& block : packed.blocks) {
            lzpt_decode_block(block.data(), block.size(), restored.data(), nullptr);
            benchmark::DoNotOptimize(restored.data());
        }
    }
    set_counters(state, packed);
}

void register_core(const char* name, const Packed& (*data)()) {
    benchmark::RegisterBenchmark(name, [data](benchmark::State& s) { decode_core(s, data()); })
        ->Threads(1)
        ->Threads(2)
        ->UseRealTime();
}

// Where each block ends, found by the block-end scan that runs ahead of the
// decoding threads of a threaded push decoder, over the same blocks as
// decode_block (bytes_per_second counts the restored bytes, so the two
// compare directly): the table step (`walk`), SSSE3 or scalar, or item by
// item.
void scan_core(benchmark::State& state, const Packed& packed, lzpt::BlockScan::Walk walk) {
    for ([[maybe_unused]] auto _ : state) {
        for (const Bytes& block : packed.blocks) {
            lzpt::BlockScan scan;
            lzpt::block_scan_start(scan, block.size());
            scan.walk = walk;
            const std::size_t taken = lzpt::block_scan_take(scan, block.data(), block.size());
            if (scan.phase != lzpt::BlockScan::Phase::Done || taken != block.size()) {
                state.SkipWithError("the scan did not find the block's end");
                return;
            }
            benchmark::DoNotOptimize(taken);
        }
    }
    set_counters(state, packed);
}

void register_scan(const std::string& name, const Packed& (*data)()) {
    using Walk = lzpt::BlockScan::Walk;
    const struct {
        const char* kind;
        Walk walk;
    } walks[] = {{"table", Walk::Table}, {"table_scalar", Walk::TableScalar}, {"items", Walk::ItemByItem}};
    for (const auto& w : walks) {
        const std::string full = "block_end_scan/" + name + "/" + w.kind;
        const Walk walk = w.walk;
        benchmark::RegisterBenchmark(full.c_str(), [data, walk](benchmark::State& s) { scan_core(s, data(), walk); });
    }
}

const Packed& text_corpus() { return corpus(true); }
const Packed& binary_corpus() { return corpus(false); }
Packed from_file;
const Packed& file_corpus() { return from_file; }

// The first PACK_SIZE bytes of a generated corpus, packed one block at a
// time at `level`: with lzpt_encode_block, which makes the level's working
// memory for every block, or with one packer for the whole run.
constexpr std::size_t PACK_SIZE = std::size_t{4} << 20;

const Bytes& plain(bool text) {
    static const Bytes generated_text = text_like(PACK_SIZE);
    static const Bytes generated_binary = binary_like(PACK_SIZE);
    return text ? generated_text : generated_binary;
}

void encode_blocks(benchmark::State& state, bool text, int level, bool reuse) {
    const Bytes& data = plain(text);
    const std::unique_ptr<lzpt_packer, void (*)(lzpt_packer*)> packer(lzpt_packer_new(level), lzpt_packer_free);
    Bytes out(LZPT_BLOCK_BOUND);
    std::size_t packed = 0;
    for ([[maybe_unused]] auto _ : state) {
        packed = 0;
        for (std::size_t at = 0; at < data.size(); at += LZPT_BLOCK_SIZE) {
            std::size_t size = 0;
            const lzpt_status status = reuse
                                           ? lzpt_packer_encode_block(packer.get(), data.data() + at, out.data(),
                                                                      out.size(), &size)
                                           : lzpt_encode_block(data.data() + at, level, out.data(), out.size(), &size);
            if (status != LZPT_STATUS_OK) {
                state.SkipWithError(lzpt_status_string(status));
                return;
            }
            packed += size;
            benchmark::DoNotOptimize(out.data());
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(data.size()));
    state.counters["ratio"] = static_cast<double>(packed) / static_cast<double>(data.size());
}

int count_bytes(void* context, const std::uint8_t* /*data*/, std::size_t size) {
    *static_cast<std::uint64_t*>(context) += size;
    return 0;
}

int drop_at(void* /*context*/, std::uint64_t /*offset*/, const std::uint8_t* /*data*/, std::size_t /*size*/) {
    return 0;
}

// The streaming writer, trailer included, fed in pieces of 1 MiB, into an
// output that only counts the bytes: one that can go back (a file's case),
// or with `held` one that cannot (a pipe's), where the blocks are held until
// the TOC is known.
void write_container(benchmark::State& state, bool text, int level, unsigned threads, bool held = false) {
    const Bytes& data = plain(text);
    constexpr std::size_t PIECE = std::size_t{1} << 20;
    std::uint64_t packed = 0;
    lzpt_output output{};
    output.size = sizeof output;
    output.context = &packed;
    output.write = count_bytes;
    output.write_at = held ? nullptr : drop_at;
    lzpt_writer_options options;
    lzpt_writer_options_init(&options);
    options.level = level;
    options.threads = threads;
    options.output = &output;
    for ([[maybe_unused]] auto _ : state) {
        packed = 0;
        lzpt_writer* w = nullptr;
        lzpt_status status = lzpt_writer_new(&options, &w);
        for (std::size_t at = 0; status == LZPT_STATUS_OK && at < data.size(); at += PIECE) {
            status = lzpt_writer_write(w, data.data() + at, std::min(PIECE, data.size() - at));
        }
        if (status == LZPT_STATUS_OK) {
            status = lzpt_writer_finish(w);
        }
        lzpt_writer_free(w);
        if (status != LZPT_STATUS_OK) {
            state.SkipWithError(lzpt_status_string(status));
            return;
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(data.size()));
    state.counters["ratio"] = static_cast<double>(packed) / static_cast<double>(data.size());
}

// A whole buffer packed into the caller's memory (lzpt_pack).
void pack_buffer(benchmark::State& state, bool text, int level) {
    const Bytes& data = plain(text);
    Bytes packed(lzpt_pack_bound(data.size()));
    std::size_t size = 0;
    for ([[maybe_unused]] auto _ : state) {
        const lzpt_status status = lzpt_pack(data.data(), data.size(), level, packed.data(), packed.size(), &size);
        if (status != LZPT_STATUS_OK) {
            state.SkipWithError(lzpt_status_string(status));
            return;
        }
        benchmark::DoNotOptimize(packed.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(data.size()));
    state.counters["ratio"] = static_cast<double>(size) / static_cast<double>(data.size());
}

void register_encode() {
    for (const bool text : {true, false}) {
        const std::string name = std::string("pack_buffer/") + (text ? "text" : "binary") + "/level:1";
        benchmark::RegisterBenchmark(name.c_str(), [text](benchmark::State& s) { pack_buffer(s, text, 1); });
        const std::string held = std::string("writer_held/") + (text ? "text" : "binary") + "/level:1/threads:1";
        benchmark::RegisterBenchmark(held.c_str(), [text](benchmark::State& s) {
            write_container(s, text, 1, 1, true);
        })->UseRealTime();
    }
    for (const bool text : {true, false}) {
        for (const int level : {LZPT_LEVEL_FASTEST, -2, 1, 6, 9}) {
            for (const bool reuse : {false, true}) {
                const std::string name = std::string(reuse ? "packer_encode_block/" : "encode_block/") +
                                         (text ? "text" : "binary") + "/level:" + std::to_string(level);
                benchmark::RegisterBenchmark(name.c_str(), [text, level, reuse](benchmark::State& s) {
                    encode_blocks(s, text, level, reuse);
                });
            }
        }
    }
    for (const bool text : {true, false}) {
        for (const int level : {LZPT_LEVEL_FASTEST, -2, 1, 6}) {
            for (const unsigned threads : {1U, 2U}) {
                const std::string name = std::string("writer/") + (text ? "text" : "binary") +
                                         "/level:" + std::to_string(level) + "/threads:" + std::to_string(threads);
                benchmark::RegisterBenchmark(name.c_str(), [text, level, threads](benchmark::State& s) {
                    write_container(s, text, level, threads);
                })->UseRealTime();
            }
        }
    }
}

// Small calls, where the fixed cost of a call is what counts. A range read
// (lzpt_reader_read) of 4 KiB from the middle of a container of 1 GiB of
// input (the text corpus repeated, level 1, trailer included), held in
// memory and opened once, on 1 thread and on 4 reading the same reader at
// once; and the streaming writer packing 1,000 bytes (level 6, trailer on,
// into an output that can go back and only counts the bytes), made and
// freed each time, at 1 and 8 threads. They run last: they set the C
// library's heap to the thresholds it starts a process with, which freeing
// a large allocation (the container's making, the writer's slots) raises, so
// that a call pays here what it pays in a program that makes few large
// allocations: below the thresholds, memory freed at the heap's top goes back
// to the system and is faulted in again by the next call.
constexpr std::uint64_t LARGE_SIZE = std::uint64_t{1} << 30;

int keep_bytes(void* context, const std::uint8_t* data, std::size_t size) {
    static_cast<Bytes*>(context)->insert(static_cast<Bytes*>(context)->end(), data, data + size);
    return 0;
}

int keep_bytes_at(void* context, std::uint64_t offset, const std::uint8_t* data, std::size_t size) {
    std::memcpy(static_cast<Bytes*>(context)->data() + offset, data, size);
    return 0;
}

struct LargeContainer {
    Bytes bytes;
    lzpt_source* source = nullptr;
    lzpt_reader* reader = nullptr;
};

const LargeContainer& large_container() {
    static const LargeContainer made = [] {
        LargeContainer c;
        const Bytes& data = plain(true);
        lzpt_output output{};
        output.size = sizeof output;
        output.context = &c.bytes;
        output.write = keep_bytes;
        output.write_at = keep_bytes_at;
        lzpt_writer_options options;
        lzpt_writer_options_init(&options);
        options.level = 1;
        options.threads = 0;
        options.output = &output;
        lzpt_writer* w = nullptr;
        lzpt_status status = lzpt_writer_new(&options, &w);
        for (std::uint64_t at = 0; status == LZPT_STATUS_OK && at < LARGE_SIZE; at += data.size()) {
            status = lzpt_writer_write(w, data.data(), data.size());
        }
        if (status == LZPT_STATUS_OK) {
            status = lzpt_writer_finish(w);
        }
        lzpt_writer_free(w);
        if (status == LZPT_STATUS_OK) {
            status = lzpt_source_from_memory(c.bytes.data(), c.bytes.size(), &c.source);
        }
        if (status == LZPT_STATUS_OK) {
            status = lzpt_reader_open(c.source, nullptr, &c.reader, nullptr);
        }
        if (status != LZPT_STATUS_OK) {
            std::fprintf(stderr, "the large container: %s\n", lzpt_status_string(status));
            std::exit(1);
        }
        return c;
    }();
    return made;
}

void default_heap_thresholds() {
#ifdef __GLIBC__
    mallopt(M_MMAP_THRESHOLD, 128 * 1024);
    mallopt(M_TRIM_THRESHOLD, 128 * 1024);
#endif
}

void read_range(benchmark::State& state) {
    const LargeContainer& c = large_container();
    default_heap_thresholds();
    constexpr std::size_t SIZE = 4096;
    const std::uint64_t offset = LARGE_SIZE / 2 + 12345;
    Bytes buffer(SIZE);
    for ([[maybe_unused]] auto _ : state) {
        std::size_t read = 0;
        const lzpt_status status = lzpt_reader_read(c.reader, offset, buffer.data(), SIZE, &read, nullptr);
        if (status != LZPT_STATUS_OK || read != SIZE) {
            state.SkipWithError(lzpt_status_string(status));
            break;
        }
        benchmark::DoNotOptimize(buffer.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(SIZE));
}

void write_small(benchmark::State& state, unsigned threads) {
    const Bytes& data = plain(true);
    constexpr std::size_t SIZE = 1000;
    std::uint64_t packed = 0;
    lzpt_output output{};
    output.size = sizeof output;
    output.context = &packed;
    output.write = count_bytes;
    output.write_at = drop_at;
    lzpt_writer_options options;
    lzpt_writer_options_init(&options);
    options.threads = threads;
    options.output = &output;
    default_heap_thresholds();
    for ([[maybe_unused]] auto _ : state) {
        lzpt_writer* w = nullptr;
        lzpt_status status = lzpt_writer_new(&options, &w);
        if (status == LZPT_STATUS_OK) {
            status = lzpt_writer_write(w, data.data(), SIZE);
        }
        if (status == LZPT_STATUS_OK) {
            status = lzpt_writer_finish(w);
        }
        lzpt_writer_free(w);
        if (status != LZPT_STATUS_OK) {
            state.SkipWithError(lzpt_status_string(status));
            break;
        }
    }
}

void register_small_calls() {
    benchmark::RegisterBenchmark("reader_read/4KiB_of_1GiB", read_range)
        ->Threads(1)
        ->Threads(4)
        ->UseRealTime()
        ->Unit(benchmark::kMicrosecond);
    for (const unsigned threads : {1U, 8U}) {
        const std::string name = "writer/1000_bytes/threads:" + std::to_string(threads);
        benchmark::RegisterBenchmark(name.c_str(), [threads](benchmark::State& s) { write_small(s, threads); })
            ->UseRealTime()
            ->Unit(benchmark::kMicrosecond);
    }
}

// The library's restore as a program calls it: the container, packed with
// the streaming writer (trailer included), from a file, into a new file
// through lzpt_output_to_fd, checked against the trailer. The work files lie
// in LZPT_BENCH_DIR, TMPDIR or /tmp; the output of the previous iteration is
// removed and its file created outside the timing, as a program's output is
// there before the call. Corpus: a generated one repeated to 64 MiB, or the
// bytes of LZPT_BENCH_FILE as they are (not padded). cpu_ms: the processor
// time of all the process's threads in one call.
constexpr std::size_t RESTORE_SIZE = std::size_t{64} << 20;
Bytes file_plain_bytes;
const Bytes& file_plain() { return file_plain_bytes; }
std::vector<std::string> work_files;  // containers written, removed at the end

std::string work_path(const char* name) {
    const char* dir = std::getenv("LZPT_BENCH_DIR");
    if (dir == nullptr || *dir == '\0') {
        dir = std::getenv("TMPDIR");
    }
    return std::string(dir != nullptr && *dir != '\0' ? dir : "/tmp") + "/" + name;
}

double process_cpu_seconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

int write_file(void* context, const std::uint8_t* data, std::size_t size) {
    return std::fwrite(data, 1, size, static_cast<std::FILE*>(context)) == size ? 0 : -1;
}

// Packs `data` repeated to `size` bytes through the library's writer (the
// default level and trailer) into `write`'s `context`.
bool pack_repeated(const Bytes& data, std::size_t size, int (*write)(void*, const std::uint8_t*, std::size_t),
                   void* context) {
    if (data.empty()) {
        return false;
    }
    lzpt_output output{};
    output.size = sizeof output;
    output.context = context;
    output.write = write;
    lzpt_writer_options options;
    lzpt_writer_options_init(&options);
    options.output = &output;
    lzpt_writer* w = nullptr;
    lzpt_status status = lzpt_writer_new(&options, &w);
    for (std::size_t at = 0; status == LZPT_STATUS_OK && at < size; at += data.size()) {
        status = lzpt_writer_write(w, data.data(), std::min(data.size(), size - at));
    }
    if (status == LZPT_STATUS_OK) {
        status = lzpt_writer_finish(w);
    }
    lzpt_writer_free(w);
    return status == LZPT_STATUS_OK;
}

// The container of `data` repeated to `size` bytes, written once to `path`.
bool write_restore_container(const Bytes& data, std::size_t size, const std::string& path) {
    const File f(std::fopen(path.c_str(), "wb"));
    return f && pack_repeated(data, size, write_file, f.get()) && std::fflush(f.get()) == 0;
}

// `as_is`: the corpus is restored as it is, not repeated to RESTORE_SIZE.
void restore_container(benchmark::State& state, const Bytes& (*data)(), const char* name, bool as_is,
                       unsigned threads) {
    const std::string container = work_path((std::string("lzpt-bench-") + name + ".lzpt").c_str());
    const std::string restored = container + ".out";
    const std::size_t total = as_is ? data().size() : RESTORE_SIZE;
    // Written at the first of the calls Google Benchmark makes to find the
    // iteration count, and kept for the others; removed at the end of main.
    if (std::find(work_files.begin(), work_files.end(), container) == work_files.end()) {
        if (!write_restore_container(data(), total, container)) {
            std::remove(container.c_str());
            state.SkipWithError("cannot write the container");
            return;
        }
        work_files.push_back(container);
    }
    lzpt_restore_options options;
    lzpt_restore_options_init(&options);
    options.threads = threads;
    std::uint64_t size = 0;
    double cpu_seconds = 0;  // of every thread of the process, in the calls
    for ([[maybe_unused]] auto _ : state) {
        state.PauseTiming();
        std::remove(restored.c_str());
        const File out(std::fopen(restored.c_str(), "wb"));
        lzpt_output output{};
        if (!out || lzpt_output_to_fd(fileno(out.get()), &output) != LZPT_STATUS_OK) {
            state.SkipWithError("cannot create the output");
            break;
        }
        state.ResumeTiming();
        const double cpu_before = process_cpu_seconds();
        lzpt_source* source = nullptr;
        lzpt_restore_result result{};
        result.size = sizeof result;
        lzpt_status status = lzpt_source_open(container.c_str(), &source);
        if (status == LZPT_STATUS_OK) {
            status = lzpt_restore(source, &output, &options, &result);
        }
        lzpt_source_free(source);
        state.PauseTiming();
        cpu_seconds += process_cpu_seconds() - cpu_before;
        size = result.restored;
        if (status != LZPT_STATUS_OK || size != total) {
            state.SkipWithError(status != LZPT_STATUS_OK ? lzpt_status_string(status) : "restored the wrong size");
            break;
        }
        state.ResumeTiming();
    }
    std::remove(restored.c_str());
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(size));
    // What the threads cost together: the time of one call is its wall time.
    state.counters["cpu_ms"] = cpu_seconds * 1000 / static_cast<double>(state.iterations());
}

const Bytes& text_plain() {
    static const Bytes generated = text_like(GENERATED_SIZE);
    return generated;
}
const Bytes& binary_plain() {
    static const Bytes generated = binary_like(GENERATED_SIZE);
    return generated;
}

void register_restore(const char* name, const Bytes& (*data)(), bool as_is) {
    for (const unsigned threads : {1U, 2U}) {
        const std::string full = std::string("restore/") + name + "/threads:" + std::to_string(threads);
        benchmark::RegisterBenchmark(full.c_str(),
                                     [data, name, as_is, threads](benchmark::State& s) {
                                         restore_container(s, data, name, as_is, threads);
                                     })
            ->UseRealTime()
            ->Unit(benchmark::kMillisecond);
    }
}

// A container as it arrives from a pipe: the push decoder (lzpt_push_decode)
// fed 64 KiB at a time, output taken 256 KiB at a time (or, for the
// push_output rows, written by the decoder to an output that drops it), against
// lzpt_restore of the same container in memory on one thread into an output
// that drops the bytes. Corpus as for the restore rows, the container packed
// once, in memory.
int append_bytes(void* context, const std::uint8_t* data, std::size_t size) {
    auto* out = static_cast<Bytes*>(context);
    out->insert(out->end(), data, data + size);
    return 0;
}

int drop_bytes(void* /*context*/, const std::uint8_t* /*data*/, std::size_t /*size*/) { return 0; }

Bytes pack_in_memory(const Bytes& data, std::size_t size) {
    Bytes container;
    return pack_repeated(data, size, append_bytes, &container) ? container : Bytes{};
}

void push_or_restore(benchmark::State& state, const Bytes& container, std::size_t total, bool push,
                     unsigned threads = 1, bool to_output = false) {
    lzpt_output drop{};
    drop.size = sizeof drop;
    drop.write = drop_bytes;
    Bytes out(std::size_t{256} * 1024);
    std::uint64_t size = 0;
    for ([[maybe_unused]] auto _ : state) {
        lzpt_status status = LZPT_STATUS_OK;
        if (push) {
            lzpt_push_decoder* d = nullptr;
            lzpt_push_options options;
            lzpt_push_options_init(&options);
            options.threads = threads;
            options.output = to_output ? &drop : nullptr;
            status = lzpt_push_decoder_new_ex(&options, &d);
            size = 0;
            for (std::size_t at = 0; status == LZPT_STATUS_OK && at < container.size();) {
                lzpt_in_buffer in{container.data() + at, std::min(std::size_t{64} * 1024, container.size() - at), 0};
                lzpt_out_buffer o{out.data(), out.size(), 0};
                do {
                    o.pos = 0;
                    status = lzpt_push_decode(d, &in, &o, nullptr, nullptr);
                    size += o.pos;
                    benchmark::DoNotOptimize(out.data());
                } while (status == LZPT_STATUS_OK && (in.pos < in.size || o.pos == o.size));
                at += in.pos;
            }
            // With threads, a call with no input gives the blocks still decoding.
            lzpt_in_buffer none{container.data(), 0, 0};
            lzpt_out_buffer o{out.data(), out.size(), out.size()};
            while (status == LZPT_STATUS_OK && o.pos == o.size) {
                o.pos = 0;
                status = lzpt_push_decode(d, &none, &o, nullptr, nullptr);
                size += o.pos;
            }
            if (status == LZPT_STATUS_OK) {
                status = lzpt_push_decoder_end(d, nullptr);
            }
            if (to_output) {
                lzpt_push_info info{};
                info.size = sizeof info;
                lzpt_push_decoder_info(d, &info);
                size = info.given;
            }
            lzpt_push_decoder_free(d);
        } else {
            lzpt_source* source = nullptr;
            status = lzpt_source_from_memory(container.data(), container.size(), &source);
            lzpt_output output{};
            output.size = sizeof output;
            output.write = drop_bytes;
            lzpt_restore_options options;
            lzpt_restore_options_init(&options);
            options.threads = 1;
            lzpt_restore_result result{};
            result.size = sizeof result;
            if (status == LZPT_STATUS_OK) {
                status = lzpt_restore(source, &output, &options, &result);
            }
            lzpt_source_free(source);
            size = result.restored;
        }
        if (status != LZPT_STATUS_OK || size != total) {
            state.SkipWithError(status != LZPT_STATUS_OK ? lzpt_status_string(status) : "restored the wrong size");
            break;
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(size));
}

// Each corpus's container, packed at the first call that wants it.
const Bytes& pack_cached(const Bytes& (*data)(), std::size_t total) {
    static std::vector<std::pair<const Bytes& (*)(), Bytes>> packed;
    for (const auto& [key, container] : packed) {
        if (key == data) {
            return container;
        }
    }
    packed.emplace_back(data, pack_in_memory(data(), total));
    return packed.back().second;
}

void register_push(const char* name, const Bytes& (*data)(), bool as_is) {
    // With threads: the threaded push decoder beside the one-thread one.
    for (const bool to_output : {false, true}) {
        for (const unsigned threads : {2U, 3U}) {
            const std::string full = std::string(to_output ? "push_output/" : "push_threaded/") + name +
                                     "/threads:" + std::to_string(threads);
            benchmark::RegisterBenchmark(full.c_str(),
                                         [data, as_is, threads, to_output](benchmark::State& s) {
                                             const std::size_t total = as_is ? data().size() : RESTORE_SIZE;
                                             push_or_restore(s, pack_cached(data, total), total, true, threads,
                                                             to_output);
                                         })
                ->UseRealTime()
                ->Unit(benchmark::kMillisecond);
        }
    }
    for (const bool push : {true, false}) {
        const std::string full = std::string(push ? "push/" : "restore_memory/") + name + "/threads:1";
        benchmark::RegisterBenchmark(full.c_str(),
                                     [data, as_is, push](benchmark::State& s) {
                                         const std::size_t total = as_is ? data().size() : RESTORE_SIZE;
                                         push_or_restore(s, pack_cached(data, total), total, push);
                                     })
            ->UseRealTime()
            ->Unit(benchmark::kMillisecond);
    }
}

#ifdef LZPT_BENCH_REFERENCE
// The plain byte-at-a-time decoder, for comparison.
void decompress_reference(benchmark::State& state, const Packed& packed) {
    Bytes restored(LZPT_BLOCK_SIZE);
    for ([[maybe_unused]] auto _ : state) {
        for (const Bytes& block : packed.blocks) {
            lzpt_test::reference_decompress_block(block.data(), static_cast<std::int32_t>(block.size()),
                                                  restored.data());
            benchmark::DoNotOptimize(restored.data());
        }
    }
    set_counters(state, packed);
}
#endif

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    if (const char* path = std::getenv("LZPT_BENCH_FILE"); path != nullptr && *path != '\0') {
        Bytes data = read_file(path);
        if (data.empty()) {
            std::fprintf(stderr, "LZPT_BENCH_FILE: cannot read '%s' (or it is empty)\n", path);
            return 1;
        }
        file_plain_bytes = data;
        from_file = pack(std::move(data));
        register_core("decode_block/file", file_corpus);
        register_scan("file", file_corpus);
        benchmark::RegisterBenchmark("decompress_block/file", [](benchmark::State& s) { decompress(s, from_file); });
#ifdef LZPT_BENCH_REFERENCE
        benchmark::RegisterBenchmark("reference_block/file",
                                     [](benchmark::State& s) { decompress_reference(s, from_file); });
#endif
        register_restore("file", file_plain, true);
        register_push("file", file_plain, true);
    } else {
        register_core("decode_block/text", text_corpus);
        register_core("decode_block/binary", binary_corpus);
        register_scan("text", text_corpus);
        register_scan("binary", binary_corpus);
        benchmark::RegisterBenchmark("decompress_block/text", [](benchmark::State& s) { decompress(s, corpus(true)); });
        benchmark::RegisterBenchmark("decompress_block/binary",
                                     [](benchmark::State& s) { decompress(s, corpus(false)); });
#ifdef LZPT_BENCH_REFERENCE
        benchmark::RegisterBenchmark("reference_block/text",
                                     [](benchmark::State& s) { decompress_reference(s, corpus(true)); });
        benchmark::RegisterBenchmark("reference_block/binary",
                                     [](benchmark::State& s) { decompress_reference(s, corpus(false)); });
#endif
        register_encode();
        register_restore("text", text_plain, false);
        register_restore("binary", binary_plain, false);
        register_push("text", text_plain, false);
        register_push("binary", binary_plain, false);
        register_small_calls();
    }
    benchmark::RunSpecifiedBenchmarks();
    for (const std::string& path : work_files) {
        std::remove(path.c_str());
    }
    benchmark::Shutdown();
    return 0;
}
