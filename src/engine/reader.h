// A container opened on a source: its header, and what lies after its table
// of contents (the trailer lzpt writes and the footer that ends the
// container). Positions count from the container's first byte, `base` in the
// source. Once open, a reader is only read: any number of threads may use it.
#ifndef LZPT_ENGINE_READER_H
#define LZPT_ENGINE_READER_H

#include "lzpt.h"
#include "lzpt_owned.h"
#include "source.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

namespace lzpt {

// TOC entries a restore holds in memory at a time (32 KiB).
inline constexpr std::uint32_t TOC_WINDOW_ENTRIES = 4096;

// Range reads' scratch (range_read.cpp: a block's compressed and restored
// bytes), kept between calls: a read takes a kept one, or allocates one when
// none is free, and gives it back, or frees it when every place is taken. A
// read then allocates nothing unless more reads than READ_SCRATCH_KEPT run
// at once, and the memory kept is bounded whatever the calls.
struct ReadScratch;
inline constexpr std::size_t READ_SCRATCH_KEPT = 8;
struct ReadScratchPool {
    std::atomic<ReadScratch*> kept[READ_SCRATCH_KEPT] = {};
    ReadScratchPool() = default;
    ReadScratchPool(const ReadScratchPool&) = delete;
    ReadScratchPool& operator=(const ReadScratchPool&) = delete;
    ~ReadScratchPool();
};

}  // namespace lzpt

struct lzpt_reader {
    lzpt_source* source = nullptr;
    std::uint64_t base = 0;
    // Bytes from `base` the container takes: blocks and TOC must lie within.
    // Without a trailer, what the source holds from `base` on.
    std::uint64_t size = 0;
    lzpt_header header{};
    lzpt_trailer_state trailer = LZPT_TRAILER_NONE;
    std::uint64_t trailer_at = 0;         // toc_offset + toc_size
    std::uint64_t original_size = 0;      // with an intact trailer
    std::uint64_t original_checksum = 0;  // with an intact trailer
    // Another writer's container in a seekable source: `size` is the rest of
    // the source until reader_find_end reads the TOC for its farthest byte.
    bool reach_pending = false;
    // A window of min(block_count, TOC_WINDOW_ENTRIES) entries, allocated
    // with the header, so that a restore that could not have it fails before
    // anything is written; lent to one restore at a time (others allocate
    // their own).
    lzpt::FreeBuffer toc_window;
    std::atomic<bool> toc_window_lent{false};
    // `size` is where the container ends: named by its footer or trailer, or
    // the farthest byte its TOC names; else the rest of what the source holds.
    bool end_known = false;
    lzpt::ReadScratchPool read_scratch;
    // A salvage's open (LZPT_TRAILER_SALVAGE with `salvage` set): a damaged
    // header mended from the footer and trailer. What it mended, in
    // LZPT_REPAIRED_ bits.
    bool mend = false;
    unsigned repairs = 0;
    // A damaged trailer whose head still holds together: its original size
    // and whole checksum, unconfirmed (`claimed`), and its block checksums,
    // each of which vouches for a block whose bytes match it.
    bool claimed = false;
    std::uint64_t claimed_size = 0;
    std::uint64_t claimed_checksum = 0;
};

namespace lzpt {

// Whether the trailer's sizes and checksums are used: an intact trailer,
// whatever its footer.
inline bool reader_checked(const lzpt_reader& reader) {
    return reader.trailer == LZPT_TRAILER_OK || reader.trailer == LZPT_TRAILER_FOOTER_DAMAGED;
}

// The restored data's size: the original size with an intact trailer, else
// every block whole.
inline std::uint64_t reader_restored_size(const lzpt_reader& reader) {
    return reader_checked(reader) ? reader.original_size : std::uint64_t{reader.header.block_count} * LZPT_BLOCK_SIZE;
}

// Whether the trailer's block checksums can be read: intact, or in a damaged
// trailer whose head holds together.
inline bool reader_has_sums(const lzpt_reader& reader) { return reader_checked(reader) || reader.claimed; }

// The defaults of a restore's options (lzpt_restore_options_init).
void restore_options_init(lzpt_restore_options& options);

// The caller's options over the defaults, in `*options`: a caller compiled
// against an older lzpt.h gives fewer fields, which keep their defaults.
// `given` may be null (the defaults). False when its `size` is no version's
// size of the struct (`*options` then holds the defaults).
bool restore_options_of(const lzpt_restore_options* given, lzpt_restore_options* options);

// lzpt_reader_open with the options taken (restore_options_of) and a
// source: the container at `options.offset` opened as `options.trailer`
// says (LZPT_STATUS_BAD_ARGUMENT, place LZPT_AT_NOTHING, for a value it does
// not know), into `*reader`, which is untouched on failure; `*failure`, when
// not null, says why (and is untouched on success).
lzpt_status reader_open(lzpt_source* source, const lzpt_restore_options& options, lzpt_reader** reader,
                        lzpt_failure* failure);

// What lzpt_reader_info_get tells of an open reader: every field of `*info`
// set.
void reader_info(const lzpt_reader& reader, lzpt_reader_info* info);

// Block `index` (below the block count) as its TOC entry names it, in
// `*info`, cleared first: LZPT_STATUS_READ_ERROR when the entry, or the
// method byte of a block within the container, cannot be read.
lzpt_status reader_block_info(const lzpt_reader& reader, std::uint32_t index, lzpt_block_info* info);

// What a salvage's open mended, in LZPT_REPAIRED_ bits.
inline unsigned reader_repairs(const lzpt_reader& reader) { return reader.repairs; }

// Releases a reader (not its source); null is nothing. Declared again in
// lzpt_owned.h, for ReaderPtr.
void reader_close(lzpt_reader* reader);

// lzpt_reader_read with its arguments checked (`buffer` null only with
// `size` 0): up to `size` restored bytes from `offset`, `*read` the count
// given (those before a failing block on failure). LZPT_STATUS_OUT_OF_RANGE
// for an offset past the restored data. `*failure`, when not null, is as the
// caller cleared it on success and says why on failure. Safe from any
// thread.
lzpt_status reader_read(lzpt_reader& reader, std::uint64_t offset, std::uint8_t* buffer, std::size_t size,
                        std::size_t* read, lzpt_failure* failure);

// Opens the header of the container at `offset` of `source` into `reader`,
// and checks it as lzpt_parse_header does against what the source holds; a
// stream is read whole first (its magic checked before anything more is
// read). Allocates the TOC window. Nothing after the TOC is read. On failure
// `*failure` says why (place LZPT_AT_HEADER): BAD_MAGIC, BAD_TOC, READ_ERROR,
// NO_MEMORY.
lzpt_status reader_open_header(lzpt_source* source, std::uint64_t offset, lzpt_reader* reader, lzpt_failure* failure);

// A salvage's open of a container whose header failed (no magic, or a TOC
// place that cannot be): the TOC where the footer that names the container
// and the trailer it names put it, the trailer whole and its own checksum
// holding. False when there is no such footer and trailer (the header's
// failure stands); then `reader` is as reader_open_header left it.
// LZPT_STATUS_READ_ERROR or NO_MEMORY in `*status` when the search failed.
bool reader_open_from_footer(lzpt_source* source, std::uint64_t offset, lzpt_reader* reader, lzpt_status* status,
                             lzpt_failure* failure);

// Reads the trailer and footer of a reader whose header is open, as
// `use` says: sets `trailer`, `size`, `original_size` and
// `original_checksum`. LZPT_STATUS_BAD_TRAILER (place LZPT_AT_TRAILER) when
// `use` is LZPT_TRAILER_CHECK and the trailer or footer is damaged or
// missing from a container lzpt marked as its own; `trailer` then says
// which (LZPT_TRAILER_DAMAGED, _FOOTER_DAMAGED or _MISSING), for a front end
// to word. The trailer's magic is read before anything else after the TOC,
// its block checksums in bounded windows.
//
// Where the container ends (`size`): after its footer; after the trailer of
// a container written before footers existed; where the footer says when
// only the trailer is damaged; else, when the end is unknown, the rest of
// the source. Another writer's container ends at the farthest byte its
// header and TOC name: found at once in a stream (which is then held that
// far), and in a seekable source only by reader_find_end, so that a TOC the
// header claims is not read for nothing. A stream is held up to the
// container's end (as far as its TOC reaches when that end is unknown), so
// that every read of the reader afterwards is a positional one.
lzpt_status reader_open_trailer(lzpt_reader* reader, lzpt_trailer_use use, lzpt_failure* failure);

// Sets `size` of a reader with `reach_pending` to the farthest byte its
// header and TOC name (never past what the source holds): where the next of
// joined containers starts. Reads the whole TOC, a bounded window at a time.
// Does nothing for other readers. LZPT_STATUS_READ_ERROR (place
// LZPT_AT_TOC) or LZPT_STATUS_NO_MEMORY (LZPT_AT_HEADER) on failure.
lzpt_status reader_find_end(lzpt_reader* reader, lzpt_failure* failure);

// The trailer's checksum of block `index` (trailer LZPT_TRAILER_OK or
// LZPT_TRAILER_FOOTER_DAMAGED), read with a positional read. Safe from any
// thread.
lzpt_status reader_block_checksum(const lzpt_reader& reader, std::uint32_t index, std::uint64_t* sum);

// Restores block `index` into `plain` (LZPT_BLOCK_SIZE bytes), checked
// against the trailer's block checksum when the reader has one. `packed` is
// a caller's scratch of BLOCK_INPUT_CAPACITY bytes (block_job.h) for the
// compressed bytes; a larger claim is decoded from bounded pieces. On
// failure `*failure` says why (place LZPT_AT_TOC, LZPT_AT_BLOCK or
// LZPT_AT_TRAILER for an unreadable checksum) and `plain` holds scratch.
// Safe from any thread.
lzpt_status reader_restore_block(const lzpt_reader& reader, std::uint32_t index, std::uint8_t* plain,
                                 std::uint8_t* packed, lzpt_failure* failure);

}  // namespace lzpt

#endif
