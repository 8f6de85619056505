/* lzpt.h: reading and writing LZPT containers.
 *
 * An LZPT container is a 16-byte header ("TPZL", 4 reserved bytes,
 * toc_offset, toc_size), a table of contents of 8-byte entries (block_offset,
 * compressed_size) and the blocks' compressed bytes, placed anywhere in the
 * file. All fields are unsigned 32-bit little-endian. Every block restores to
 * exactly LZPT_BLOCK_SIZE bytes, independently of every other block; the
 * restored file is the blocks in table order.
 *
 * The functions here never print, never end the process and keep no state
 * between calls: every outcome is an lzpt_status. Buffers belong to the
 * caller. Any function may be called from several threads at once, on
 * different buffers.
 *
 * Usable from C99 and C++.
 */
#ifndef LZPT_H
#define LZPT_H

#include <stddef.h>
#include <stdint.h>

#define LZPT_VERSION_MAJOR 1
#define LZPT_VERSION_MINOR 1
#define LZPT_VERSION_PATCH 0
#define LZPT_VERSION_NUMBER (LZPT_VERSION_MAJOR * 10000 + LZPT_VERSION_MINOR * 100 + LZPT_VERSION_PATCH)

/* Exported from a shared build of the library, hidden otherwise. */
#if defined(LZPT_STATIC_DEFINE)
#define LZPT_API
#elif defined(_WIN32)
#if defined(LZPT_BUILDING_SHARED)
#define LZPT_API __declspec(dllexport)
#elif defined(LZPT_SHARED)
#define LZPT_API __declspec(dllimport)
#else
#define LZPT_API
#endif
#elif defined(__GNUC__)
#define LZPT_API __attribute__((visibility("default")))
#else
#define LZPT_API
#endif

/* The format. */
#define LZPT_BLOCK_SIZE 65536     /* bytes every block restores to */
#define LZPT_HEADER_SIZE 16u      /* "TPZL", 4 reserved bytes, toc_offset, toc_size */
#define LZPT_TOC_ENTRY_SIZE 8u    /* block_offset, compressed_size */
#define LZPT_LAST_BLOCK_SLACK 3u  /* the last block may miss this many final bytes in the file */
#define LZPT_METHOD_STORED 0x0F   /* chunk: method, unused byte, 16-bit length, raw bytes */
#define LZPT_METHOD_LZ 0xF0       /* chunk: flag bytes, literals and 2-byte match tokens */
#define LZPT_STORED_HEADER_SIZE 4 /* bytes before a stored chunk's data */
#define LZPT_MIN_MATCH 3          /* shortest match a token says */
#define LZPT_MAX_MATCH 64         /* longest match a token says */
#define LZPT_MAX_DISTANCE 4095    /* farthest a match reaches back, within its block */
/* A block of this many compressed bytes or more never decodes. */
#define LZPT_MAX_BLOCK_INPUT 0x80000000u

#ifdef __cplusplus
extern "C" {
#endif

/* Every outcome of the library's functions. */
typedef enum lzpt_status {
    LZPT_STATUS_OK = 0,
    LZPT_STATUS_BAD_ARGUMENT = 1,   /* a null pointer or a size out of range */
    LZPT_STATUS_BAD_MAGIC = 2,      /* no "TPZL" at the start: not a container */
    LZPT_STATUS_BAD_TOC = 3,        /* the header is cut short, or the TOC lies past the end */
    LZPT_STATUS_BAD_BLOCK = 4,      /* a block lies past the end of the container */
    LZPT_STATUS_BAD_DATA = 5,       /* a block's chunks are malformed */
    LZPT_STATUS_UNKNOWN_METHOD = 6, /* a chunk has a method byte that is neither stored nor LZ */
    LZPT_STATUS_SHORT_BLOCK = 7,    /* a block's data ran out before LZPT_BLOCK_SIZE bytes */
    LZPT_STATUS_NO_MEMORY = 8,
    LZPT_STATUS_READ_ERROR = 9,  /* reading the container failed */
    LZPT_STATUS_WRITE_ERROR = 10 /* the caller's sink refused the data */
} lzpt_status;

/* The container's header, as parsed. */
typedef struct lzpt_header {
    uint32_t toc_offset;
    uint32_t toc_size;    /* bytes; the entries are the first toc_size / 8 * 8 */
    uint32_t block_count; /* toc_size / LZPT_TOC_ENTRY_SIZE */
} lzpt_header;

/* One entry of the table of contents, as parsed. */
typedef struct lzpt_toc_entry {
    uint32_t block_offset;
    uint32_t compressed_size; /* as the entry says */
    uint32_t present;         /* of those, the bytes the file holds (the last block may miss up to 3) */
} lzpt_toc_entry;

/* Parses a container's header. `bytes` holds the first `size` bytes of a
 * container of `file_size` bytes in all (size may be less than 16 only when
 * the file is). LZPT_STATUS_BAD_MAGIC when the first 4 bytes are not "TPZL";
 * LZPT_STATUS_BAD_TOC when the header is cut short or the TOC reaches past
 * `file_size`. `*header` is written on LZPT_STATUS_OK only. */
LZPT_API lzpt_status lzpt_parse_header(const uint8_t* bytes, size_t size, uint64_t file_size, lzpt_header* header);

/* Parses the TOC entry at `entry` (LZPT_TOC_ENTRY_SIZE bytes) of a container
 * of `file_size` bytes; `is_last` is non-zero for the table's last entry, the
 * only block that may miss up to LZPT_LAST_BLOCK_SLACK final bytes. Fills
 * `*out` whatever the result; LZPT_STATUS_BAD_BLOCK when the file holds too
 * little of the block. A block of LZPT_MAX_BLOCK_INPUT bytes or more parses,
 * but never decodes: there is no need to read it. */
LZPT_API lzpt_status lzpt_parse_toc_entry(const uint8_t* entry, uint64_t file_size, int is_last, lzpt_toc_entry* out);

/* Decodes one block of `size` compressed bytes into `dst`, LZPT_BLOCK_SIZE
 * bytes that the caller owns. Neither buffer may overlap the other. Returns
 * LZPT_STATUS_OK with the whole block in `dst`; LZPT_STATUS_SHORT_BLOCK when
 * the data ran out first; LZPT_STATUS_UNKNOWN_METHOD with the chunk's method
 * byte in `*method` (when `method` is not null); LZPT_STATUS_BAD_DATA for any
 * other fault. On failure `dst` holds scratch. */
LZPT_API lzpt_status lzpt_decode_block(const uint8_t* src, size_t size, uint8_t* dst, uint8_t* method);

#ifdef __cplusplus
}
#endif

#endif
