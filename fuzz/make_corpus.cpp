// Writes the seed corpora of the fuzz targets into DIR/<target>/:
//   make_corpus DIR        (DIR is fuzz/corpus in the source tree)
// Each seed is a small, well-formed or nearly well-formed input that leads the
// fuzzer into one decoding path; files already in DIR (regression inputs
// found by fuzzing) are left alone.
#include "fuzz_input.h"
#include "lzpt_block_reader.h"
#include "lzpt_container.h"
#include "lzpt_pack.h"
#include "lzpt_trailer.h"
#include "pack_file.h"
#include "support/container_builder.h"
#include "support/lz_items.h"
#include "support/samples.h"
#include "support/scratch_files.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

using namespace lzpt;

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
    Bytes out(PACKED_BLOCK_BOUND);
    out.resize(pack_block(block.data(), level, out.data()));
    return out;
}

// Text with `size` bytes of noise from `at`: level 9 stores the noise in a
// chunk of its own between LZ chunks.
Bytes noise_in_text(std::size_t at, std::size_t size, std::uint32_t seed) {
    Bytes b = text_like(LZPT_BLOCK_SIZE, seed);
    const Bytes n = noise(size, seed + 1);
    std::copy(n.begin(), n.end(), b.begin() + static_cast<std::ptrdiff_t>(at));
    return b;
}

// Blocks as the packer makes them, of data with the structures it meets.
std::vector<Seed> packed_blocks() {
    return {
        {"packed_text_level_1", packed(text_like(LZPT_BLOCK_SIZE, 1), 1)},
        {"packed_text_level_9", packed(text_like(LZPT_BLOCK_SIZE, 2), 9)},
        {"packed_noise_in_text_level_9", packed(noise_in_text(20000, 9000, 7), 9)},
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

// `content` packed by lzpt at level 1: header, blocks, TOC, trailer and footer.
Bytes lzpt_packed(const Bytes& content) {
    const File in_file(std::tmpfile());
    const File out_file(std::tmpfile());
    if (in_file == nullptr || out_file == nullptr ||
        std::fwrite(content.data(), 1, content.size(), in_file.get()) != content.size()) {
        std::perror("make_corpus: temporary file");
        std::exit(1);
    }
    std::rewind(in_file.get());
    Input in;
    in.name = "(seed)";
    in.stream = in_file.get();
    Output out;
    out.path = "(seed)";
    out.stream = out_file.get();
    out.is_stdout = true;
    PackContext ctx;
    pack_context_init(ctx, 1, 1);
    if (!pack_file(ctx, in, out)) {
        std::exit(1);
    }
    std::fflush(out_file.get());
    std::rewind(out_file.get());
    Bytes packed;
    std::uint8_t chunk[4096];
    for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, out_file.get())) > 0;) {
        packed.insert(packed.end(), chunk, chunk + n);
    }
    return packed;
}

// Where the trailer of a container lzpt wrote starts: after the TOC.
std::size_t trailer_position(const Bytes& packed) { return get_le32(packed.data() + 8) + get_le32(packed.data() + 12); }

Bytes flipped(Bytes bytes, std::size_t at) {
    bytes[at] = static_cast<std::uint8_t>(bytes[at] ^ 0x40U);
    return bytes;
}

Bytes cut(Bytes bytes, std::size_t by) {
    bytes.resize(bytes.size() - by);
    return bytes;
}

struct PackedSeeds {
    Bytes two_blocks = lzpt_packed(concat({text_like(40000, 21), runs(30000, 22)}));
    Bytes whole_block = lzpt_packed(runs(LZPT_BLOCK_SIZE, 23));
    Bytes empty = lzpt_packed({});
    Bytes small = lzpt_packed(text_like(3000, 24));
};

const PackedSeeds& packed_seeds() {
    static const PackedSeeds seeds;
    return seeds;
}

// One LZ block of more than `size` bytes: a literal and matches that fill
// the block, then match tokens that copy nothing, then the end marker.
Bytes long_block(std::size_t size) {
    std::vector<LzItem> items = {lit('L')};
    while (lz_chunk(items).size() <= size) {
        items.resize(items.size() + 4096, match(15, 1));
    }
    return lz_chunk(items);
}

// A TOC of `count` entries that all name one block.
Bytes one_block_many_times(std::uint32_t count) {
    const Bytes block = lz_run_block('m');
    const std::vector<Entry> entries(count, Entry{16, static_cast<std::uint32_t>(block.size())});
    return concat({header(static_cast<std::uint32_t>(16 + block.size()), count * 8), block, toc(entries)});
}

std::vector<Seed> restore_seeds() {
    const PackedSeeds& p = packed_seeds();
    // The last entry claims 4 bytes more than the file holds: one past the slack.
    Bytes past_the_end = container({lz_run_block('p')});
    put_le32(past_the_end, past_the_end.size() - 4, get_le32(past_the_end.data() + past_the_end.size() - 4) + 4);
    return {
        {"packed_two_blocks", p.two_blocks},
        {"packed_whole_block", p.whole_block},
        {"packed_empty", p.empty},
        {"packed_joined", concat({p.small, p.whole_block})},
        {"packed_block_damaged", flipped(p.whole_block, 200)},
        {"packed_trailer_checksum_damaged", flipped(p.two_blocks, trailer_position(p.two_blocks) + 32)},
        {"packed_footer_cut_short", cut(p.two_blocks, 5)},
        {"packed_trailer_cut_off", cut(p.small, p.small.size() - trailer_position(p.small))},
        {"no_trailer", container({mixed_block(), lz_run_block('q')})},
        {"no_trailer_short_block", container({lz_chunk(std::vector<LzItem>{lit(1), match(15, 1)})})},
        {"no_trailer_bad_method_in_second_block", container({lz_run_block(1), hex("AB 00 00 00 00")})},
        {"no_trailer_block_past_the_end", past_the_end},
        // Two containers whose empty TOCs lie in their headers (at byte 0).
        {"no_trailer_empty_toc_in_header", concat({header(0, 0), header(0, 0)})},
        {"no_trailer_empty_toc_past_the_end", header(249, 0)},
        // lzpt decodes a claim over 80 KiB alone, in its turn, through the block reader.
        {"block_over_80_kib", container({long_block(90000)})},
        {"one_block_65_times", one_block_many_times(65)},
    };
}

// One LZ block of BLOCK_PREFIX + 2 bytes, all of whose chunk lies in
// the block reader's prefix: literals and matches that fill the block,
// match tokens that copy nothing, the end marker ending the prefix or one
// byte before it, then 2 or 3 bytes, too few for another chunk. The reader
// decodes it from the prefix alone, never reading the rest.
Bytes decoded_from_the_prefix() {
    constexpr std::size_t SIZE = BLOCK_PREFIX + 2;
    // A chunk of `literals` literals, `matches` matches and the end marker:
    // the method byte, a flag byte for every 8 items, 1 or 2 bytes an item.
    const auto chunk_size = [](std::size_t literals, std::size_t matches) {
        const std::size_t items = literals + matches + 1;
        return 1 + (items + 7) / 8 + literals + 2 * (matches + 1);
    };
    for (std::size_t literals = 1;; ++literals) {
        std::size_t matches = 0;
        while (chunk_size(literals, matches) < SIZE - 3) {
            ++matches;
        }
        if (chunk_size(literals, matches) <= BLOCK_PREFIX) {
            std::vector<LzItem> items(literals, lit('p'));
            items.resize(literals + matches, match(15, 1));
            Bytes block = lz_chunk(items);
            if (block.size() != chunk_size(literals, matches)) {
                std::fputs("make_corpus: an LZ chunk is not the size its items make\n", stderr);
                std::exit(1);
            }
            block.resize(SIZE, 0x0F);
            return block;
        }
    }
}

// fuzz_restore_walk: fuzz_restore's seeds, and a block the piece reader
// decodes from its prefix alone.
std::vector<Seed> restore_walk_seeds() {
    std::vector<Seed> seeds = restore_seeds();
    seeds.push_back({"block_decoded_from_the_prefix", container({decoded_from_the_prefix()})});
    return seeds;
}

// fuzz_trailer input: the block count, then the bytes after the TOC.
Bytes after_toc(const Bytes& packed) {
    Bytes count(4);
    put_le32(count, 0, get_le32(packed.data() + 12) / LZPT_TOC_ENTRY_SIZE);
    return concat({count, Bytes(packed.begin() + static_cast<std::ptrdiff_t>(trailer_position(packed)), packed.end())});
}

std::vector<Seed> trailer_seeds() {
    const PackedSeeds& p = packed_seeds();
    const Bytes two = after_toc(p.two_blocks);
    Bytes wrong_count = two;
    put_le32(wrong_count, 0, get_le32(two.data()) + 1);
    return {
        {"two_blocks", two},
        {"no_blocks", after_toc(p.empty)},
        {"whole_block", after_toc(p.whole_block)},
        {"block_checksum_damaged", flipped(two, 4 + 40)},
        {"wrong_block_count", wrong_count},
        {"cut_short", cut(two, two.size() - 30)},
        {"footer_only",
         concat({hex("00 00 00 00"), Bytes(p.empty.end() - static_cast<std::ptrdiff_t>(FOOTER_SIZE), p.empty.end())})},
    };
}

// fuzz_roundtrip input: the level byte (as fuzz_roundtrip reads it: 1 to 9
// for those levels, 10 for -2, 0 for -3), then block content.
Bytes with_level(int level, const Bytes& content) {
    const int byte = level == -2 ? 10 : level == -3 ? 0 : level;
    return concat({Bytes{static_cast<std::uint8_t>(byte)}, content});
}

std::vector<Seed> roundtrip_seeds() {
    return {
        {"text_level_1", with_level(1, text_like(16384, 11))},
        {"text_level_9", with_level(9, text_like(LZPT_BLOCK_SIZE, 12))},
        {"noise_in_text_level_9", with_level(9, noise_in_text(30000, 5000, 18))},
        {"noise_level_9", with_level(9, noise(LZPT_BLOCK_SIZE, 20))},
        {"runs_level_3", with_level(3, runs(16384, 13))},
        {"short_periods_level_5", with_level(5, short_periods(16384, 14))},
        {"repeats_of_every_length_level_6", with_level(6, repeats_of_every_length(16384, 15))},
        {"far_repeats_level_7", with_level(7, repeat_at(16384, 4095, 16))},
        {"noise_level_8", with_level(8, noise(4096, 17))},
        {"zeros_level_2", with_level(2, {})},
        {"text_level_fast_2", with_level(-2, text_like(LZPT_BLOCK_SIZE, 21))},
        {"noise_in_text_level_fast_3", with_level(-3, noise_in_text(30000, 5000, 22))},
        {"repeats_of_every_length_level_fast_3", with_level(-3, repeats_of_every_length(16384, 23))},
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

// fuzz_push input: the piece and room choices, then the stream: the
// containers lzpt wrote, whole, joined, damaged and cut, pushed a byte, 7
// bytes and 256 bytes at a time.
std::vector<Seed> push_seeds() {
    const PackedSeeds& p = packed_seeds();
    const auto with = [](std::uint8_t piece, std::uint8_t room, const Bytes& stream) {
        return concat({Bytes{piece, room}, stream});
    };
    Bytes unmarked = p.small;
    put_le32(unmarked, 4, 0);
    return {
        {"two_blocks_in_bytes", with(0, 0, p.two_blocks)},
        {"whole_block_in_7", with(6, 1, p.whole_block)},
        {"empty", with(255, 255, p.empty)},
        {"joined", with(6, 3, concat({p.small, p.empty, p.whole_block}))},
        {"block_damaged", with(255, 0, flipped(p.whole_block, 200))},
        {"trailer_checksum_damaged", with(6, 0, flipped(p.two_blocks, trailer_position(p.two_blocks) + 32))},
        {"toc_entry_damaged", with(6, 0, flipped(p.two_blocks, get_le32(p.two_blocks.data() + 8) + 12))},
        {"footer_cut_short", with(0, 0, cut(p.two_blocks, 5))},
        {"cut_in_the_blocks", with(6, 0, cut(p.small, p.small.size() / 2))},
        {"unmarked", with(6, 0, unmarked)},
    };
}

// fuzz_block_scan input: the piece choice, then a block's bytes: blocks as
// the packer makes them, both methods mixed, an end marker in mid-block,
// whole and in pieces.
std::vector<Seed> block_scan_seeds() {
    std::vector<Seed> seeds = {
        {"mixed_block", concat({Bytes{0}, mixed_block()})},
        {"every_length_code_then_stored", concat({Bytes{7}, lz_every_length_code(), stored_chunk(noise(4000, 5))})},
    };
    for (const auto& [name, block] : packed_blocks()) {
        seeds.push_back({name, concat({Bytes{0}, block})});
        seeds.push_back({name + "_in_pieces", concat({Bytes{7}, block})});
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
    write_seeds(root / "fuzz_restore", restore_seeds());
    write_seeds(root / "fuzz_restore_walk", restore_walk_seeds());
    write_seeds(root / "fuzz_trailer", trailer_seeds());
    write_seeds(root / "fuzz_push", push_seeds());
    write_seeds(root / "fuzz_block_scan", block_scan_seeds());
    return 0;
}
