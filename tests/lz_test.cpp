// The LZ chunk method: hand-made chunks with known output, then the fast
// decoder against the plain reference decoder on many generated streams.
#include "lz_method.h"
#include "lzpt_codec.h"
#include "support/container_builder.h"
#include "support/reference_lz.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <memory>
#include <random>
#include <span>
#include <sstream>
#include <string>
#include <vector>

using namespace lzpt;

using namespace lzpt_test;

namespace {

// The exact stderr text expected of each failing block case below. Successful cases expect an
// empty string, so a stray message fails them too.
const char* const DECOMPRESS_ERROR = "lzpt_decompress_block(): decompress error!\n";
// Every output buffer gets this many extra bytes, filled with CANARY, after the room a decoder may
// use. A write past the room shows up as a changed canary, unless the byte written happens to be
// 0xEE.
constexpr std::size_t GUARD = 64;
constexpr std::uint8_t CANARY = 0xEE;

// `count` is the length in bytes, not the number of repetitions, so the last copy may be cut:
// "xyz" with 19 gives six copies and a final "x". The pattern must not be empty when `count` is
// above 0, as its size is the divisor.
Bytes repeat(std::string_view pattern, std::size_t count) {
    Bytes out;
    while (out.size() < count) {
        out.push_back(static_cast<std::uint8_t>(pattern[out.size() % pattern.size()]));
    }
    return out;
}

// One chunk decoded on its own. A failing chunk has `result` 0 and no `output`, yet `end` still
// tells how far the decoder read: just past the item it could not carry out.
struct LzCase {
    std::string name;
    Bytes chunk;            // from the method byte to the block's last compressed byte
    std::int32_t capacity;  // the window is LZPT_BLOCK_SIZE - capacity bytes
    Bytes before;           // the window's last bytes, just before the write position
    std::int32_t result;
    Bytes output;        // the bytes written at the write position
    std::ptrdiff_t end;  // end position relative to the chunk start
};
// Without this, gtest would print the members or raw bytes of a failing parameter; the name is
// enough to find the case.
void PrintTo(const LzCase& c, std::ostream* os) { *os << c.name; }

// After the method byte F0, a flag byte describes up to eight items, lowest bit first: 0 is a
// literal byte, 1 a two-byte match token. The token's top four bits are the length code and the
// other twelve the distance, where distance 0 ends the chunk. In the first case, flags 18 give
// three literals "abc", then 10 03 copies 4 bytes from 3 back (the fourth is the match's own first
// byte), then 00 00 ends it: 7 bytes made, 9 read.
std::vector<LzCase> lz_cases() {
    const std::int32_t full = LZPT_BLOCK_SIZE;
    // As many bytes as the largest distance twelve bits can hold. The cases at that limit use all
    // of them or drop the first, which puts the window just one byte short.
    const Bytes far_window = noise(4095, 3);
    std::vector<LzCase> cases = {
        {"WorkedExampleMatchRepeatsItsOwnOutput",
         hex("F0 18 61 62 63 10 03 00 00"),
         full,
         {},
         7,
         text_bytes("abcabca"),
         9},
        {"WorkedExampleSixteenByteMatch", hex("F0 38 78 79 7A D0 03 00 00"), full, {}, 19, repeat("xyz", 19), 9},
        {"EndMarkerWithLengthCode15", hex("F0 02 61 F0 00 62 63"), full, {}, 1, text_bytes("a"), 5},
        {"FirstItemEndMarkerProducesNothing", hex("F0 01 00 00 0F 00 01 00 61"), full, {}, 0, {}, 4},
        {"TwoGroups",
         concat({hex("F0 00"), text_bytes("abcdefgh"), hex("00"), text_bytes("ijklmnop"), hex("01 00 00")}),
         full,
         {},
         16,
         text_bytes("abcdefghijklmnop"),
         22},
        {"LastByteNeverReadAsLiteral", hex("F0 00 61 62 63 64 65"), full, {}, 4, text_bytes("abcd"), 6},
        {"MatchTokenEndsOnLastByte", hex("F0 02 71 10 01"), full, {}, 5, Bytes(5, 0x71), 5},
        {"FlagByteWithTwoBytesLeftEndsChunk",
         concat({hex("F0 00"), text_bytes("abcdefgh"), hex("00 69")}),
         full,
         {},
         8,
         text_bytes("abcdefgh"),
         11},
        {"MatchCutToCapacity", hex("F0 06 61 70 01 00 00"), 5, {}, 5, Bytes(5, 0x61), 7},
        {"MatchesWithNoRoomAreConsumed", hex("F0 0E 61 70 01 20 01 00 00"), 1, {}, 1, text_bytes("a"), 9},
        {"LiteralWithNoRoomFailsChunk", hex("F0 00 61 62 63 00 00"), 1, {}, 0, {}, 3},
        {"MatchIntoWindow", hex("F0 03 00 03 00 00"), full - 3, text_bytes("abc"), 3, text_bytes("abc"), 6},
        {"Distance4095", hex("F0 03 0F FF 00 00"), full - 4095, far_window, 3,
         Bytes(far_window.begin(), far_window.begin() + 3), 6},
        // The window plus what the chunk has written is exactly 4,095 bytes.
        {"Distance4095CountsOwnOutput", hex("F0 06 61 0F FF 00 00"), full - 4094,
         Bytes(far_window.begin() + 1, far_window.end()), 4,
         concat({text_bytes("a"), Bytes(far_window.begin() + 1, far_window.begin() + 4)}), 7},
        {"DistanceBeyondWindowFailsChunk",
         hex("F0 03 0F FF 00 00"),
         full - 4094,
         Bytes(far_window.begin() + 1, far_window.end()),
         0,
         {},
         4},
        {"DistanceBeyondOwnOutputFailsChunk", hex("F0 06 61 00 02 00 00"), full, {}, 0, {}, 5},
    };
    // One literal and a distance-1 match: code + 4 bytes, 33 for code 14, 65 for 15.
    for (std::uint8_t code = 0; code < 16; ++code) {
        // Codes 0 to 13 stand for code + 3 bytes, 14 for 32 and 15 for 64; the literal before the
        // match adds one more to the expected result.
        const std::int32_t length = match_lengths[code];
        const std::uint8_t token[2] = {static_cast<std::uint8_t>(code << 4), 0x01};
        // Flags 06 mean a literal, a match and the end marker. Code 5, for example, has token 50
        // 01: 8 bytes copied from 1 back after the literal, so nine times 0x41 with 7 bytes read.
        cases.push_back({"LengthCode" + std::to_string(code) + "Distance1",
                         concat({hex("F0 06 41"), token, hex("00 00")}),
                         full,
                         {},
                         length + 1,
                         Bytes(static_cast<std::size_t>(length) + 1, 0x41),
                         7});
    }
    return cases;
}

class LzChunk : public testing::TestWithParam<LzCase> {};

TEST_P(LzChunk, Case) {
    const auto& c = GetParam();
    // The buffer is laid out as window, then room of `capacity` bytes, then guard. With a capacity
    // of 3 less than a block, the write position is 3 bytes in, and those 3 bytes are all a match
    // may reach before the chunk has output of its own.
    Bytes buffer(LZPT_BLOCK_SIZE + GUARD, CANARY);
    std::uint8_t* const write_pos = buffer.data() + (LZPT_BLOCK_SIZE - c.capacity);
    std::copy(c.before.begin(), c.before.end(), write_pos - static_cast<std::ptrdiff_t>(c.before.size()));
    // Taken after the window is filled in and before decoding, so that the comparison below
    // detects any change to the window.
    const Bytes initial = buffer;
    const std::uint8_t* end = nullptr;
    const std::int32_t result = decode_chunk(c.chunk.data(), static_cast<std::int32_t>(c.chunk.size()), write_pos,
                                             c.capacity, &end);
    EXPECT_EQ(result, c.result);
    // Compares only the bytes the case lists. For a failing chunk that is none, so whatever was
    // written in the room before the failure is not checked.
    EXPECT_EQ(Bytes(write_pos, write_pos + c.output.size()), c.output);
    EXPECT_EQ(end - c.chunk.data(), c.end);
    // The window stays as it was, and nothing is written past the buffer.
    EXPECT_TRUE(std::equal(buffer.data(), write_pos, initial.data()));
    EXPECT_TRUE(std::all_of(buffer.end() - GUARD, buffer.end(), [](std::uint8_t b) { return b == CANARY; }));
}

// gtest needs test names that are unique and made of letters, digits and underscores, so a new
// case's name must keep to that.
INSTANTIATE_TEST_SUITE_P(Cases, LzChunk, testing::ValuesIn(lz_cases()),
                         [](const auto& test) { return test.param.name; });

// Block-level outcomes of LZ chunks among stored chunks.
struct LzBlockCase {
    const char* name;
    Bytes (*compressed)();  // made when the case runs
    int status;
    const char* err_message;
    Bytes output_start;
};
void PrintTo(const LzBlockCase& c, std::ostream* os) { *os << c.name; }

// Brings a case to exactly one block of 65,536 bytes. The failing cases add up to a full block as
// well, so that the LZ chunk under test is what makes them fail, not a short total.
Bytes filler(std::size_t size) { return stored_chunk(noise(size, 9)); }

class LzBlock : public testing::TestWithParam<LzBlockCase> {};

TEST_P(LzBlock, Case) {
    const auto& c = GetParam();
    std::uint8_t* output = nullptr;
    std::uint64_t produced = 0;
    // The captured text is fetched before the first ASSERT, so a failing case cannot leave the
    // capture running into the next test.
    testing::internal::CaptureStderr();
    const Bytes compressed = c.compressed();
    const int status = decompress_block(compressed.data(), static_cast<std::int32_t>(compressed.size()), &output,
                                        &produced);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.err_message);
    ASSERT_EQ(status, c.status);
    if (status == DECODE_OK) {
        ASSERT_EQ(produced, static_cast<std::uint64_t>(LZPT_BLOCK_SIZE));
        EXPECT_EQ(Bytes(output, output + c.output_start.size()), c.output_start);
    } else {
        // A failed call must hand over no buffer, so the pointer is still null and the free below
        // does nothing.
        EXPECT_EQ(output, nullptr);
    }
    std::free(output);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LzBlock,
    testing::Values(
        LzBlockCase{"MatchReachesIntoStoredChunk",
                    [] {
                        // 3 stored bytes, 3 from the match and 65,530 of filler make the block.
                        // The match has distance 3 and is the chunk's first item, so all it copies
                        // comes from the chunk before.
                        return concat({stored_chunk(text_bytes("abc")), hex("F0 03 00 03 00 00"), filler(65530)});
                    },
                    DECODE_OK, "", text_bytes("abcabc")},
        // The last chunk needs no end marker; its final match fills the block.
        LzBlockCase{"LzChunkWithoutEndMarkerEndsBlock",
                    [] {
                        // The literal and a match of code 2 (5 bytes) supply the 6 bytes still
                        // lacking after the filler.
                        return concat({filler(65530), hex("F0 02 71 20 01")});
                    },
                    DECODE_OK,
                    "",
                    {}},
        LzBlockCase{"FirstItemEndMarkerFailsBlock",
                    [] {
                        // The filler alone would complete the block, so this shows that an LZ
                        // chunk producing nothing is an error and not merely skipped.
                        return concat({hex("F0 01 00 00"), filler(65535), filler(1)});
                    },
                    DECODE_ERROR,
                    DECOMPRESS_ERROR,
                    {}},
        LzBlockCase{"DistanceBeyondOutputFailsBlock",
                    [] {
                        return concat({hex("F0 06 61 00 02 00 00"), filler(65535)});
                    },
                    DECODE_ERROR,
                    DECOMPRESS_ERROR,
                    {}},
        LzBlockCase{"LiteralWithNoRoomFailsBlock",
                    [] {
                        // Flags 04 start with two literals: 61 takes the block's last byte and 62
                        // finds no room. A match there would have been cut short instead.
                        return concat({filler(65535), hex("F0 04 61 62 00 00")});
                    },
                    DECODE_ERROR,
                    DECOMPRESS_ERROR,
                    {}}),
    [](const auto& test) { return std::string(test.param.name); });

// ---------------------------------------------------------------------------
// Differential: the fast decoder against the reference on generated streams.

using Rng = std::mt19937;

// A number from 0 to n - 1. `n` must be at least 1, as 0 would wrap to the largest value; callers
// add 1 to a size that may be 0. The standard leaves the distribution's algorithm open, so one
// seed may give other streams with another standard library.
std::uint32_t below(Rng& rng, std::uint32_t n) { return std::uniform_int_distribution<std::uint32_t>(0, n - 1)(rng); }

// A stream of LZ groups whose matches stay within the `window` bytes before
// the write position and what the stream has produced, until about `target`
// bytes are produced; ends with an end marker when `marker` is set. Now and
// then (`bad_rate` in 1,000 matches) a distance reaches beyond the window.
Bytes lz_body(Rng& rng, std::int32_t window, std::int32_t target, bool marker, std::uint32_t bad_rate = 0) {
    Bytes out;
    std::int64_t produced = 0;
    // Literals from a small alphabet in a run-heavy mode, or any byte.
    const bool small_alphabet = below(rng, 2) == 0;
    const bool long_matches = below(rng, 3) == 0;  // half the matches 32 or 64 bytes long
    // Starting at 8, as if a group had just ended, makes the first item open a flag byte.
    int bit = 8;                                   // the next item's bit in the flag byte at out[flag_at]
    std::size_t flag_at = 0;
    while (produced < target) {
        if (bit == 8) {
            // One group in ten is all literals and one in ten asks for matches only, for long runs
            // of one kind; the rest mix them at random.
            const std::uint32_t mode = below(rng, 10);
            flag_at = out.size();
            out.push_back(static_cast<std::uint8_t>(mode == 0 ? 0x00 : mode == 1 ? 0xFF : below(rng, 256)));
            bit = 0;
        }
        const std::uint8_t mask = static_cast<std::uint8_t>(1U << bit++);
        // The distance field has twelve bits, so 4,095 is the furthest even when more output lies
        // behind.
        const std::int64_t reach = std::min<std::int64_t>(window + produced, 4095);
        if (reach == 0) {
            // The flag byte was pushed before its items were known, so the bit is taken back here;
            // otherwise the reader would take the literal for a token.
            out[flag_at] = static_cast<std::uint8_t>(out[flag_at] & ~mask);  // nothing to match yet
        }
        if ((out[flag_at] & mask) == 0) {
            out.push_back(static_cast<std::uint8_t>(small_alphabet ? 'a' + below(rng, 3) : below(rng, 256)));
            ++produced;
            continue;
        }
        std::uint32_t distance = 0;
        const auto most = static_cast<std::uint32_t>(reach);
        const std::uint32_t kind = below(rng, 20);
        if (kind < 8) {
            distance = 1 + below(rng, std::min<std::uint32_t>(most, 16));  // overlapping short distances
        } else if (kind < 11) {
            // Stays at 1 or more, since what is subtracted is below `most`: a reach of 4,095 gives
            // 4,088 to 4,095, a reach of 3 gives 1 to 3.
            distance = most - below(rng, std::min<std::uint32_t>(most, 8));  // as far as it reaches
        } else {
            distance = 1 + below(rng, most);
        }
        // With a full reach of 4,095 no encodable distance is too far, so such matches stay valid.
        // Below that, the result runs from `most` + 1 to 4,095 at the highest and still fits the
        // token.
        if (bad_rate != 0 && below(rng, 1000) < bad_rate && most < 4095) {
            distance = most + 1 + (below(rng, 2) == 0 ? 0 : below(rng, 4095 - most));  // just beyond, or anywhere
        }
        const std::uint32_t code = long_matches && below(rng, 2) == 0 ? 14 + below(rng, 2) : below(rng, 16);
        // Code 14 with distance 300 (0x12C) becomes E1 2C: the code and the distance's top four
        // bits, then its low eight.
        out.push_back(static_cast<std::uint8_t>(code << 4 | distance >> 8));
        out.push_back(static_cast<std::uint8_t>(distance));
        produced += match_lengths[code];
    }
    if (marker) {
        // The last group may be full, or with `target` 0 none was begun. Either way the marker
        // needs a flag byte of its own. Flag bits above the marker's may be set at random, but
        // nothing after the marker is read.
        if (bit == 8) {
            flag_at = out.size();
            out.push_back(0x00);
            bit = 0;
        }
        // The next item becomes a match: any length code with distance 0.
        out[flag_at] = static_cast<std::uint8_t>(out[flag_at] | 1U << bit);
        out.push_back(static_cast<std::uint8_t>(below(rng, 16) << 4));
        out.push_back(0x00);
    }
    return out;
}

// Runs both decoders on `input` into copies of the same buffer and tells what differs.
testing::AssertionResult same_decoding(const Bytes& input, std::int32_t window, std::int32_t room,
                                       const Bytes& window_bytes) {
    // An allocation of exactly the input's size, so that a sanitizer sees any
    // read past its end (a vector's spare capacity would hide it).
    const auto owner = std::make_unique<std::uint8_t[]>(input.size());
    const std::span<std::uint8_t> body(owner.get(), input.size());
    std::copy(input.begin(), input.end(), body.begin());
    const auto size = static_cast<std::size_t>(window) + static_cast<std::size_t>(room) + GUARD;
    Bytes fast(size, CANARY);
    std::copy(window_bytes.end() - window, window_bytes.end(), fast.begin());
    Bytes plain = fast;
    const Bytes initial = fast;
    const std::uint8_t* last = body.data() + body.size() - 1;
    const std::uint8_t* fast_end = nullptr;
    const std::uint8_t* plain_end = nullptr;
    // The two take the end differently: the fast decoder one past the last byte, the reference the
    // last byte itself.
    const std::int32_t fast_result = decode_lz_chunk(body.data(), last + 1, fast.data() + window, room, window,
                                                     &fast_end);
    const std::int32_t plain_result = reference_decode_lz(body.data(), last, plain.data() + window, room, window,
                                                          &plain_end);
    std::ostringstream what;
    if (fast_result != plain_result) {
        what << "result " << fast_result << ", reference " << plain_result;
    } else if (fast_end - body.data() != plain_end - body.data()) {
        what << "end " << fast_end - body.data() << ", reference " << plain_end - body.data();
    } else if (!std::equal(fast.begin() + window, fast.begin() + window + fast_result, plain.begin() + window)) {
        // Only the bytes counted in the result are compared. What the fast decoder leaves between
        // there and the end of the room is its own affair, but it may touch neither window nor
        // guard.
        what << "different bytes";
    } else if (!std::equal(fast.begin(), fast.begin() + window, initial.begin())) {
        what << "wrote into the window";
    } else if (!std::equal(fast.end() - GUARD, fast.end(), initial.end() - GUARD)) {
        what << "wrote past the room";
    } else {
        return testing::AssertionSuccess();
    }
    return testing::AssertionFailure() << what.str() << " (window " << window << ", room " << room << ", body "
                                       << body.size() << " bytes)";
}

TEST(LzDifferential, FastDecoderMatchesReference) {
    Rng rng(20240607);
    const Bytes window_bytes = noise(LZPT_BLOCK_SIZE, 11);
    for (int round = 0; round < 4000; ++round) {
        // Windows of four kinds: none, the largest distance, under 64 bytes, and under 8,192, so
        // that distance checks are met both near and far from their limits.
        const std::int32_t window = std::array<std::int32_t, 4>{0, 4095, static_cast<std::int32_t>(below(rng, 64)),
                                                                static_cast<std::int32_t>(
                                                                    below(rng, 8192))}[below(rng, 4)];
        // Rooms around the fast loop's bounds, tiny ones, and most of a block.
        const std::int32_t room = std::min<std::int32_t>(
            LZPT_BLOCK_SIZE - window,
            std::array<std::int32_t, 4>{static_cast<std::int32_t>(below(rng, 16)),
                                        500 + static_cast<std::int32_t>(below(rng, 64)),
                                        static_cast<std::int32_t>(below(rng, 4000)),
                                        static_cast<std::int32_t>(below(rng, 65536))}[below(rng, 4)]);
        // Drawn without regard to `room`, so some streams outgrow their room, where matches are
        // cut and literals fail, and others end well inside it.
        const auto target = static_cast<std::int32_t>(below(rng, 2) == 0 ? below(rng, 600) : below(rng, 20000));
        Bytes body = lz_body(rng, window, target, below(rng, 2) == 0, below(rng, 4) == 0 ? 10 : 0);
        // Half the rounds keep the stream as generated; the other half damage or replace it, where
        // the decoders must agree on how and where they stop.
        switch (below(rng, 6)) {
            case 0:  // cut anywhere
                // The + 1 allows the full length and keeps `below` valid for an empty stream. Cuts
                // to fewer than 3 bytes are raised to 3, which pads an empty stream with zeros.
                body.resize(std::max<std::size_t>(3, below(rng, static_cast<std::uint32_t>(body.size()) + 1)));
                break;
            case 1:  // a few bytes changed
                for (std::uint32_t i = below(rng, 4); i > 0 && !body.empty(); --i) {
                    body[below(rng, static_cast<std::uint32_t>(body.size()))] = static_cast<std::uint8_t>(
                        below(rng, 256));
                }
                break;
            case 2:  // garbage
                body = noise(3 + below(rng, 2000), static_cast<std::uint32_t>(round));
                break;
            default:
                break;
        }
        // A stream without marker and with `target` 0 is empty and may come through the switch
        // unchanged.
        if (body.size() < 3) {
            body.resize(3, 0x00);
        }
        ASSERT_TRUE(same_decoding(body, window, room, window_bytes)) << "round " << round;
    }
}

// Whole blocks of stored and LZ chunks, mostly well-formed, through both chunk loops.
TEST(LzDifferential, BlocksMatchReference) {
    Rng rng(77);
    // Damaged blocks may print an error on each failed call; both captures are dropped at the end
    // to keep the test's output readable.
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    int complete = 0;
    for (int round = 0; round < 300; ++round) {
        Bytes compressed;
        std::int32_t produced = 0;
        while (produced < LZPT_BLOCK_SIZE) {
            const std::int32_t left = LZPT_BLOCK_SIZE - produced;
            if (below(rng, 8) == 0) {
                const auto n = std::min<std::int32_t>(left, 1 + static_cast<std::int32_t>(below(rng, 3000)));
                const Bytes chunk = stored_chunk(
                    noise(static_cast<std::size_t>(n), static_cast<std::uint32_t>(produced)));
                compressed.insert(compressed.end(), chunk.begin(), chunk.end());
                produced += n;
                continue;
            }
            const auto target = std::min<std::int32_t>(left, 1 + static_cast<std::int32_t>(below(rng, 30000)));
            // All that the block holds so far is the window, so a match may reach into earlier
            // chunks, stored ones included.
            const Bytes body = lz_body(rng, produced, target, true);
            // What the chunk produces: the reference decodes it in place.
            Bytes scratch(LZPT_BLOCK_SIZE);
            const std::uint8_t* end = nullptr;
            const Bytes chunk = concat({hex("F0"), body});
            // The reference decodes with bytes after the marker, as when another chunk follows.
            // Only the count and not the content matters here, so the zero-filled scratch buffer
            // will do for a window.
            Bytes probe = concat({chunk, hex("00 00 00 00")});
            // `lz_body` may overshoot what is left of the block, and the last match is then cut.
            // The count must therefore come from decoding, not from `target`.
            const std::int32_t chunk_made = reference_decode_lz(probe.data() + 1, probe.data() + probe.size() - 1,
                                                                scratch.data() + produced, left, produced, &end);
            compressed.insert(compressed.end(), chunk.begin(), chunk.end());
            produced += chunk_made;
            // A chunk that makes nothing would keep this loop from advancing; the block is left
            // incomplete and both decoders must judge it alike.
            if (chunk_made <= 0) {
                break;
            }
        }
        // One byte replaced in a quarter of the rounds and, independently, a cut at any length in
        // another quarter, so some blocks get both.
        if (below(rng, 4) == 0) {
            compressed[below(rng, static_cast<std::uint32_t>(compressed.size()))] = static_cast<std::uint8_t>(
                below(rng, 256));
        }
        if (below(rng, 4) == 0) {
            compressed.resize(below(rng, static_cast<std::uint32_t>(compressed.size()) + 1));
        }
        Bytes expected(LZPT_BLOCK_SIZE);
        const auto count = static_cast<std::int32_t>(compressed.size());
        const int expected_status = reference_decompress_block(compressed.data(), count, expected.data());
        std::uint8_t* output = nullptr;
        std::uint64_t made = 0;
        const int status = decompress_block(compressed.data(), count, &output, &made);
        ASSERT_EQ(status, expected_status) << "round " << round;
        // The bytes are compared over the whole block, and only on success: after an error the two
        // need agree on the status alone.
        if (status == DECODE_OK) {
            ++complete;
            ASSERT_TRUE(std::equal(expected.begin(), expected.end(), output)) << "round " << round;
        }
        std::free(output);
    }
    testing::internal::GetCapturedStderr();
    testing::internal::GetCapturedStdout();
    // The generator must mostly make blocks that decode, or the loop tests little.
    EXPECT_GT(complete, 100);
}

}  // namespace
