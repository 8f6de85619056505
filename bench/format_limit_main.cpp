// lzpt_limit FILE [THREADS]: the smallest encoding the format allows for
// FILE's blocks (the last padded with zero bytes, as lzpt packs it), each
// checked to restore through lzpt_decode_block, and the smallest whose every
// LZ chunk is closed by its end marker (the "marked" limit: how lzpt writes
// blocks, so that a reader of a stream finds where each ends), beside what
// every level (the fast ones -3 and -2 first) packs the same blocks to
// through the library, and each level's
// distance from the marked limit. Sizes are of the blocks alone (no header,
// table, trailer or footer). Fails when a block's smallest encoding does not
// restore, or when a level packs a block smaller than the marked limit.
#include "format_limit.h"
#include "lzpt.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;
// The fast levels, then 1 to 9.
constexpr int FAST_LEVELS = -1 - LZPT_LEVEL_FASTEST;
constexpr int LEVELS = FAST_LEVELS + LZPT_LEVEL_MAX - LZPT_LEVEL_MIN + 1;

constexpr int level_at(int k) { return k < FAST_LEVELS ? LZPT_LEVEL_FASTEST + k : LZPT_LEVEL_MIN + k - FAST_LEVELS; }
static_assert(level_at(FAST_LEVELS - 1) == -2 && level_at(FAST_LEVELS) == LZPT_LEVEL_MIN &&
              level_at(LEVELS - 1) == LZPT_LEVEL_MAX);

struct BlockResult {
    LimitStats limit;
    LimitStats marked;
    std::size_t level_size[LEVELS];
    bool restores;
};

bool read_file(const char* path, Bytes& data) {
    std::FILE* f = std::fopen(path, "rb");
    if (f == nullptr) {
        return false;
    }
    std::uint8_t buffer[1 << 16];
    std::size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) {
        data.insert(data.end(), buffer, buffer + n);
    }
    const bool ok = std::ferror(f) == 0;
    std::fclose(f);
    return ok;
}

void work(const Bytes& data, std::vector<BlockResult>& results, std::atomic<std::size_t>& next) {
    const LimitWorkspacePtr ws = limit_workspace_new();
    Bytes out(LZPT_BLOCK_BOUND);
    Bytes restored(LZPT_BLOCK_SIZE);
    lzpt_packer* packers[LEVELS] = {};
    for (int k = 0; k < LEVELS; ++k) {
        packers[k] = lzpt_packer_new(level_at(k));
    }
    for (std::size_t b; (b = next.fetch_add(1)) < results.size();) {
        const std::uint8_t* const block = data.data() + b * LZPT_BLOCK_SIZE;
        BlockResult& r = results[b];
        r.restores = true;
        for (const bool marked : {false, true}) {
            LimitStats& stats = marked ? r.marked : r.limit;
            stats = limit_encode_block(*ws, block, out.data(), marked);
            r.restores = r.restores && stats.size != 0 &&
                         lzpt_decode_block(out.data(), stats.size, restored.data(), nullptr) == LZPT_STATUS_OK &&
                         std::memcmp(restored.data(), block, LZPT_BLOCK_SIZE) == 0;
        }
        for (int k = 0; k < LEVELS; ++k) {
            std::size_t size = 0;
            if (packers[k] == nullptr ||
                lzpt_packer_encode_block(packers[k], block, out.data(), out.size(), &size) != LZPT_STATUS_OK) {
                size = 0;
            }
            r.level_size[k] = size;
        }
    }
    for (lzpt_packer* p : packers) {
        lzpt_packer_free(p);
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: lzpt_limit FILE [THREADS]\n");
        return 2;
    }
    Bytes data;
    if (!read_file(argv[1], data)) {
        std::fprintf(stderr, "lzpt_limit: cannot read %s\n", argv[1]);
        return 1;
    }
    const std::size_t size = data.size();
    const std::size_t blocks = (size + LZPT_BLOCK_SIZE - 1) / LZPT_BLOCK_SIZE;
    data.resize(blocks * LZPT_BLOCK_SIZE, 0);
    unsigned threads = argc == 3 ? static_cast<unsigned>(std::atoi(argv[2])) : 4;
    threads = std::clamp(threads, 1U, 64U);

    std::vector<BlockResult> results(blocks);
    std::atomic<std::size_t> next{0};
    std::vector<std::thread> pool;
    for (unsigned t = 0; t < threads; ++t) {
        pool.emplace_back(work, std::cref(data), std::ref(results), std::ref(next));
    }
    for (std::thread& t : pool) {
        t.join();
    }

    std::size_t limit = 0;
    std::size_t marked = 0;
    std::size_t lz_chunks = 0;
    std::size_t stored_chunks = 0;
    std::size_t stored_bytes = 0;
    std::size_t mixed_blocks = 0;
    std::size_t level_total[LEVELS] = {};
    int status = 0;
    for (std::size_t b = 0; b < blocks; ++b) {
        const BlockResult& r = results[b];
        if (!r.restores) {
            std::fprintf(stderr, "lzpt_limit: block %zu: the smallest encoding does not restore\n", b);
            status = 1;
        }
        limit += r.limit.size;
        marked += r.marked.size;
        lz_chunks += r.limit.lz_chunks;
        stored_chunks += r.limit.stored_chunks;
        stored_bytes += r.limit.stored_bytes;
        mixed_blocks += r.limit.stored_chunks > 0 && r.limit.lz_chunks > 0 ? 1 : 0;
        for (int k = 0; k < LEVELS; ++k) {
            level_total[k] += r.level_size[k];
            if (r.level_size[k] == 0 || r.level_size[k] < r.marked.size) {
                std::fprintf(stderr, "lzpt_limit: block %zu: level %d packs it to %zu bytes, the marked limit %zu\n", b,
                             level_at(k), r.level_size[k], r.marked.size);
                status = 1;
            }
        }
    }
    const double input = static_cast<double>(blocks * LZPT_BLOCK_SIZE);
    std::printf("%s: %zu bytes, %zu blocks; sizes are of the blocks alone\n", argv[1], size, blocks);
    std::printf("%-8s %12s %8s %10s\n", "", "bytes", "ratio", "above");
    std::printf("%-8s %12zu %8.4f %+9.3f%%\n", "limit", limit, static_cast<double>(limit) / input,
                100.0 * (static_cast<double>(limit) / static_cast<double>(marked) - 1.0));
    std::printf("%-8s %12zu %8.4f %10s\n", "marked", marked, static_cast<double>(marked) / input, "");
    for (int k = 0; k < LEVELS; ++k) {
        std::printf("level %-2d %12zu %8.4f %+9.3f%%\n", level_at(k), level_total[k],
                    static_cast<double>(level_total[k]) / input,
                    100.0 * (static_cast<double>(level_total[k]) / static_cast<double>(marked) - 1.0));
    }
    std::printf("limit: %zu LZ chunks, %zu stored chunks (%zu bytes), %zu blocks mix both\n", lz_chunks, stored_chunks,
                stored_bytes, mixed_blocks);
    return status;
}
