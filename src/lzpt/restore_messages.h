// What lzpt says about restoring, testing and listing a container, every
// text written once: the held path (restore_file, restore_range,
// list_file) and the pipe path (restore_stream) print the same words for the
// same faults. Each line goes to standard error as "lzpt: 'NAME': ...".
#ifndef LZPT_CLI_RESTORE_MESSAGES_H
#define LZPT_CLI_RESTORE_MESSAGES_H

#include "files.h"
#include "lzpt.h"

#include <cstdint>

namespace lzpt {

// "lzpt: 'NAME': WHAT".
void report(const Input& in, const char* what);

// The input changed or failed while it was read: the system's reason, or
// (`system_error` 0) that the file no longer holds what it held.
void report_read_failure(const Input& in, int system_error);

// No container at `base`: the input is none (`base` 0), or the bytes after
// the last container's end are none.
void report_not_a_container(const Input& in, std::uint64_t base);

// The header's TOC lies past the input's end.
void report_toc_past_end(const Input& in);

// A damaged header whose TOC a salvage found from the footer and trailer.
void report_header_mended(const Input& in);

// Why a trailer in `state` (DAMAGED, FOOTER_DAMAGED, MISSING) keeps a
// restore from being exact: the refusal without --salvage.
const char* trailer_fault(lzpt_trailer_state state);

// How a salvage names a trailer in `state` that it cannot use (DAMAGED,
// MISSING), or null for one whose fault it reports as trailer_fault says
// (FOOTER_DAMAGED: the blocks are still checked).
const char* salvaged_trailer(lzpt_trailer_state state);

// A salvage without a usable trailer (`what`, from salvaged_trailer): the
// blocks restored whole, unchecked.
void report_whole_blocks(const Input& in, const char* what);

// A damaged trailer whose head held: the size and whole checksum held.
void report_size_held(const Input& in);

// The restored bytes differ from the trailer's checksum of the whole.
void report_whole_checksum(const Input& in);

// A container without a trailer: restored as whole blocks, unchecked.
void report_no_trailer(const Input& in);

// The container after the first, from a pipe, that lzpt did not write.
void report_not_streamable(const Input& in, std::uint64_t base);

// What is wrong with a damaged block, after "block #N" (`plural`: after
// "blocks #N to #M"). `too_large`: the block claims 2 GiB or more, which
// the decoder is never given (asked for only where fault_is_malformed).
struct FaultText {
    char text[80];
};
FaultText fault_text(const lzpt_failure& f, bool too_large, bool plural = false);

// Whether fault_text words a failure with `status` as malformed data, the
// one wording that a claim of 2 GiB or more changes.
bool fault_is_malformed(lzpt_status status);

// The refusal of a damaged block without --salvage.
void report_refused_block(const Input& in, const lzpt_failure& f, bool too_large);

// Damaged blocks `first` to `last` (all with fault `fault`, from fault_text
// with `plural` when there are several): bytes `from` to `to` of the output
// `fate` ("zeroed", or with no output "lost").
void report_damaged_blocks(const Input& in, std::uint32_t first, std::uint32_t last, const char* fault,
                           std::uint64_t from, std::uint64_t to, const char* fate);

// Blocks `first` to `last`, whose table entries are damaged, found right
// after the block before, `checked` against their checksums or not.
void report_found_blocks(const Input& in, std::uint32_t first, std::uint32_t last, bool checked);

// A range's offset past the end of the `total` restored bytes.
void report_offset_past_end(const Input& in, std::uint64_t offset, std::uint64_t total);

// The summary line of -v: `bytes` restored from `in` (to `out`, unless
// null) in `seconds`, with the checksums verified or not.
void report_restored(const Input& in, const Output* out, std::uint64_t bytes, bool verified, double seconds);

}  // namespace lzpt

#endif
