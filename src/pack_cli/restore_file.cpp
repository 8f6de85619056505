#include "restore_file.h"

#include <cstdio>

bool restore_file(RestoreContext& /*ctx*/, Input& in, Output* out) {
    std::fprintf(stderr, "lzpt: '%s': restoring is not built yet\n", in.name.c_str());
    if (out != nullptr) {
        abandon_output(*out);
    }
    return false;
}

bool list_file(RestoreContext& /*ctx*/, Input& in) {
    std::fprintf(stderr, "lzpt: '%s': listing is not built yet\n", in.name.c_str());
    return false;
}
