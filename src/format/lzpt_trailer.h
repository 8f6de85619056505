// The trailer lzpt writes after a container's table of contents, so that a
// restore gives back exactly the original bytes and can tell a damaged block.
// No header field or TOC entry points at it: readers that know nothing of it
// never see it. It is found at toc_offset + toc_size, and lzpt marks the
// containers that have one: header bytes 4 to 7 (reserved in the format, read
// by no other reader) hold CONTAINER_MARK, the same four bytes as the
// trailer's magic. All fields little-endian:
//
//   offset  size  field
//   0       4     magic "TPZT"
//   4       1     version, 1
//   5       3     reserved, 0
//   8       8     original size in bytes (the last block holds the rest of it,
//                 1 to 65,536 bytes; 0 for a container of no blocks)
//   16      8     XXH3-64 (seed 0) of the original bytes
//   24      4     block count, equal to toc_size / 8
//   28      4     reserved, 0
//   32      8*N   XXH3-64 of each block's 65,536 restored bytes, in TOC order
//   32+8*N  8     XXH3-64 of the trailer's bytes before this field
//
// The footer follows the trailer and ends the container, so that the trailer
// and the container's first byte are found from the end of the file too:
//
//   offset  size  field
//   0       4     magic "TPZE"
//   4       4     reserved, 0
//   8       8     the trailer's position, from the container's first byte
//   16      8     the container's size, the footer included
//   24      8     XXH3-64 of the footer's bytes before this field
//
// Containers written before the footer existed end with the trailer and carry
// no mark; they are read as before.
#ifndef LZPT_TRAILER_H
#define LZPT_TRAILER_H

#include "lzpt_byte_order.h"
#include "lzpt_owned.h"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace lzpt {

inline constexpr char TRAILER_MAGIC[4] = {'T', 'P', 'Z', 'T'};
inline constexpr std::uint8_t TRAILER_VERSION = 1;
inline constexpr std::size_t TRAILER_FIXED_SIZE = 40;
inline constexpr std::size_t TRAILER_HEAD_SIZE = 32;  // the fields before the block checksums
// Header bytes 4 to 7 of a container lzpt wrote: a trailer and a footer follow.
inline constexpr std::uint8_t CONTAINER_MARK[4] = {'T', 'P', 'Z', 'T'};
inline constexpr char FOOTER_MAGIC[4] = {'T', 'P', 'Z', 'E'};
inline constexpr std::size_t FOOTER_SIZE = 32;

constexpr std::uint64_t trailer_size_for(std::uint64_t block_count) { return TRAILER_FIXED_SIZE + 8 * block_count; }

// XXH3-64 with seed 0 of `size` bytes.
std::uint64_t checksum_of(const void* data, std::size_t size);

// XXH3-64 of a stream of bytes given in pieces. hasher_new returns null
// when there is no memory.
struct Hasher;
Hasher* hasher_new();
void hasher_update(Hasher* h, const void* data, std::size_t size);
std::uint64_t hasher_digest(const Hasher* h);
void hasher_free(Hasher* h);

// A hasher that frees itself: HasherPtr (lzpt_owned.h).

// Writes the trailer for `block_count` blocks into `out`, which has room for
// trailer_size_for(block_count) bytes.
void trailer_write(std::uint8_t* out, std::uint64_t original_size, std::uint64_t original_checksum,
                   const std::uint64_t* block_checksums, std::uint32_t block_count);

enum class TrailerStatus {
    Ok,       // the fields below hold the trailer's values
    Absent,   // no trailer magic where the trailer would be
    Damaged,  // the magic is there, the rest does not hold together
};

struct TrailerInfo {
    std::uint64_t original_size;
    std::uint64_t original_checksum;
    const std::uint8_t* block_checksums;  // inside the parsed bytes; read with trailer_block_checksum
};

// Parses `size` bytes found at toc_offset + toc_size (fewer when the file
// ends sooner) for a container of `block_count` blocks. Checks the magic,
// version, reserved bytes, block count, the trailer's own checksum and that
// the original size fits the block count.
TrailerStatus trailer_parse(const std::uint8_t* bytes, std::uint64_t size, std::uint32_t block_count,
                            TrailerInfo* info);

std::uint64_t trailer_block_checksum(const TrailerInfo& info, std::uint32_t index);

// The same checks in steps, for a reader that holds no more than a window of
// the block checksums: the magic from the first 4 bytes (`size` may be less:
// Absent), then the head of TRAILER_HEAD_SIZE bytes (`size` less than
// that: Damaged). On Ok, `info->block_checksums` is null. The trailer's own
// checksum is then XXH3-64 of the head and the block checksums, to be
// compared with get_le64 of the last 8 bytes.
TrailerStatus trailer_parse_head(const std::uint8_t* bytes, std::uint64_t size, std::uint32_t block_count,
                                 TrailerInfo* info);

struct FooterInfo {
    std::uint64_t trailer_position;
    std::uint64_t container_size;
};

// Writes the footer of a container of `container_size` bytes whose trailer
// starts at `trailer_position`, FOOTER_SIZE bytes.
void footer_write(std::uint8_t* out, std::uint64_t trailer_position, std::uint64_t container_size);

// Parses `size` bytes (FOOTER_SIZE unless the file ends sooner): Absent
// without the magic, Damaged when the rest does not hold together (cut
// short, reserved bytes, checksum, a trailer that could not lie before it).
TrailerStatus footer_parse(const std::uint8_t* bytes, std::uint64_t size, FooterInfo* info);

}  // namespace lzpt

#endif
