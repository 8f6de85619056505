// Writes the seed corpora of the fuzz targets into DIR/<target>/:
//   make_corpus DIR        (DIR is fuzz/corpus in the source tree)
// Each seed is a small, well-formed or nearly well-formed input that leads the
// fuzzer into one decoding path; files already in DIR (regression inputs
// found by fuzzing) are left alone.
#include "fuzz_input.h"
#include "lzpt_pack.h"
#include "support/container_builder.h"
#include "support/files.h"
#include "support/lz_items.h"
#include "support/samples.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

using namespace lzpt_test;
namespace fs = std::filesystem;

namespace {

struct Seed {
    std::string name;
    Bytes bytes;
};

// fuzz_block input: 3 bytes of write offset for the chunk decoder, then the compressed bytes.
Bytes at_offset(std::uint32_t offset, const Bytes& compressed) { return join_offset_input(offset, compressed); }

// A stored chunk of 4,096 varied bytes, then an LZ chunk of 64-byte matches
// at distance 4,095 reaching into them: a complete block of both methods.
Bytes mixed_block() {
    std::vector<LzItem> items(960, match(15, 4095));  // 960 * 64 = 61,440 = 65,536 - 4,096
    return concat({stored_chunk(noise(4096, 3)), lz_chunk(items)});
}

// Literals and short matches of every length code, in several groups.
Bytes lz_every_length_code() {
    std::vector<LzItem> items = {lit('a'), lit('b'), lit('c')};
    for (std::uint8_t code = 0; code < 16; ++code) {
        items.push_back(match(code, 3));
        items.push_back(lit(static_cast<std::uint8_t>('d' + code)));
    }
    return lz_chunk(items);
}

// `content`, zero-padded to a block, packed at `level`.
Bytes packed(const Bytes& content, int level) {
    Bytes block(LZPT_BLOCK_SIZE, 0);
    std::copy_n(content.begin(), std::min<std::size_t>(content.size(), block.size()), block.begin());
    Bytes out(LZPT_PACKED_BLOCK_BOUND);
    out.resize(lzpt_pack_block(block.data(), level, out.data()));
    return out;
}

// Blocks as the packer makes them, of data with the structures it meets.
std::vector<Seed> packed_blocks() {
    return {
        {"packed_text_level_1", packed(text_like(LZPT_BLOCK_SIZE, 1), 1)},
        {"packed_text_level_9", packed(text_like(LZPT_BLOCK_SIZE, 2), 9)},
        {"packed_runs", packed(runs(LZPT_BLOCK_SIZE, 3), LZPT_LEVEL_DEFAULT)},
        {"packed_short_periods", packed(short_periods(LZPT_BLOCK_SIZE, 4), LZPT_LEVEL_DEFAULT)},
        {"packed_repeats_of_every_length", packed(repeats_of_every_length(LZPT_BLOCK_SIZE, 5), LZPT_LEVEL_DEFAULT)},
        {"packed_far_repeats", packed(repeat_at(LZPT_BLOCK_SIZE, 4095, 6), LZPT_LEVEL_DEFAULT)},
    };
}

std::vector<Seed> block_seeds() {
    const std::uint32_t full = 0;  // the chunk decoder starts a fresh buffer
    std::vector<Seed> seeds = {
        {"stored_block", at_offset(full, stored_block(block_content(1)))},
        {"stored_hello_capacity_5", at_offset(65536 - 5, hex("0F 00 05 00 68 65 6C 6C 6F"))},
        {"stored_cut_by_capacity", at_offset(65536 - 3, hex("0F 00 05 00 68 65 6C 6C 6F"))},
        {"stored_length_zero", at_offset(full, hex("0F 00 00 00 68"))},
        {"stored_beyond_input", at_offset(full, hex("0F 00 06 00 68 65 6C 6C 6F"))},
        {"unknown_method", at_offset(full, hex("AB 00 05 00 68"))},
        {"lz_abcabca", at_offset(full, hex("F0 18 61 62 63 10 03 00 00"))},
        {"lz_16_byte_match", at_offset(full, hex("F0 38 78 79 7A D0 03 00 00"))},
        {"lz_two_groups", at_offset(full, hex("F0 00 61 62 63 64 65 66 67 68 00 69 6A 6B 6C 6D 6E 6F 70 01 00 00"))},
        {"lz_last_byte_not_a_literal", at_offset(full, hex("F0 00 61 62 63 64 65"))},
        {"lz_match_on_last_byte", at_offset(full, hex("F0 02 71 10 01"))},
        {"lz_match_cut_to_capacity_5", at_offset(65536 - 5, hex("F0 06 61 70 01 00 00"))},
        {"lz_end_marker_first", at_offset(full, hex("F0 01 00 00"))},
        {"lz_distance_4095_into_window", at_offset(4095, hex("F0 01 0F FF 00 00"))},
        {"lz_distance_before_buffer", at_offset(10, hex("F0 01 00 0B 00 00"))},
        {"lz_every_length_code", at_offset(full, lz_every_length_code())},
        {"lz_run_block", at_offset(full, lz_run_block('z'))},
        {"mixed_block", at_offset(full, mixed_block())},
        {"block_with_3_trailing_bytes", at_offset(full, concat({lz_run_block(0), hex("0F 0F 0F")}))},
        {"block_with_4_trailing_bytes", at_offset(full, concat({lz_run_block(0), hex("0F 0F 0F 0F")}))},
    };
    for (const auto& [name, block] : packed_blocks()) {
        seeds.push_back({name, at_offset(full, block)});
    }
    return seeds;
}

std::vector<Seed> container_seeds() {
    // Two LZ blocks, the last one cut short by the end of the file by 3 bytes
    // it never needs.
    Bytes cut = container({mixed_block(), concat({lz_run_block('q'), hex("01 02 03")})});
    cut.resize(cut.size() - 3);

    // The TOC at the end, blocks in reverse order and one fetched twice, 3 stray TOC bytes.
    const Bytes b0 = lz_run_block('x');
    const Bytes b1 = mixed_block();
    Bytes anywhere = header(0, 0);
    const auto b1_at = static_cast<std::uint32_t>(anywhere.size());
    put(anywhere, b1_at, b1);
    const auto b0_at = static_cast<std::uint32_t>(anywhere.size());
    put(anywhere, b0_at, b0);
    const auto toc_at = static_cast<std::uint32_t>(anywhere.size());
    const std::vector<Entry> entries = {{b0_at, static_cast<std::uint32_t>(b0.size())},
                                        {b1_at, static_cast<std::uint32_t>(b1.size())},
                                        {b0_at, static_cast<std::uint32_t>(b0.size())}};
    put(anywhere, toc_at, concat({toc(entries), hex("AA BB CC")}));
    put_le32(anywhere, 8, toc_at);
    put_le32(anywhere, 12, 27);

    // A block that covers the header and the TOC.
    Bytes overlapping = concat({header(16, 8), toc(std::vector<Entry>{{0, 40}}), Bytes(16, 0)});

    return {
        {"stored_block", container({stored_block(block_content(2))})},
        {"lz_blocks_last_cut_short", cut},
        {"placed_anywhere", anywhere},
        {"no_blocks", header(16, 0)},
        {"toc_inside_header", header(0, 16)},
        {"block_over_header_and_toc", overlapping},
        {"short_block", container({lz_chunk(std::vector<LzItem>{lit(1), match(15, 1)})})},
        {"bad_method_in_second_block", container({lz_run_block(1), hex("AB 00 00 00 00")})},
        {"packed_blocks", container({packed(text_like(20000, 7), 6), packed(runs(30000, 8), 2)})},
    };
}

// fuzz_roundtrip input: the level byte, then block content.
Bytes with_level(int level, const Bytes& content) { return concat({Bytes{static_cast<std::uint8_t>(level)}, content}); }

std::vector<Seed> roundtrip_seeds() {
    return {
        {"text_level_1", with_level(1, text_like(16384, 11))},
        {"text_level_9", with_level(9, text_like(LZPT_BLOCK_SIZE, 12))},
        {"runs_level_3", with_level(3, runs(16384, 13))},
        {"short_periods_level_5", with_level(5, short_periods(16384, 14))},
        {"repeats_of_every_length_level_6", with_level(6, repeats_of_every_length(16384, 15))},
        {"far_repeats_level_7", with_level(7, repeat_at(16384, 4095, 16))},
        {"noise_level_8", with_level(8, noise(4096, 17))},
        {"zeros_level_2", with_level(2, {})},
    };
}

// fuzz_differential input: as fuzz_block's.
std::vector<Seed> differential_seeds() {
    std::vector<Seed> seeds = {
        {"lz_every_length_code", at_offset(0, lz_every_length_code())},
        {"lz_distance_4095_into_window", at_offset(4095, hex("F0 01 0F FF 00 00"))},
        {"lz_distance_before_buffer", at_offset(10, hex("F0 01 00 0B 00 00"))},
        {"lz_match_cut_near_the_end", at_offset(65536 - 40, lz_run_block('c'))},
        {"mixed_block", at_offset(0, mixed_block())},
    };
    for (const auto& [name, block] : packed_blocks()) {
        seeds.push_back({name, at_offset(0, block)});
    }
    return seeds;
}

void write_seeds(const fs::path& dir, const std::vector<Seed>& seeds) {
    fs::create_directories(dir);
    for (const auto& seed : seeds) {
        write_file(dir / seed.name, seed.bytes);
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s DIR\n", argc > 0 ? argv[0] : "make_corpus");
        return 1;
    }
    const fs::path root = argv[1];
    write_seeds(root / "fuzz_block", block_seeds());
    write_seeds(root / "fuzz_container", container_seeds());
    write_seeds(root / "fuzz_roundtrip", roundtrip_seeds());
    write_seeds(root / "fuzz_differential", differential_seeds());
    return 0;
}
