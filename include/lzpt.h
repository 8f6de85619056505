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
 * between calls, except in a packer (lzpt_packer) that the caller owns:
 * every outcome is an lzpt_status. Buffers belong to the caller: the library
 * keeps no pointer it is given beyond the call, and what it allocates for a
 * call it releases before returning, except what a packer keeps for its
 * next blocks and a reader for its next range reads. Any function may be
 * called from several threads at once, on different buffers and packers; a
 * sink is called on the thread that called the function, never after it
 * returns.
 *
 * Usable from C99 and C++. Link with -llzpt (pkg-config lzpt) or, in CMake,
 * find_package(lzpt CONFIG) and lzpt::lzpt. The library is C++ inside: linking
 * the static library from C needs the C++ runtime (pkg-config --static lzpt).
 * Windows programs that use the DLL define LZPT_SHARED (lzpt::lzpt and the
 * pkg-config file do).
 *
 * Copyright (c) 2026 The unlzpt authors. MIT License: see LICENSE.
 */
#ifndef LZPT_H
#define LZPT_H

#include <stddef.h>
#include <stdint.h>

#define LZPT_VERSION_MAJOR 1
#define LZPT_VERSION_MINOR 7
#define LZPT_VERSION_PATCH 0
#define LZPT_VERSION_NUMBER (LZPT_VERSION_MAJOR * 10000 + LZPT_VERSION_MINOR * 100 + LZPT_VERSION_PATCH)
#define LZPT_STRINGIFY_(x) #x
#define LZPT_STRINGIFY(x) LZPT_STRINGIFY_(x)
#define LZPT_VERSION_STRING \
    LZPT_STRINGIFY(LZPT_VERSION_MAJOR) "." LZPT_STRINGIFY(LZPT_VERSION_MINOR) "." LZPT_STRINGIFY(LZPT_VERSION_PATCH)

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

/* Packing. */
#define LZPT_LEVEL_MIN 1        /* fastest of the levels 1 to 9 */
#define LZPT_LEVEL_MAX 9        /* smallest */
#define LZPT_LEVEL_FASTEST (-3) /* faster still: levels -2 and -3 (lzpt --fast=2, --fast=3) */
#define LZPT_LEVEL_DEFAULT 6
#define LZPT_BLOCK_BOUND (LZPT_BLOCK_SIZE + 8) /* most bytes a packed block takes */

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
    LZPT_STATUS_READ_ERROR = 9,     /* the container cannot be opened or read (errno tells why) */
    LZPT_STATUS_WRITE_ERROR = 10,   /* the caller's sink refused the data */
    LZPT_STATUS_DST_TOO_SMALL = 11, /* the destination buffer has too little room */
    LZPT_STATUS_TOO_LARGE = 12,     /* the container would pass the format's 32-bit positions */
    LZPT_STATUS_BAD_TRAILER = 13,   /* the trailer or footer after the TOC is damaged, cut short or missing */
    LZPT_STATUS_CHECKSUM = 14,      /* restored bytes differ from the trailer's checksum of them */
    LZPT_STATUS_OUT_OF_RANGE = 15,  /* a range that starts past the end of the restored data */
    LZPT_STATUS_TEMP_ERROR = 16,    /* a temporary file for held blocks failed (errno tells why) */
    LZPT_STATUS_NOT_STREAMABLE = 17 /* a push decoder's container was not written by lzpt: blocks may lie anywhere */
} lzpt_status;

/* The library's version, which may differ from the LZPT_VERSION_* this
 * program was compiled with: LZPT_VERSION_NUMBER and LZPT_VERSION_STRING. */
LZPT_API unsigned lzpt_version_number(void);
LZPT_API const char* lzpt_version_string(void);

/* A short English description of `status`, without a final full stop, e.g.
 * "not an LZPT container". A static string; "unknown status" for a value
 * outside the enum. */
LZPT_API const char* lzpt_status_string(lzpt_status status);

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

/* Restoring a whole container.
 *
 * The container's blocks are restored in table order and handed to `sink`
 * one at a time, LZPT_BLOCK_SIZE bytes each: `data` is valid during the call
 * only. The sink returns 0 to go on; any other value stops the restore with
 * LZPT_STATUS_WRITE_ERROR. On any failure the blocks before the failing one
 * have reached the sink, and no byte of it or after it: a sink that counted
 * its calls knows which block failed. A container of 0 blocks calls no sink.
 *
 * The statuses are those of lzpt_parse_header (BAD_MAGIC, BAD_TOC),
 * lzpt_parse_toc_entry (BAD_BLOCK) and lzpt_decode_block (SHORT_BLOCK,
 * UNKNOWN_METHOD, BAD_DATA), then READ_ERROR, WRITE_ERROR and NO_MEMORY.
 * Both are lzpt_restore on one thread with LZPT_TRAILER_IGNORE. The table of
 * contents is read in parts; memory use is a few MiB whatever the
 * container claims (a block that restores may be of any size, though one
 * packed by this library takes at most LZPT_BLOCK_BOUND bytes; one of more
 * than 80 KiB is read in bounded pieces). A block of LZPT_MAX_BLOCK_INPUT
 * bytes or more is LZPT_STATUS_BAD_DATA, and not read. */
typedef int (*lzpt_sink)(void* user, const uint8_t* data, size_t size);

/* Restores the container at `path` (a name as fopen takes it). Positions up
 * to 4 GiB are read in full. */
LZPT_API lzpt_status lzpt_restore_file(const char* path, lzpt_sink sink, void* user);

/* Restores the container held in `src`, `size` bytes. */
LZPT_API lzpt_status lzpt_restore_memory(const uint8_t* src, size_t size, lzpt_sink sink, void* user);

/* Sources, readers and the restore engine (1.3).
 *
 * A source is where a container's bytes come from: a file named by its path,
 * an open descriptor, memory, or the caller's callbacks. A seekable source is
 * read with positional reads only, from any number of threads at once; a
 * stream (a pipe, a read callback) is read as far as a reader asks and what
 * it gave is held, in memory up to 32 MiB and beyond that in a temporary
 * file, so that any of it can be read again: by readers on other threads too
 * while lzpt_source_holds or lzpt_reader_open reads it on. */
typedef struct lzpt_source lzpt_source;

/* Reads up to `size` bytes at `offset` of the caller's data into `buffer`.
 * Returns the count read: `size`, fewer only at the end of the data; -1 on a
 * read error. Called from several threads at once. */
typedef int64_t (*lzpt_read_at_fn)(void* context, uint64_t offset, uint8_t* buffer, size_t size);

/* Reads up to `size` bytes of a stream into `buffer`. Returns the count read,
 * 0 at the stream's end, -1 on a read error. Called from one thread at a
 * time. */
typedef int64_t (*lzpt_read_fn)(void* context, uint8_t* buffer, size_t size);

/* Each makes a source and stores it in `*source` (NULL on failure). Release it
 * with lzpt_source_free, after every reader opened on it. lzpt_source_open
 * opens `path` (LZPT_STATUS_READ_ERROR when it cannot; errno tells why);
 * lzpt_source_from_fd reads descriptor `fd`, which stays the caller's (a
 * regular file positionally, anything else as a stream; on Windows a C
 * runtime descriptor, put into binary mode); lzpt_source_from_memory reads
 * `size` bytes at `data`, which must outlive the source;
 * lzpt_source_from_read_at reads `size` bytes through `read_at`;
 * lzpt_source_from_stream reads through `read` until it returns 0. */
LZPT_API lzpt_status lzpt_source_open(const char* path, lzpt_source** source);
LZPT_API lzpt_status lzpt_source_from_fd(int fd, lzpt_source** source);
LZPT_API lzpt_status lzpt_source_from_memory(const void* data, size_t size, lzpt_source** source);
LZPT_API lzpt_status lzpt_source_from_read_at(lzpt_read_at_fn read_at, uint64_t size, void* context,
                                              lzpt_source** source);
LZPT_API lzpt_status lzpt_source_from_stream(lzpt_read_fn read, void* context, lzpt_source** source);
/* NULL is allowed and does nothing. */
LZPT_API void lzpt_source_free(lzpt_source* source);

/* Sets `*holds` to 1 when `source` has a byte at `offset`, else 0: whether
 * anything follows a container ending there. A stream is read, and held,
 * that far. LZPT_STATUS_READ_ERROR when it cannot be read (errno tells
 * why). */
LZPT_API lzpt_status lzpt_source_holds(lzpt_source* source, uint64_t offset, int* holds);

/* What a reader does with the trailer that lzpt writes after the TOC
 * (original size, checksums of the whole and of every block) and the footer
 * that ends the container. */
typedef enum lzpt_trailer_use {
    LZPT_TRAILER_CHECK = 0,  /* default: used when there; a damaged one is LZPT_STATUS_BAD_TRAILER */
    LZPT_TRAILER_IGNORE = 1, /* never looked at: whole blocks, unchecked, as a plain reader of the format */
    LZPT_TRAILER_SALVAGE = 2 /* used when intact; when damaged or missing, whole blocks, unchecked */
} lzpt_trailer_use;

/* What a reader found after the TOC. */
typedef enum lzpt_trailer_state {
    LZPT_TRAILER_NONE = 0,           /* none: another writer's container (or LZPT_TRAILER_IGNORE) */
    LZPT_TRAILER_OK = 1,             /* intact: sizes and checksums known */
    LZPT_TRAILER_DAMAGED = 2,        /* there, but damaged or cut short */
    LZPT_TRAILER_FOOTER_DAMAGED = 3, /* intact, but the footer after it is damaged or missing */
    LZPT_TRAILER_MISSING = 4         /* the header says lzpt wrote the container, the trailer is not there */
} lzpt_trailer_state;

/* Where and why a restore or an open failed, for a front end to word. */
typedef enum lzpt_failure_place {
    LZPT_AT_NOTHING = 0, /* no failure */
    LZPT_AT_HEADER = 1,  /* the header or the TOC's place (BAD_MAGIC, BAD_TOC, READ_ERROR, NO_MEMORY) */
    LZPT_AT_TRAILER = 2, /* the trailer or footer (BAD_TRAILER, READ_ERROR) */
    LZPT_AT_TOC = 3,     /* block `block`'s TOC entry could not be read (READ_ERROR) */
    LZPT_AT_BLOCK = 4,   /* block `block`: BAD_BLOCK, READ_ERROR, BAD_DATA, UNKNOWN_METHOD, SHORT_BLOCK,
                            NO_MEMORY, CHECKSUM */
    LZPT_AT_WRITE = 5,   /* the output refused block `block` (WRITE_ERROR) */
    LZPT_AT_END = 6      /* after the last block: the whole data's checksum (CHECKSUM) */
} lzpt_failure_place;

typedef struct lzpt_failure {
    lzpt_status status;
    lzpt_failure_place place;
    uint32_t block;
    uint8_t method;   /* the chunk's method byte, for LZPT_STATUS_UNKNOWN_METHOD */
    int system_error; /* errno of a failed read or write, else 0 */
} lzpt_failure;

/* Options of a reader and of a restore. Set `size` to
 * sizeof(lzpt_restore_options) (lzpt_restore_options_init does, with every
 * default): fields added in later versions then keep their defaults for
 * programs compiled against this one. A `size` that is not the struct's size
 * in a published version of this header (since 1.3, where it came, only
 * sizeof(lzpt_restore_options)) is LZPT_STATUS_BAD_ARGUMENT, and nothing past
 * the `size` field is read. So is every struct with a `size` field:
 * lzpt_output, lzpt_restore_result and lzpt_writer_options too. */
typedef struct lzpt_restore_options {
    size_t size;
    /* Threads a restore uses in all: the caller's, which writes, and threads
     * that fetch, decode and check blocks ahead of it. 0 (the default): one
     * per usable processor; at most 64 (more count as 64), as for
     * lzpt_writer_options. */
    unsigned threads;
    lzpt_trailer_use trailer; /* LZPT_TRAILER_CHECK */
    uint64_t offset;          /* the container's first byte in the source (joined containers); 0 */
    /* non-zero: a damaged block restores as zero bytes and the restore goes
     * on (lzpt_reader_restore); with LZPT_TRAILER_SALVAGE, lzpt_reader_open
     * also mends a damaged header (lzpt_reader_repairs). */
    int salvage;
    /* Called, when not NULL, on the thread that called the restore, in block
     * order: after each block reaches the output (`failure` NULL) and for
     * each damaged block of a salvage. `done` counts the bytes restored. */
    void (*progress)(void* context, uint32_t block, uint64_t done, const lzpt_failure* failure);
    void* progress_context;
    /* Called, when not NULL, with `progress_context`, on the same thread and
     * in block order, just before the progress call of a block that a
     * salvage found where lzpt writes it rather than where its TOC entry
     * says: `offset` and `compressed_size` are where it lay, `checked`
     * non-zero when its checksum matched. */
    void (*found)(void* context, uint32_t block, uint64_t offset, uint32_t compressed_size, int checked);
    /* Since 1.5: a window of what the restore gives. `window_length` bytes
     * (0: to the end) from byte `window_offset` (0) of the restored data,
     * fewer where it ends: only the blocks the window touches are fetched,
     * decoded and checked, on the restore's threads, with its salvage, and
     * the output receives the window's bytes alone (`done` and
     * `result->restored` count them). A window that is not the whole leaves
     * the whole checksum unchecked. An offset past the end is
     * LZPT_STATUS_OUT_OF_RANGE, nothing written. */
    uint64_t window_offset;
    uint64_t window_length;
    /* Since 1.5: called, when not NULL, in place of `progress`, with the same
     * arguments and `packed`: the compressed bytes the block was restored
     * from (its TOC entry's size, or the size a salvage found it at; 0 for a
     * damaged block written as zeros), so that a front end can tell the
     * packed bytes done without reading the TOC itself. */
    void (*progress_packed)(void* context, uint32_t block, uint64_t done, uint32_t packed, const lzpt_failure* failure);
} lzpt_restore_options;

LZPT_API void lzpt_restore_options_init(lzpt_restore_options* options);

/* A container opened on a source: its header, TOC and trailer, read once and
 * then used for any number of restores and range reads, from any number of
 * threads at once. */
typedef struct lzpt_reader lzpt_reader;

/* What a reader knows of its container. */
typedef struct lzpt_reader_info {
    uint32_t block_count;
    lzpt_trailer_state trailer;
    uint64_t restored_size;     /* the original size with an intact trailer, else block_count * 65,536 */
    uint64_t container_size;    /* bytes of the source from `offset` the container takes: the next one starts
                                   there (to the source's end when unknown; see lzpt_reader_find_end) */
    uint64_t original_checksum; /* the whole restored data's checksum, with an intact trailer; else 0 */
    int end_known;              /* non-zero: container_size is where the container ends (its footer, its
                                   trailer, or the farthest byte its TOC names); zero: what the source holds */
} lzpt_reader_info;

/* Opens the container at `options->offset` of `source` (options may be NULL:
 * the defaults). Reads the header and, unless told to ignore it, the trailer
 * and footer: the magic of each before anything else, the block checksums in
 * bounded windows. With LZPT_TRAILER_CHECK a damaged or missing trailer or
 * footer is LZPT_STATUS_BAD_TRAILER (LZPT_TRAILER_SALVAGE opens it, and
 * lzpt_reader_info says which). A stream is read, and held, up to the
 * container's end; every later read is positional. On failure `*reader` is
 * NULL and `*failure` (when not NULL) says where and why. Memory is bounded
 * whatever the header claims. */
LZPT_API lzpt_status lzpt_reader_open(lzpt_source* source, const lzpt_restore_options* options, lzpt_reader** reader,
                                      lzpt_failure* failure);
LZPT_API void lzpt_reader_info_get(const lzpt_reader* reader, lzpt_reader_info* info);
/* NULL is allowed and does nothing. */
LZPT_API void lzpt_reader_close(lzpt_reader* reader);

/* What a reader opened with LZPT_TRAILER_SALVAGE and `salvage` set mended:
 * a bitwise or of LZPT_REPAIRED_ values, 0 for none (and for NULL).
 *
 * LZPT_REPAIRED_HEADER: the header has no magic, a TOC place past the end,
 * or one with no intact trailer after it, while a footer names the container
 * (the one at the source's end, else the first after the header that names
 * a container ending just after it) and the trailer that footer names is
 * whole, fills the bytes up to the footer with its block checksums, and its
 * own checksum holds. The TOC is then read from right before that trailer,
 * as many entries as it has block checksums, and the container restores as
 * one with an intact header (LZPT_TRAILER_OK). Without such a footer and
 * trailer the header's failure stands. */
#define LZPT_REPAIRED_HEADER 1u
LZPT_API unsigned lzpt_reader_repairs(const lzpt_reader* reader);

/* Where another writer's container (no trailer) in a seekable source ends:
 * its header and TOC are read for the farthest byte they name, and
 * container_size of lzpt_reader_info is that from then on. lzpt_reader_open
 * leaves it to this call, so that a TOC is not read for nothing; for any
 * other container it does nothing. On failure `*failure` says why. */
LZPT_API lzpt_status lzpt_reader_find_end(lzpt_reader* reader, lzpt_failure* failure);

/* What the TOC says of one block. */
typedef struct lzpt_block_info {
    uint32_t offset;          /* of its first byte, from the container's first byte */
    uint32_t compressed_size; /* as the TOC claims it */
    int within;               /* non-zero: the claim lies within the container */
    int method;               /* its first chunk's method byte; -1 when no byte of it is there */
} lzpt_block_info;

/* Reads block `index`'s TOC entry (and its first byte) into `*info`.
 * LZPT_STATUS_BAD_ARGUMENT for an index past the last block,
 * LZPT_STATUS_READ_ERROR (errno tells why) when the source cannot be read. */
LZPT_API lzpt_status lzpt_reader_block_info(const lzpt_reader* reader, uint32_t index, lzpt_block_info* info);

/* Reads `size` restored bytes from `offset` into `buffer`, decoding only the
 * blocks the range touches, each checked against the trailer's block
 * checksum when there is one. Stores the count read in `*read`: `size`, or
 * fewer where the restored data ends (restored_size of lzpt_reader_info).
 * LZPT_STATUS_OUT_OF_RANGE when `offset` lies past the end. On a block's
 * failure `*read` counts the bytes before that block, `*failure` names it
 * (place LZPT_AT_BLOCK, or LZPT_AT_TOC when its entry cannot be read) and
 * the rest of `buffer` holds scratch: a caller may read on from the next
 * block. Each call needs a block's scratch (about 150 KiB), whatever the
 * range and the claims: the reader keeps up to 8 between calls (released by
 * lzpt_reader_close), so that a call allocates nothing unless more than 8
 * run at once, but for the first calls and for a block that claims more than
 * 80 KiB (600 KiB more, for that call). Safe from several threads at once. */
LZPT_API lzpt_status lzpt_reader_read(lzpt_reader* reader, uint64_t offset, uint8_t* buffer, size_t size, size_t* read,
                                      lzpt_failure* failure);

/* Where a restore's bytes go, and a writer's (lzpt_writer, below). A restore
 * writes in order through `write` (always set), from one thread, the one
 * that called it (an output of lzpt_output_to_fd or lzpt_output_to_fd_ex,
 * without salvage: from the restore's threads, one at a time, in order),
 * starting wherever the output stands: a run of one or
 * more blocks a call, never a byte of a block that failed or of any block
 * after it. `write_at` and `resize` are for a writer (write_at: an output
 * that can go back to rewrite the header); a restore calls neither. Each
 * returns 0 to go on; anything else ends the restore with
 * LZPT_STATUS_WRITE_ERROR (set errno for the failure record), at the first
 * block of the refused call (with `write_counted`, at the first block the
 * output did not take whole). */
typedef struct lzpt_output {
    size_t size; /* sizeof(lzpt_output); any other size is refused (see lzpt_restore_options) */
    void* context;
    int (*write)(void* context, const uint8_t* data, size_t size);
    int (*write_at)(void* context, uint64_t offset, const uint8_t* data, size_t size);
    int (*resize)(void* context, uint64_t size);
    /* Since 1.5, optional, for a restore, which calls it in place of `write`: the
     * same, and on a refusal it stores in `*taken` how many of the call's
     * bytes the output took before it refused. The refusal is then named at
     * the first block not taken whole, and the blocks before it have reached
     * the output (their progress calls made, counted in `restored`). */
    int (*write_counted)(void* context, const uint8_t* data, size_t size, size_t* taken);
} lzpt_output;

/* An output to descriptor `fd`, which stays the caller's (on Windows a C
 * runtime descriptor, put into binary mode). It starts at the descriptor's
 * position and leaves that at the end of what was written in order; `write`
 * writes there. For a regular file that is not appended to, `write_at` and
 * `resize` count from where the descriptor stood when the output was made;
 * anything else (a pipe, a file opened for appending) is written in order
 * only. */
LZPT_API lzpt_status lzpt_output_to_fd(int fd, lzpt_output* output);

/* Flags of lzpt_output_to_fd_ex. LZPT_OUTPUT_HOLES: each whole
 * LZPT_BLOCK_SIZE bytes of zeros of a call of `write` (counted from the
 * call's first byte, as a restore's calls start at a block) is skipped by
 * moving the descriptor's position on, leaving a hole, and a call that ends
 * in skipped bytes sets the file's size to the position: the file holds the
 * same bytes, in less space. Only for a regular file that holds nothing past
 * the descriptor's position (a new or emptied file), on a system where
 * skipped bytes become holes; any other output is written in full. */
#define LZPT_OUTPUT_HOLES 1u

/* lzpt_output_to_fd with `flags` (LZPT_OUTPUT_ flags or'ed together, 0 for
 * none; LZPT_STATUS_BAD_ARGUMENT for an unknown one) (1.5). Its
 * `write_counted` (and lzpt_output_to_fd's) tells how much of a refused call
 * reached the descriptor, so that a restore names the block the system
 * refused. */
LZPT_API lzpt_status lzpt_output_to_fd_ex(int fd, unsigned flags, lzpt_output* output);

/* The outcome of a restore. */
typedef struct lzpt_restore_result {
    size_t size;             /* sizeof(lzpt_restore_result), set by the caller (see lzpt_restore_options) */
    lzpt_failure failure;    /* status LZPT_STATUS_OK when all went well */
    uint64_t restored;       /* bytes the output received, in order, before any failure */
    uint32_t damaged_blocks; /* salvaged blocks written as zeros */
    uint32_t found_blocks;   /* blocks a salvage found right after the block before (see lzpt_reader_restore) */
    int size_held;           /* a salvage with a damaged trailer: its original size and whole checksum held (see
                                lzpt_reader_restore), the output ends at that size */
} lzpt_restore_result;

/* Restores the container of `reader` to `output` on `options->threads`
 * threads: the same bytes, calls, progress calls and result for any count.
 * On a failure the output holds exactly the blocks before the failing one,
 * `result->failure` says where and why, `result->restored` counts the bytes
 * before it. With an intact trailer (LZPT_TRAILER_OK, or a salvage's
 * LZPT_TRAILER_FOOTER_DAMAGED) every block is checked against its checksum
 * on the thread that decoded it (LZPT_STATUS_CHECKSUM at LZPT_AT_BLOCK), the
 * output ends at the original size (the last block written in part), and
 * the whole is checked at the end (LZPT_STATUS_CHECKSUM at LZPT_AT_END,
 * every byte written); without one, whole blocks. With `options->salvage`,
 * a damaged block (place LZPT_AT_BLOCK: not a lack of memory, not an
 * unreadable TOC entry or block checksum, not a refused write) is written
 * as zero bytes, named to `progress` with its failure and counted in
 * `result->damaged_blocks`, and the restore goes on: LZPT_STATUS_OK when
 * nothing else failed, the whole then unchecked. Before a damaged block is
 * zeroed, a salvage with the trailer's block checksums tries it where lzpt
 * writes it: right after the block before (the first at byte 16), as far as
 * the bytes before the TOC allow. That block is taken only when its restored
 * bytes match its checksum (in a container lzpt wrote whose trailer is
 * damaged or missing: when it decodes, checked when a checksum of the
 * damaged trailer matches it, else unchecked as every block of it is), the
 * place is named to `options->found` and
 * counted in `result->found_blocks`, and the block after it is tried right
 * after it in turn if it fails too: a run of lost TOC entries costs no block.
 * The walk runs on the calling thread, in table order, for any thread count.
 * With a damaged trailer (LZPT_TRAILER_DAMAGED) whose head still holds
 * together and that is whole, a salvage reads its block checksums too: one
 * that matches vouches for its block (and for a walked one, as above), one
 * that does not says nothing. When every block restores and the checksum of
 * the restored bytes up to the head's original size is the head's whole
 * checksum, the output ends at that size, every byte of it checked, and
 * `result->size_held` is 1; else whole blocks, unchecked.
 * Memory is bounded in bytes
 * for any thread count and header: 64 KiB for each restored block in
 * flight (16 on one thread; with more, the run being written and two per
 * thread, rounded up to whole runs of 16: 32 blocks up to 7 threads, 160 at
 * 64; into an output of lzpt_output_to_fd without salvage, where each of at
 * most 8 threads decodes whole runs and writes them itself in turn, two runs
 * of 16 a thread) and 80 KiB of compressed bytes per thread, in huge pages on Linux,
 * and 600 KiB while a block claiming more than 80 KiB is decoded from
 * bounded pieces, on the calling thread.
 * `result` may be NULL (one of an unpublished size is
 * LZPT_STATUS_BAD_ARGUMENT, and is not filled); `options` may be NULL (the
 * defaults). */
LZPT_API lzpt_status lzpt_reader_restore(lzpt_reader* reader, const lzpt_output* output,
                                         const lzpt_restore_options* options, lzpt_restore_result* result);

/* Opens, restores and closes: lzpt_reader_open then lzpt_reader_restore. */
LZPT_API lzpt_status lzpt_restore(lzpt_source* source, const lzpt_output* output, const lzpt_restore_options* options,
                                  lzpt_restore_result* result);

/* Packing.
 *
 * A level is LZPT_LEVEL_MIN to LZPT_LEVEL_MAX, or -2 to LZPT_LEVEL_FASTEST,
 * which pack faster than level 1 and larger; -1 and 0 count as level 1, and
 * one outside counts as the nearest in range. The same input and level
 * always give the same bytes, through a packer or not. A level needs working
 * memory (about 80 KiB at levels 2 to 8, 680 KiB at level 9; none at level 1
 * and below beyond the stack):
 * lzpt_encode_block and lzpt_pack allocate it once per call and return
 * LZPT_STATUS_NO_MEMORY when they cannot; a packer holds it for as many
 * blocks as its owner packs. */

/* A packer: a level and its working memory, allocated once and used for
 * every block packed through it. One packer serves one thread at a time;
 * several threads pack at once through a packer each. */
typedef struct lzpt_packer lzpt_packer;

/* A packer for `level`, or NULL when there is no memory for it. Release it
 * with lzpt_packer_free. */
LZPT_API lzpt_packer* lzpt_packer_new(int level);

/* Releases `packer` and its memory. NULL is allowed and does nothing. */
LZPT_API void lzpt_packer_free(lzpt_packer* packer);

/* Packs with `level` from now on. The memory of levels used before is kept
 * until lzpt_packer_free, so going back to one allocates nothing.
 * LZPT_STATUS_NO_MEMORY when the level's working memory cannot be allocated:
 * the packer then keeps its former level. LZPT_STATUS_BAD_ARGUMENT for a null
 * packer. */
LZPT_API lzpt_status lzpt_packer_set_level(lzpt_packer* packer, int level);

/* Packs one block, LZPT_BLOCK_SIZE bytes at `src`, into `dst` of
 * `dst_capacity` bytes and stores the packed size in `*dst_size` (0 on
 * failure); lzpt_decode_block restores it. The bytes are those
 * lzpt_encode_block writes at the packer's level. LZPT_STATUS_DST_TOO_SMALL
 * when the packed block does not fit, and then `dst` is left as it was;
 * LZPT_BLOCK_BOUND bytes are always enough. With that much room the call
 * allocates nothing; with less, the first such call allocates
 * LZPT_BLOCK_BOUND bytes that the packer keeps (LZPT_STATUS_NO_MEMORY when it
 * cannot). LZPT_STATUS_BAD_ARGUMENT for a null pointer. */
LZPT_API lzpt_status lzpt_packer_encode_block(lzpt_packer* packer, const uint8_t* src, uint8_t* dst,
                                              size_t dst_capacity, size_t* dst_size);

/* Packs one block as lzpt_packer_encode_block does, with a packer of
 * `level` made and released for the call. */
LZPT_API lzpt_status lzpt_encode_block(const uint8_t* src, int level, uint8_t* dst, size_t dst_capacity,
                                       size_t* dst_size);

/* The most bytes lzpt_pack writes for `src_size` bytes of input, or 0 when
 * that is more than a size_t holds. */
LZPT_API size_t lzpt_pack_bound(size_t src_size);

/* Packs `src_size` bytes at `src` into a container in `dst` of `dst_capacity`
 * bytes, and stores its size in `*dst_size`. Layout: the header, the blocks
 * in input order, then the table of contents. The input is cut into blocks of
 * LZPT_BLOCK_SIZE bytes; a last, partial block is padded with zero bytes, so
 * the container restores to the input followed by those zero bytes. An empty
 * input gives a container of 0 blocks. LZPT_STATUS_DST_TOO_SMALL when the
 * container does not fit (lzpt_pack_bound(src_size) bytes always suffice);
 * LZPT_STATUS_TOO_LARGE when its table of contents would start past the
 * 32-bit positions (about 4 GiB). On failure `dst` holds scratch and `*dst_size` is 0.
 * One packer of `level` packs every block of the call. The container is the
 * bare format, with no trailer: what any reader of the format takes, in the
 * caller's memory, on the caller's thread. lzpt_writer (below) writes the
 * container lzpt writes, trailer included, from a stream, on threads. */
LZPT_API lzpt_status lzpt_pack(const uint8_t* src, size_t src_size, int level, uint8_t* dst, size_t dst_capacity,
                               size_t* dst_size);

/* Writing a container as a stream (1.3).
 *
 * A writer packs input given in pieces, of any sizes, into the container
 * that the program lzpt writes: the header, the blocks in input order, the
 * table of contents, then (by default) the trailer and the footer, which
 * give the input's exact size and XXH3 checksums of the whole input and of
 * every block, so that a restore gives back exactly the input and tells a
 * damaged block. Without them the container is the bare format, as
 * lzpt_pack writes it: it restores to the input followed by zero bytes up to
 * a whole block. The same input, level and trailer choice give the same
 * bytes whatever the thread count and however the input is cut into pieces.
 *
 * The container goes in order to `output->write`. Its header can only be
 * written once the table of contents is known, at the end: with
 * `output->write_at` (an output that can go back, a file), 16 zero bytes are
 * written first and the header rewritten at offset 0 by lzpt_writer_finish;
 * offsets count from the container's first byte (for lzpt_output_to_fd, the
 * descriptor's position when the output was made), so a container may follow
 * others in the same file. Without
 * write_at, the packed blocks are held, in memory up to `hold_in_memory`
 * bytes and beyond that in an anonymous temporary file (in $TMPDIR, else
 * /tmp), and everything goes out in order at the end. `output->resize` is
 * not used. The callbacks return 0 when they took every byte; anything else
 * stops the writer with LZPT_STATUS_WRITE_ERROR.
 *
 * Memory: about 4 x 128 KiB of blocks in flight per thread (one slot with
 * one thread) plus a packer's working memory per thread (see Packing), the
 * blocks held in memory for an output without write_at, and 16 bytes per
 * block for the table of contents and the block checksums: 1 MiB per 4 GiB
 * of input, about 32 MiB at most (packed blocks take 2 KiB or more, and the
 * format's 32-bit positions end at 4 GiB of them). Nothing else grows with
 * the input.
 *
 * Threads, and the packers of all but the first, are made once a second
 * block of input is ready (a writer given one block or less packs it on the
 * caller's thread and starts no thread), and stopped by lzpt_writer_free.
 * They run with the asynchronous signals (SIGINT, SIGTERM,
 * SIGPIPE, ...) blocked, so a handler runs on one of the caller's threads. The callbacks
 * are called on the thread that calls the writer's functions, never from a
 * worker, and never after the call returns. One writer serves one thread at a
 * time. */

typedef struct lzpt_writer_options {
    size_t size;      /* sizeof(lzpt_writer_options): set by lzpt_writer_options_init */
    int level;        /* LZPT_LEVEL_DEFAULT; as for lzpt_packer_new */
    unsigned threads; /* 0: one per usable processor; at most 64 (more count as 64), as for a restore; the bytes never
                         depend on it */
    int trailer;      /* non-zero (the default): the trailer and footer after the table */
    const lzpt_output* output; /* copied by lzpt_writer_new: write required, write_at optional */
    size_t hold_in_memory;     /* without write_at: packed bytes held in memory before a temporary file; 32 MiB */
} lzpt_writer_options;

typedef struct lzpt_writer lzpt_writer;

/* Sets every field of `options` to its default, `size` included. */
LZPT_API void lzpt_writer_options_init(lzpt_writer_options* options);

/* A writer for `options` (copied: the struct may go once this returns) in
 * `*writer`, which is NULL on failure: LZPT_STATUS_BAD_ARGUMENT for a null
 * pointer, no output or `output->write`, or a `size` (of either struct)
 * that is not the struct's size in a published version of lzpt.h (see
 * lzpt_restore_options); LZPT_STATUS_NO_MEMORY. Fields past `size` take
 * their defaults, so a program built against an older lzpt.h keeps working. Writes nothing yet.
 * Release it with lzpt_writer_free. */
LZPT_API lzpt_status lzpt_writer_new(const lzpt_writer_options* options, lzpt_writer** writer);

/* Packs the next `size` bytes of input at `data`, which may be reused once
 * this returns. Blocks go out as they are packed; a piece of any size is
 * taken (0 too). Statuses: the output's (WRITE_ERROR, TEMP_ERROR), TOO_LARGE as
 * soon as the container would pass the format's 32-bit positions (about 4
 * GiB; nothing past the last block that fits is written), NO_MEMORY, and
 * BAD_ARGUMENT for a null writer, or null data with a size. After a failure
 * the writer is spent: every later call returns the same status; after
 * lzpt_writer_finish, writing more is LZPT_STATUS_BAD_ARGUMENT. */
LZPT_API lzpt_status lzpt_writer_write(lzpt_writer* writer, const uint8_t* data, size_t size);

/* Packs input read through `read` until it reports the end, without a copy:
 * `read` fills up to `capacity` bytes at `dst` and stores their count in
 * `*got` (0 at the end of the input); it returns 0, or anything else to stop
 * with LZPT_STATUS_READ_ERROR. May follow and precede lzpt_writer_write. */
LZPT_API lzpt_status lzpt_writer_write_from(lzpt_writer* writer,
                                            int (*read)(void* user, uint8_t* dst, size_t capacity, size_t* got),
                                            void* user);

/* Packs the last, partial block (zero bytes complete it), then writes the
 * table of contents, the trailer and footer (when asked) and the header.
 * The container is then complete; the output's own flush and close are the
 * caller's. The statuses are lzpt_writer_write's. */
LZPT_API lzpt_status lzpt_writer_finish(lzpt_writer* writer);

/* Input bytes taken so far, and bytes of the container written so far (after
 * lzpt_writer_finish: the container's size). Either pointer may be NULL. */
LZPT_API void lzpt_writer_counts(const lzpt_writer* writer, uint64_t* input_bytes, uint64_t* output_bytes);

/* Stops the threads and releases the writer, finished or not. NULL is
 * allowed and does nothing. */
LZPT_API void lzpt_writer_free(lzpt_writer* writer);

/* Restoring a container as it arrives (1.4).
 *
 * A push decoder takes a container's bytes in pieces of any size, as they
 * arrive, and gives its restored bytes as soon as each block has arrived
 * and decoded, in memory bounded whatever the header claims. It decodes the
 * containers that lzpt writes (header bytes 4 to 7 "TPZT"): the blocks back
 * to back from byte 16, each found where its chunks end, then the table of
 * contents, the trailer and the footer. The checks are those of lzpt_restore
 * with LZPT_TRAILER_CHECK: each TOC entry must name exactly where its block
 * was found (offset and size), each block's checksum and the whole data's
 * checksum must be the trailer's, the trailer and footer must be intact, and
 * the output ends at the original size. Those come after the blocks, so a
 * mismatch may be found after most of the output was given: output given
 * cannot be taken back, and a caller that must not keep a damaged restore
 * discards what it got on failure. The last block of each container is held
 * until the container's last byte has arrived and every check holds, so an
 * intact container's output is complete when its end is reported.
 *
 * A container without the mark (another writer's, or one of lzpt 1.1) may
 * place its blocks anywhere and cannot be restored this way: its first 8
 * bytes give LZPT_STATUS_NOT_STREAMABLE (place LZPT_AT_HEADER), and nothing
 * else is taken; such a container wants lzpt_restore on a source, which
 * holds a stream.
 *
 * Failures are lzpt_failure records, as a restore's: BAD_MAGIC, BAD_TOC
 * (the header, or a stream cut short before its trailer) and NO_MEMORY at
 * LZPT_AT_HEADER; a block that does not decode (BAD_DATA, UNKNOWN_METHOD,
 * SHORT_BLOCK) at LZPT_AT_BLOCK, found as it arrives; then, once the TOC,
 * the trailer and the footer have arrived, BAD_TRAILER at LZPT_AT_TRAILER
 * (lzpt_push_decoder_info tells which part: the trailer state), else the
 * first block whose TOC entry lies past the container's end (BAD_BLOCK at
 * LZPT_AT_BLOCK), names another place (BAD_TOC at LZPT_AT_TOC) or whose
 * checksum differs (CHECKSUM at LZPT_AT_BLOCK), else the whole data's
 * checksum (CHECKSUM at LZPT_AT_END). After a failure the decoder is spent:
 * every later call gives the same status and record.
 *
 * Memory: the decoder's buffers (about 70 KiB: a block of output; no
 * compressed byte is held, however long a block), and 12 bytes for each
 * block found (its checksum and size, until the trailer's arrive): at most about 24 MiB
 * for the format's 32-bit positions, 768 KiB for 4 GiB that does not
 * compress. Nothing grows with what the header claims. One decoder serves
 * one thread at a time; one of lzpt_push_decoder_new starts no thread (see
 * lzpt_push_decoder_new_ex for one on several). */

/* The caller's input: `size` bytes at `src`, of which the decoder has taken
 * those before `pos`. */
typedef struct lzpt_in_buffer {
    const uint8_t* src;
    size_t size;
    size_t pos;
} lzpt_in_buffer;

/* The caller's room for output: `size` bytes at `dst`, of which the decoder
 * has filled those before `pos`. */
typedef struct lzpt_out_buffer {
    uint8_t* dst;
    size_t size;
    size_t pos;
} lzpt_out_buffer;

typedef struct lzpt_push_decoder lzpt_push_decoder;

/* A decoder, ready for a container's first byte, in `*decoder` (NULL on
 * failure): LZPT_STATUS_NO_MEMORY, or LZPT_STATUS_BAD_ARGUMENT for a null
 * pointer. Release it with lzpt_push_decoder_free. */
LZPT_API lzpt_status lzpt_push_decoder_new(lzpt_push_decoder** decoder);

/* Options of a push decoder (1.6). Set `size` to sizeof(lzpt_push_options)
 * (lzpt_push_options_init does, with every default); any other size is
 * refused, as for lzpt_restore_options. */
typedef struct lzpt_push_options {
    size_t size;
    /* Threads the decoder uses in all. 1 (the default, and what
     * lzpt_push_decoder_new gives): the caller's alone, and no thread is
     * started. More: the caller's finds where each block ends as it arrives
     * and gathers its bytes, the others decode and check the blocks, the
     * caller's too when they are behind, and the output is given in order,
     * the same for any count. 0: one per usable processor; at most 64 (more
     * count as 64), as for lzpt_restore_options. */
    unsigned threads;
    /* Since 1.7, optional: where the output goes instead of the caller's
     * room (copied by lzpt_push_decoder_new_ex: `write` required). Each
     * block is written through `output->write` as soon as it is decoded and
     * every block before it is written, one call of a block or less, in
     * order, never a byte of a block that failed or of any after it; a
     * container's last block when the container ends, as it is given
     * otherwise. With threads the calls come from the decoder's threads,
     * one at a time, and go on after lzpt_push_decode returns, until a call
     * with no input has written everything taken: the bytes leave from the
     * cache of the core that restored them. A write that returns anything
     * but 0 ends the decoder with LZPT_STATUS_WRITE_ERROR at LZPT_AT_WRITE,
     * its block that block, `system_error` the errno it left. NULL (the
     * default): output is given in the caller's room. */
    const lzpt_output* output;
} lzpt_push_options;

LZPT_API void lzpt_push_options_init(lzpt_push_options* options);

/* A decoder with `options` (NULL: the defaults), as lzpt_push_decoder_new
 * makes one; LZPT_STATUS_BAD_ARGUMENT for a null `decoder` or an unknown
 * `options->size`, and LZPT_STATUS_NO_MEMORY, either with `*decoder` NULL.
 *
 * A decoder on more than one thread differs in one way: a call that uses up
 * its input may return before that input's blocks are decoded and given,
 * so that the caller reads on while they decode. A call with no input left
 * (`in->pos` == `in->size`) waits for them and gives them, and when it does
 * not fill the output, every block taken so far has been given (but a
 * container's last, which waits for the container's end): make that call
 * before lzpt_push_decoder_end, which gives nothing. Its memory: about
 * 136 KiB for each job, two jobs a thread and two more (816 KiB for 2
 * threads, 17.3 MiB for 64), beside what one thread takes. */
LZPT_API lzpt_status lzpt_push_decoder_new_ex(const lzpt_push_options* options, lzpt_push_decoder** decoder);

/* NULL is allowed and does nothing. */
LZPT_API void lzpt_push_decoder_free(lzpt_push_decoder* decoder);

/* Takes input from `in->src + in->pos` and gives output at `out->dst +
 * out->pos`, advancing both, until the input is used up, the output is full,
 * or a container ends. A decoder with an output (lzpt_push_options) writes
 * there instead, and `out` may be NULL; one given is left untouched. A
 * container's end sets `*ended` to 1 (else 0) once its last output is given
 * (written): `in->pos` then stands right after its last byte, and the next
 * call starts on the next of joined containers. When a call fills the
 * output, more may wait: call again, with input left or not.
 * `ended` and `failure` may be NULL; `failure` is the record of a failure
 * (see above), status LZPT_STATUS_OK otherwise. A block is decoded straight
 * into the room when a whole one fits there: what the room holds past the
 * new `out->pos` may have been written over. LZPT_STATUS_BAD_ARGUMENT for
 * a null decoder or buffer, or a position past its buffer's size. */
LZPT_API lzpt_status lzpt_push_decode(lzpt_push_decoder* decoder, lzpt_in_buffer* in, lzpt_out_buffer* out, int* ended,
                                      lzpt_failure* failure);

/* Says that the input has ended: LZPT_STATUS_OK when it ended right after a
 * container's last byte (then no output is left to take once a call has
 * reported that end); a container cut short gives the status lzpt_restore
 * gives for it (BAD_MAGIC for no byte at all or fewer than 4 of a header,
 * BAD_TOC up to the TOC's last byte, BAD_TRAILER after it); a failure
 * already found, its status. `failure` may be NULL. The decoder is then
 * spent on failure, else ready for another input. */
LZPT_API lzpt_status lzpt_push_decoder_end(lzpt_push_decoder* decoder, lzpt_failure* failure);

/* What a push decoder has done. */
typedef struct lzpt_push_info {
    size_t size;                /* sizeof(lzpt_push_info), set by the caller */
    uint64_t taken;             /* input bytes taken, of every container */
    uint64_t given;             /* output bytes given, of every container */
    uint32_t containers;        /* containers ended */
    uint64_t container_start;   /* input bytes before the current container's first */
    uint32_t block_count;       /* the current container's, once its header has arrived; else 0 */
    uint32_t blocks_found;      /* of those, the blocks that have arrived and decoded */
    lzpt_trailer_state trailer; /* what its trailer and footer were found to be: NONE until they are read */
} lzpt_push_info;

/* Fills `*info`, whose `size` the caller sets to sizeof(lzpt_push_info); a
 * size that no published lzpt.h gives the struct leaves it untouched. NULL
 * decoder: every field 0. */
LZPT_API void lzpt_push_decoder_info(const lzpt_push_decoder* decoder, lzpt_push_info* info);

/* Whole containers in memory (1.4).
 *
 * For a program that holds a whole container, or a whole input, in memory:
 * one call restores a container into the caller's buffer, or packs a buffer
 * into the container lzpt writes, trailer included, and one tells how large
 * a buffer a restore needs. Nothing is read from or written to anything but
 * the buffers given. */

/* What a restored size tells. */
typedef enum lzpt_size_kind {
    LZPT_SIZE_EXACT = 0,  /* the original size, from an intact trailer */
    LZPT_SIZE_AT_MOST = 1 /* no trailer: the original size is unknown, and at most this, every block whole
                             (block_count * LZPT_BLOCK_SIZE), which is what a restore gives */
} lzpt_size_kind;

/* Tells what the container held in `src`, `src_size` bytes, restores to with
 * `options` (NULL: the defaults; the trailer use and the offset count): its
 * size in `*size` and in `*kind` whether that is the original size or only a
 * bound on it, for a buffer that lzpt_restore_buffer fills. Reads the header
 * and the trailer as lzpt_reader_open does, none of the blocks. Statuses are
 * lzpt_reader_open's: LZPT_STATUS_BAD_MAGIC or BAD_TOC for bytes that are no
 * container, BAD_TRAILER for a damaged or missing trailer (with
 * LZPT_TRAILER_CHECK), NO_MEMORY, and BAD_ARGUMENT for a null pointer (but
 * `src` with a size of 0) or bad options. On failure `*size` is 0 and `*kind`
 * LZPT_SIZE_AT_MOST. */
LZPT_API lzpt_status lzpt_restored_size(const uint8_t* src, size_t src_size, const lzpt_restore_options* options,
                                        uint64_t* size, lzpt_size_kind* kind);

/* Restores the container held in `src`, `src_size` bytes, into `dst` of
 * `dst_capacity` bytes, as lzpt_restore restores it with `options` (NULL:
 * the defaults, the trailer checked) into an output that is `dst`, and
 * stores the count of bytes restored in `*dst_size`: the original size with
 * an intact trailer, every block whole without one (lzpt_restored_size tells
 * it beforehand). LZPT_STATUS_DST_TOO_SMALL when that passes `dst_capacity`,
 * found before any block is read: nothing is written, the failure's place is
 * LZPT_AT_WRITE and its block the first that does not fit whole. The other
 * statuses and the result are lzpt_restore's (`result` may be NULL);
 * BAD_ARGUMENT for a null pointer (but `src` or `dst` with a size of 0). On
 * any failure `*dst_size` counts the bytes before the failing block, which
 * `dst` holds, and the rest of `dst` holds scratch. */
LZPT_API lzpt_status lzpt_restore_buffer(const uint8_t* src, size_t src_size, uint8_t* dst, size_t dst_capacity,
                                         size_t* dst_size, const lzpt_restore_options* options,
                                         lzpt_restore_result* result);

/* The most bytes lzpt_pack_buffer writes for `src_size` bytes of input, or 0
 * when that is more than a size_t holds. */
LZPT_API size_t lzpt_pack_buffer_bound(size_t src_size);

/* Packs `src_size` bytes at `src` at `level` into `dst` of `dst_capacity`
 * bytes, and stores the container's size in `*dst_size`. The container is the
 * one the program lzpt writes: header, blocks, table of contents, trailer and
 * footer, byte for byte what lzpt_writer writes of the same input at the same
 * level with its default trailer; it restores to exactly the input. Runs on
 * the caller's thread; memory is what a writer on one thread takes (see
 * lzpt_writer). LZPT_STATUS_DST_TOO_SMALL when the container does not fit
 * (lzpt_pack_buffer_bound(src_size) bytes always suffice); TOO_LARGE when it
 * would pass the format's 32-bit positions (about 4 GiB); NO_MEMORY;
 * BAD_ARGUMENT for a null pointer (but `src` or `dst` with a size of 0). On
 * failure `dst` holds scratch and `*dst_size` is 0. */
LZPT_API lzpt_status lzpt_pack_buffer(const uint8_t* src, size_t src_size, int level, uint8_t* dst, size_t dst_capacity,
                                      size_t* dst_size);

#ifdef __cplusplus
}
#endif

#endif
