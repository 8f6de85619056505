// Writes the sample container examples/hello.lzpt: one block that restores to
// 4,096 lines "Hello LZPT 0000\n" to "Hello LZPT 4095\n" (65,536 bytes).
#include "support/container_builder.h"
#include "support/scratch_files.h"

#include <cstdio>
#include <string>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT\n", argc > 0 ? argv[0] : "make_example");
        return 1;
    }
    lzpt_test::Bytes text;
    for (int line = 0; line < 4096; ++line) {
        char buf[32];  // room for any int, so no compiler sees a truncation
        std::snprintf(buf, sizeof buf, "Hello LZPT %04d\n", line);
        text.insert(text.end(), buf, buf + 16);
    }
    lzpt_test::write_file(argv[1], lzpt_test::container({lzpt_test::stored_block(text)}));
    return 0;
}
