/*
 * Builds test input as byte vectors, from small pieces up to a whole container. Every function
 * returns a new vector or edits the one passed in, and no state is kept between calls. Chunk
 * builders join a 4-byte head and the data through concat, while the header and table are written
 * through put, which grows the vector to fit. Multi-byte numbers are stored low byte first. Bad
 * arguments to the parsing and stored-chunk builders throw std::invalid_argument.
 */
#include "container_builder.h"

#include "random.h"

#include <algorithm>
#include <cctype>
#include <stdexcept>
#include <string>

namespace lzpt_test {

Bytes hex(std::string_view text) {
    Bytes out;
    // Holds the first digit of a pair, or -1 between pairs. Blanks leave it alone, so "0 F" still
    // gives 0x0F.
    int high = -1;
    for (const char c : text) {
        // The cast matters because isspace is undefined for negative char values other than EOF.
        if (std::isspace(static_cast<unsigned char>(c)) != 0) {
            continue;
        }
        const int digit = std::isdigit(static_cast<unsigned char>(c)) != 0
                              ? c - '0'
                              : std::tolower(static_cast<unsigned char>(c)) - 'a' + 10;
        if (digit < 0 || digit > 15) {
            throw std::invalid_argument("bad hex digit in: " + std::string(text));
        }
        if (high < 0) {
            high = digit;
        } else {
            out.push_back(static_cast<std::uint8_t>(high * 16 + digit));
            high = -1;
        }
    }
    if (high >= 0) {
        throw std::invalid_argument("odd number of hex digits in: " + std::string(text));
    }
    return out;
}

Bytes text_bytes(std::string_view text) { return Bytes(text.begin(), text.end()); }

Bytes concat(std::initializer_list<std::span<const std::uint8_t>> parts) {
    Bytes out;
    for (const auto part : parts) {
        out.insert(out.end(), part.begin(), part.end());
    }
    return out;
}

Bytes noise(std::size_t size, std::uint32_t seed) {
    Bytes out(size);
    Random r(seed);
    // One generator step per byte, so a shorter result is a prefix of a longer one with the same
    // seed.
    for (auto& b : out) {
        b = r.byte();
    }
    return out;
}

Bytes stored_chunk_claiming(std::uint16_t length, std::span<const std::uint8_t> data) {
    // A length of 0x1234 is stored as 34 12. It is not compared with data.size(), so the two may
    // disagree.
    const std::uint8_t head[4] = {0x0F, 0x00, static_cast<std::uint8_t>(length & 0xFF),
                                  static_cast<std::uint8_t>(length >> 8)};
    return concat({head, data});
}

Bytes stored_chunk(std::span<const std::uint8_t> data, std::uint8_t unused) {
    if (data.size() > 0xFFFF) {
        throw std::invalid_argument("a stored chunk holds at most 65535 bytes");
    }
    Bytes out = stored_chunk_claiming(static_cast<std::uint16_t>(data.size()), data);
    out[1] = unused;
    return out;
}

Bytes stored_block(std::span<const std::uint8_t> block) {
    if (block.size() != 65536) {
        throw std::invalid_argument("a block holds 65536 bytes");
    }
    // A 16-bit length reaches only 65,535, so the last byte needs its own chunk: 4 + 65,535 + 4 +
    // 1 = 65,544 bytes. The temporary chunks live until concat has copied them.
    return concat({stored_chunk(block.first(65535)), stored_chunk(block.subspan(65535))});
}

Bytes block_content(std::uint32_t seed) { return noise(65536, seed); }

void put(Bytes& file, std::size_t position, std::span<const std::uint8_t> bytes) {
    // Growing may reallocate, so `bytes` must not view into `file`.
    if (file.size() < position + bytes.size()) {
        file.resize(position + bytes.size());
    }
    std::copy(bytes.begin(), bytes.end(), file.begin() + static_cast<std::ptrdiff_t>(position));
}

void put_le32(Bytes& file, std::size_t position, std::uint32_t value) {
    const std::uint8_t bytes[4] = {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
                                   static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 24)};
    put(file, position, bytes);
}

Bytes header(std::uint32_t toc_offset, std::uint32_t toc_size, std::uint32_t reserved) {
    Bytes out = text_bytes("TPZL");
    put_le32(out, 4, reserved);
    put_le32(out, 8, toc_offset);
    put_le32(out, 12, toc_size);
    return out;
}

Bytes toc(std::span<const Entry> entries) {
    Bytes out;
    for (const auto& e : entries) {
        // Writing at the current size makes put append, 8 bytes per entry.
        put_le32(out, out.size(), e.block_offset);
        put_le32(out, out.size(), e.compressed_size);
    }
    return out;
}

Bytes container(const std::vector<Bytes>& blocks) {
    const auto toc_size = static_cast<std::uint32_t>(blocks.size() * 8);
    std::vector<Entry> entries;
    // Blocks follow the 16-byte header and the table. Two blocks of 10 and 20 bytes give a 16-byte
    // table and offsets 32 and 42.
    auto position = 16 + toc_size;
    for (const auto& b : blocks) {
        entries.push_back({position, static_cast<std::uint32_t>(b.size())});
        position += static_cast<std::uint32_t>(b.size());
    }
    Bytes out = concat({header(16, toc_size), toc(entries)});
    for (const auto& b : blocks) {
        out.insert(out.end(), b.begin(), b.end());
    }
    return out;
}

}  // namespace lzpt_test
