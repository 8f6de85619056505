/*
 * Words and prints what the restoring paths tell the user on standard error. A block's fault is
 * built in two steps: fault_text gives the words that follow "block #N", and report_refused_block
 * or report_damaged_blocks sets them into a full line. A trailer's fault is a fixed string from
 * trailer_fault or salvaged_trailer, which the caller prints. Nothing here decides whether a
 * restore fails or its output is kept; that stays with the callers.
 */
#include "restore_messages.h"

#include <cerrno>
#include <cstdio>
#include <string>

namespace lzpt {

namespace {

const char* const DAMAGED_TRAILER =
    "damaged trailer: nothing restored (--salvage restores the whole blocks, unchecked; -l lists them)";
const char* const DAMAGED_FOOTER = "damaged container: its footer is missing or damaged (cut short?)";
// Returned by both trailer_fault and salvaged_trailer, so a refusal and a salvage use the same
// words.
const char* const MISSING_TRAILER =
    "damaged container: no trailer after the table of contents (cut short, or a damaged header)";

// For %llu: std::uint64_t is unsigned long on some platforms, and a variadic call does not convert
// it.
unsigned long long wide(std::uint64_t n) { return static_cast<unsigned long long>(n); }

}  // namespace

void report(const Input& in, const char* what) { std::fprintf(stderr, "lzpt: '%s': %s\n", in.name.c_str(), what); }

void report_read_failure(const Input& in, int system_error) {
    // No system call failed here, so errno is cleared rather than left with an unrelated reason.
    if (system_error == 0) {
        errno = 0;
        std::fprintf(stderr, "lzpt: cannot read '%s': the file changed while being read\n", in.name.c_str());
        return;
    }
    // The code was saved when the read failed and errno may have changed since; report_errno is
    // passed no code, so it is put back first.
    errno = system_error;
    report_errno("read", in.name);
}

void report_not_a_container(const Input& in, std::uint64_t base) {
    if (base == 0) {
        std::fprintf(stderr, "lzpt: '%s' is not an LZPT container\n", in.name.c_str());
    } else {
        std::fprintf(stderr, "lzpt: '%s': the bytes after the container's end (from byte %llu) are not a container\n",
                     in.name.c_str(), wide(base));
    }
}

void report_toc_past_end(const Input& in) { report(in, "damaged container: the table of contents lies past the end"); }

void report_header_mended(const Input& in) {
    report(in, "damaged header: its table of contents found from the footer and trailer");
}

// States other than the two named get the damaged trailer's text, a sound one too, so call it only
// for a trailer known to be at fault. The strings are static, and callers may keep the pointer.
const char* trailer_fault(lzpt_trailer_state state) {
    switch (state) {
        case LZPT_TRAILER_FOOTER_DAMAGED:
            return DAMAGED_FOOTER;
        case LZPT_TRAILER_MISSING:
            return MISSING_TRAILER;
        default:
            return DAMAGED_TRAILER;
    }
}

// A damaged trailer gets a short text here, as DAMAGED_TRAILER says that nothing was restored,
// which is untrue of a salvage. Callers must check for null before printing the result.
const char* salvaged_trailer(lzpt_trailer_state state) {
    switch (state) {
        case LZPT_TRAILER_DAMAGED:
            return "damaged trailer";
        case LZPT_TRAILER_MISSING:
            return MISSING_TRAILER;
        default:
            return nullptr;
    }
}

// `what` must not be null, as it goes straight to %s; the callers test `whole_blocks` first.
void report_whole_blocks(const Input& in, const char* what) {
    std::fprintf(stderr, "lzpt: '%s': %s: sizes and checksums unknown, restored as whole blocks of 65,536 bytes\n",
                 in.name.c_str(), what);
}

void report_size_held(const Input& in) {
    report(in, "damaged trailer: its original size and whole checksum still hold: restored exactly");
}

void report_whole_checksum(const Input& in) { report(in, "the restored file does not match its checksum"); }

void report_no_trailer(const Input& in) {
    std::fprintf(stderr, "lzpt: '%s' has no trailer: restored as whole blocks of 65,536 bytes, unchecked\n",
                 in.name.c_str());
}

void report_not_streamable(const Input& in, std::uint64_t base) {
    std::fprintf(stderr,
                 "lzpt: '%s': the container from byte %llu has no trailer mark and cannot follow another "
                 "from a pipe: restore the input from a file\n",
                 in.name.c_str(), wide(base));
}

// The statuses listed must stay those that have a case of their own in fault_text: a status added
// to one switch belongs in the other too, or the question of a too large claim is asked, or left
// out, wrongly.
bool fault_is_malformed(lzpt_status status) {
    switch (status) {
        case LZPT_STATUS_BAD_BLOCK:
        case LZPT_STATUS_READ_ERROR:
        case LZPT_STATUS_SHORT_BLOCK:
        case LZPT_STATUS_UNKNOWN_METHOD:
        case LZPT_STATUS_CHECKSUM:
        case LZPT_STATUS_BAD_TOC:
            return false;
        default:
            return true;
    }
}

// Returned by value, so the text lives as long as the caller's object, or, for a temporary, to the
// end of the full expression that uses it. The first two cases return a complete phrase; the
// others choose the reason put in brackets at the end.
FaultText fault_text(const lzpt_failure& f, bool too_large, bool plural) {
    FaultText t{};
    const char* what = "malformed data";
    switch (f.status) {
        case LZPT_STATUS_BAD_BLOCK:
            std::snprintf(t.text, sizeof t.text, "%s past the end of the file", plural ? "lie" : "lies");
            return t;
        case LZPT_STATUS_READ_ERROR:
            std::snprintf(t.text, sizeof t.text, "cannot be read");
            return t;
        case LZPT_STATUS_SHORT_BLOCK:
            what = plural ? "their data ends before 65,536 bytes" : "its data ends before 65,536 bytes";
            break;
        case LZPT_STATUS_UNKNOWN_METHOD:
            what = "unknown chunk method";
            break;
        case LZPT_STATUS_CHECKSUM:
            what = "checksum mismatch";
            break;
        case LZPT_STATUS_BAD_TOC:
            // Found by the pipe path only: where the block lay, its entry says otherwise.
            what = plural ? "their entries in the table of contents name another place"
                          : "its entry in the table of contents names another place";
            break;
        default:
            // Changes only the default wording; with a status named above, `too_large` has no
            // effect.
            if (too_large) {
                what = "it claims 2 GiB or more";
            }
            break;
    }
    // A checksum mismatch gives "is damaged (checksum mismatch)", or "are damaged (...)" for
    // several blocks. The longest text, the plural one on table entries, has 71 characters and
    // fits the 80 of FaultText; a longer one would be cut, not overflow.
    std::snprintf(t.text, sizeof t.text, "%s damaged (%s)", plural ? "are" : "is", what);
    return t;
}

// Names one block, so the fault keeps its singular form.
void report_refused_block(const Input& in, const lzpt_failure& f, bool too_large) {
    std::fprintf(stderr, "lzpt: '%s': block #%lu %s; --salvage zeroes it and restores the rest\n", in.name.c_str(),
                 static_cast<unsigned long>(f.block), fault_text(f, too_large).text);
}

// `fault` must have been worded with `plural` exactly when `first` and `last` differ, or noun and
// verb disagree. Both byte positions are inclusive: a full first block is bytes 0 to 65,535.
void report_damaged_blocks(const Input& in, std::uint32_t first, std::uint32_t last, const char* fault,
                           std::uint64_t from, std::uint64_t to, const char* fate) {
    if (first == last) {
        std::fprintf(stderr, "lzpt: '%s': block #%lu %s: bytes %llu to %llu %s\n", in.name.c_str(),
                     static_cast<unsigned long>(first), fault, wide(from), wide(to), fate);
    } else {
        std::fprintf(stderr, "lzpt: '%s': blocks #%lu to #%lu %s: bytes %llu to %llu %s\n", in.name.c_str(),
                     static_cast<unsigned long>(first), static_cast<unsigned long>(last), fault, wide(from), wide(to),
                     fate);
    }
}

// One `checked` covers all the blocks named, so the caller has to split a run where it changes.
void report_found_blocks(const Input& in, std::uint32_t first, std::uint32_t last, bool checked) {
    if (first == last) {
        std::fprintf(stderr,
                     "lzpt: '%s': block #%lu: its table entry is damaged; found right after the block before, %s\n",
                     in.name.c_str(), static_cast<unsigned long>(first),
                     checked ? "its checksum verified" : "unchecked");
    } else {
        std::fprintf(stderr,
                     "lzpt: '%s': blocks #%lu to #%lu: their table entries are damaged; found back to back, %s\n",
                     in.name.c_str(), static_cast<unsigned long>(first), static_cast<unsigned long>(last),
                     checked ? "their checksums verified" : "unchecked");
    }
}

void report_offset_past_end(const Input& in, std::uint64_t offset, std::uint64_t total) {
    std::fprintf(stderr, "lzpt: '%s': offset %llu lies past the end of the restored data (%llu bytes)\n",
                 in.name.c_str(), wide(offset), wide(total));
}

// The quoted path is a temporary string that lasts until fprintf returns; its pointer must not be
// stored in a variable beforehand. A megabyte is 1,000,000 bytes here, so 5,000,000 bytes in 2
// seconds print as 2.5 MB/s, and a time of 0 prints 0.0 instead of dividing.
void report_restored(const Input& in, const Output* out, std::uint64_t bytes, bool verified, double seconds) {
    std::fprintf(stderr, "lzpt: '%s'%s%s: %llu bytes%s, %.2f s, %.1f MB/s\n", in.name.c_str(),
                 out != nullptr ? " -> '" : "", out != nullptr ? (out->path + "'").c_str() : "", wide(bytes),
                 verified ? ", checksums verified" : "", seconds,
                 seconds > 0 ? static_cast<double>(bytes) / seconds / 1e6 : 0.0);
}

}  // namespace lzpt
