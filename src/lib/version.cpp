// The library's version and the words for its results.
#include "lzpt.h"

// The macro is expanded when the library is built, so the call gives the version of the library in
// use. A caller can compare it with LZPT_VERSION_NUMBER from its own header to notice a mismatch.
unsigned lzpt_version_number(void) { return LZPT_VERSION_NUMBER; }

const char* lzpt_version_string(void) { return LZPT_VERSION_STRING; }

// Each result is a string literal: it lives as long as the library, needs no freeing and must not
// be written to.
const char* lzpt_status_string(lzpt_status status) {
    switch (status) {
        case LZPT_STATUS_OK:
            return "success";
        case LZPT_STATUS_BAD_ARGUMENT:
            return "bad argument";
        case LZPT_STATUS_BAD_MAGIC:
            return "not an LZPT container";
        case LZPT_STATUS_BAD_TOC:
            return "header or table of contents cut short";
        case LZPT_STATUS_BAD_BLOCK:
            return "block past the end of the container";
        case LZPT_STATUS_BAD_DATA:
            return "malformed block";
        case LZPT_STATUS_UNKNOWN_METHOD:
            return "unknown chunk method";
        case LZPT_STATUS_SHORT_BLOCK:
            return "block data ends early";
        case LZPT_STATUS_NO_MEMORY:
            return "out of memory";
        case LZPT_STATUS_READ_ERROR:
            return "cannot read the container";
        case LZPT_STATUS_WRITE_ERROR:
            return "the sink refused the data";
        case LZPT_STATUS_DST_TOO_SMALL:
            return "destination too small";
        case LZPT_STATUS_TOO_LARGE:
            return "container too large for 32-bit positions";
        case LZPT_STATUS_BAD_TRAILER:
            return "damaged trailer";
        case LZPT_STATUS_CHECKSUM:
            return "checksum mismatch";
        case LZPT_STATUS_OUT_OF_RANGE:
            return "offset past the end of the data";
        case LZPT_STATUS_TEMP_ERROR:
            return "cannot write a temporary file";
        case LZPT_STATUS_NOT_STREAMABLE:
            return "not written by lzpt: cannot be restored as it arrives";
    }
    // The switch has no default label, so a value that matches no case ends up here. The result is
    // therefore never null and can go straight into a "%s".
    return "unknown status";
}
