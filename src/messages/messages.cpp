#include "lzpt_messages.h"

#include <cstdio>

namespace lzpt {

void report_toc_failure(lzpt_status status) {
    if (status == LZPT_STATUS_BAD_MAGIC) {
        std::fputs("lzpt_read_toc(): Bad magic!\n", stderr);
    } else if (status == LZPT_STATUS_NO_MEMORY) {
        std::fputs("lzpt_read_toc(): Error allocating TOC!\n", stderr);
    } else {
        std::fputs("lzpt_read_toc(): Error reading TOC!\n", stderr);
    }
}

void report_block_failure(lzpt_status status) {
    if (status == LZPT_STATUS_NO_MEMORY) {
        std::fputs("lzpt_read_block(): allocation error!\n", stderr);
    } else {
        std::fputs("lzpt_read_block(): block read error!\n", stderr);
    }
}

// "error compress method: %02x!\n", made by hand: mingw's <stdio.h> defines
// printf as an inline C++ function, of which every object that calls it
// keeps a copy under the global name printf(const char*, ...).
void report_unknown_method(std::uint8_t method) {
    static constexpr char DIGITS[] = "0123456789abcdef";
    char line[] = "error compress method: xx!\n";
    line[23] = DIGITS[method >> 4];
    line[24] = DIGITS[method & 0x0F];
    std::fputs(line, stdout);
}

void report_decode_failure(lzpt_status status, std::uint8_t method) {
    if (status == LZPT_STATUS_NO_MEMORY) {
        std::fputs("lzpt_decompress_block(): allocation error!\n", stderr);
        return;
    }
    if (status == LZPT_STATUS_UNKNOWN_METHOD) {
        report_unknown_method(method);
    }
    std::fputs("lzpt_decompress_block(): decompress error!\n", stderr);
}

}  // namespace lzpt
