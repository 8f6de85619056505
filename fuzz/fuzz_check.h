// What the fuzz targets share: a check that ends the run on a broken promise,
// so libFuzzer (or the corpus replay) reports it as a crash with this line.
#ifndef LZPT_FUZZ_CHECK_H
#define LZPT_FUZZ_CHECK_H

#include <cstdio>
#include <cstdlib>

#define FUZZ_CHECK(condition)                                                                  \
    do {                                                                                       \
        if (!(condition)) {                                                                    \
            std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition); \
            std::abort();                                                                      \
        }                                                                                      \
    } while (false)

#endif
