// Builds container and chunk bytes for tests: a case is one line of a table.
#ifndef LZPT_TEST_CONTAINER_BUILDER_H
#define LZPT_TEST_CONTAINER_BUILDER_H

#include <cstdint>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

namespace lzpt_test {

using Bytes = std::vector<std::uint8_t>;

// "0F 00 05 00 68" -> {0x0F, 0x00, 0x05, 0x00, 0x68}; blanks are ignored.
Bytes hex(std::string_view text);
Bytes text_bytes(std::string_view text);
Bytes concat(std::initializer_list<std::span<const std::uint8_t>> parts);
// Deterministic pseudo-random bytes (Random, random.h).
Bytes noise(std::size_t size, std::uint32_t seed);

// A stored chunk: 0F, `unused`, 16-bit length, data.
Bytes stored_chunk(std::span<const std::uint8_t> data, std::uint8_t unused = 0);
// The same with `length` in the length field, to state more or less than the data holds.
Bytes stored_chunk_claiming(std::uint16_t length, std::span<const std::uint8_t> data);
// One block of exactly 65,536 bytes as two stored chunks (65,535 + 1).
Bytes stored_block(std::span<const std::uint8_t> block);
// 65,536 bytes that differ from block to block.
Bytes block_content(std::uint32_t seed);

void put_le32(Bytes& file, std::size_t position, std::uint32_t value);
// Writes `bytes` at `position`, growing the file (with zeros) as needed.
void put(Bytes& file, std::size_t position, std::span<const std::uint8_t> bytes);

struct Entry {
    std::uint32_t block_offset;
    std::uint32_t compressed_size;
};
Bytes header(std::uint32_t toc_offset, std::uint32_t toc_size, std::uint32_t reserved = 0);
Bytes toc(std::span<const Entry> entries);

// Header, then the TOC, then the blocks in order, each entry naming its block.
Bytes container(const std::vector<Bytes>& blocks);

}  // namespace lzpt_test

#endif
