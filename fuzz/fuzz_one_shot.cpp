// Fuzz target: the one-shot calls over buffers in memory. The first byte
// chooses what is done with the rest:
// - bit 0 clear: the rest as a container, told by lzpt_restored_size and
//   restored by lzpt_restore_buffer into a buffer of exactly the size told
//   (bits 1-2: the trailer checked, ignored or salvaged, bit 3 a salvage
//   of damaged blocks), and into one a byte short of it;
// - bit 0 set: the rest packed by lzpt_pack_buffer at a level (bits 1-4;
//   the fast levels and all but the highest) into a buffer of exactly its
//   bound, and into one a byte short of the container it made.
// Every buffer is on the heap at exactly its size, so that the sanitizers
// see a byte written past it.
//
// What must hold:
// - lzpt_restore_buffer gives the status, result and bytes of lzpt_restore
//   from memory into an in-order output; its count is the size
//   lzpt_restored_size told (exact with an intact trailer);
// - a buffer a byte short is LZPT_STATUS_DST_TOO_SMALL at LZPT_AT_WRITE,
//   found before anything is written;
// - a packed container fits its bound, restores to exactly the input and
//   tells its exact size; a byte short of it is LZPT_STATUS_DST_TOO_SMALL.
// A container telling more than MAX_BLOCKS blocks is not restored: its
// blocks would cost more than many short inputs.
#include "fuzz_check.h"
#include "lzpt.h"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <memory>
#include <vector>

namespace {

constexpr std::uint64_t MAX_BLOCKS = 64;

struct Output {
    std::vector<std::uint8_t> bytes;
};

int write_in_order(void* context, const std::uint8_t* data, std::size_t size) {
    auto& o = static_cast<Output*>(context)->bytes;
    o.insert(o.end(), data, data + size);
    return 0;
}

bool same(const lzpt_failure& a, const lzpt_failure& b) {
    return a.status == b.status && a.place == b.place && a.block == b.block && a.method == b.method &&
           a.system_error == b.system_error;
}

// `size` bytes at exactly their size on the heap (at least one, so that the
// pointer is never null).
std::unique_ptr<std::uint8_t[]> heap(std::size_t size) {
    return std::unique_ptr<std::uint8_t[]>(new std::uint8_t[std::max<std::size_t>(size, 1)]);
}

void restore_container(std::uint8_t mode, const std::uint8_t* data, std::size_t size) {
    lzpt_restore_options options;
    lzpt_restore_options_init(&options);
    static constexpr lzpt_trailer_use uses[] = {LZPT_TRAILER_CHECK, LZPT_TRAILER_IGNORE, LZPT_TRAILER_SALVAGE,
                                                LZPT_TRAILER_CHECK};
    options.trailer = uses[(mode >> 1) & 3];
    options.salvage = (mode >> 3) & 1;
    std::uint64_t told = 0;
    lzpt_size_kind kind = LZPT_SIZE_EXACT;
    const lzpt_status status = lzpt_restored_size(data, size, &options, &told, &kind);
    if (status != LZPT_STATUS_OK) {
        FUZZ_CHECK(told == 0 && kind == LZPT_SIZE_AT_MOST);
        return;
    }
    if (told > MAX_BLOCKS * LZPT_BLOCK_SIZE) {
        return;
    }
    if (kind == LZPT_SIZE_AT_MOST) {
        FUZZ_CHECK(told % LZPT_BLOCK_SIZE == 0);
    }
    const auto capacity = static_cast<std::size_t>(told);

    // The same restore through a source and an output.
    lzpt_source* source = nullptr;
    FUZZ_CHECK(lzpt_source_from_memory(data, size, &source) == LZPT_STATUS_OK);
    Output memory;
    lzpt_output output{};
    output.size = sizeof output;
    output.context = &memory;
    output.write = write_in_order;
    lzpt_restore_result expected{};
    expected.size = sizeof expected;
    const lzpt_status expected_status = lzpt_restore(source, &output, &options, &expected);
    lzpt_source_free(source);

    const std::unique_ptr<std::uint8_t[]> dst = heap(capacity);
    std::size_t dst_size = 1;
    lzpt_restore_result result{};
    result.size = sizeof result;
    const lzpt_status got = lzpt_restore_buffer(data, size, dst.get(), capacity, &dst_size, &options, &result);
    FUZZ_CHECK(got == expected_status);
    FUZZ_CHECK(result.failure.status == got);
    FUZZ_CHECK(same(result.failure, expected.failure));
    FUZZ_CHECK(result.restored == expected.restored && result.damaged_blocks == expected.damaged_blocks &&
               result.found_blocks == expected.found_blocks && result.size_held == expected.size_held);
    FUZZ_CHECK(dst_size == memory.bytes.size());
    FUZZ_CHECK(std::equal(memory.bytes.begin(), memory.bytes.end(), dst.get()));
    if (got == LZPT_STATUS_OK) {
        FUZZ_CHECK(dst_size == capacity || result.size_held != 0);
    }

    if (capacity > 0) {
        const std::unique_ptr<std::uint8_t[]> short_dst = heap(capacity - 1);
        std::size_t short_size = 1;
        lzpt_restore_result refused{};
        refused.size = sizeof refused;
        const lzpt_status too_small = lzpt_restore_buffer(data, size, short_dst.get(), capacity - 1, &short_size,
                                                          &options, &refused);
        FUZZ_CHECK(too_small == LZPT_STATUS_DST_TOO_SMALL);
        FUZZ_CHECK(refused.failure.status == LZPT_STATUS_DST_TOO_SMALL && refused.failure.place == LZPT_AT_WRITE);
        FUZZ_CHECK(short_size == 0 && refused.restored == 0);
    }
}

void pack_input(std::uint8_t mode, const std::uint8_t* data, std::size_t size) {
    // The fast levels and 1 to 8: not the optimal parse of the highest
    // level, which costs a hundred short inputs a block (fuzz_roundtrip
    // drives every level): this target is about the buffers.
    constexpr int levels[] = {LZPT_LEVEL_FASTEST, -2, 1, 2, 3, 4, 5, 6, 7, 8};
    const int level = levels[(mode >> 1) % std::size(levels)];
    const std::size_t bound = lzpt_pack_buffer_bound(size);
    FUZZ_CHECK(bound > size);
    const std::unique_ptr<std::uint8_t[]> packed = heap(bound);
    std::size_t packed_size = 0;
    FUZZ_CHECK(lzpt_pack_buffer(data, size, level, packed.get(), bound, &packed_size) == LZPT_STATUS_OK);
    FUZZ_CHECK(packed_size > 0 && packed_size <= bound);

    std::uint64_t told = 0;
    lzpt_size_kind kind = LZPT_SIZE_AT_MOST;
    FUZZ_CHECK(lzpt_restored_size(packed.get(), packed_size, nullptr, &told, &kind) == LZPT_STATUS_OK);
    FUZZ_CHECK(kind == LZPT_SIZE_EXACT && told == size);
    const std::unique_ptr<std::uint8_t[]> restored = heap(size);
    std::size_t restored_size = 0;
    FUZZ_CHECK(lzpt_restore_buffer(packed.get(), packed_size, restored.get(), size, &restored_size, nullptr, nullptr) ==
               LZPT_STATUS_OK);
    FUZZ_CHECK(restored_size == size && std::equal(data, data + size, restored.get()));

    const std::unique_ptr<std::uint8_t[]> short_dst = heap(packed_size - 1);
    std::size_t short_size = 1;
    FUZZ_CHECK(lzpt_pack_buffer(data, size, level, short_dst.get(), packed_size - 1, &short_size) ==
               LZPT_STATUS_DST_TOO_SMALL);
    FUZZ_CHECK(short_size == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) {
        return 0;
    }
    // A copy at exactly its size, so that a read past it is seen.
    const std::unique_ptr<std::uint8_t[]> rest = heap(size - 1);
    std::copy_n(data + 1, size - 1, rest.get());
    if ((data[0] & 1) == 0) {
        restore_container(data[0], rest.get(), size - 1);
    } else {
        pack_input(data[0], rest.get(), size - 1);
    }
    return 0;
}
