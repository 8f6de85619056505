// Packing one input into one output through the library's streaming writer.
#ifndef LZPT_CLI_PACK_FILE_H
#define LZPT_CLI_PACK_FILE_H

#include "files.h"
#include "lzpt.h"

namespace lzpt {

// How every file of a run is packed.
struct PackContext {
    int level = LZPT_LEVEL_DEFAULT;
    int threads = 1;
    bool progress = false;
    bool verbose = false;
};

void pack_context_init(PackContext& ctx, int level, int threads);

// Packs `in` into `out` (both open). Reports its own failures; on failure the
// output is abandoned (removed if created); on success it is finished.
// Running out of memory throws std::bad_alloc.
bool pack_file(PackContext& ctx, Input& in, Output& out);

}  // namespace lzpt

#endif
