// Packing one input into one output, blocks on every worker thread.
#ifndef LZPT_CLI_PACK_FILE_H
#define LZPT_CLI_PACK_FILE_H

#include "files.h"
#include "lzpt_pack.h"

#include <memory>
#include <vector>

// What a run allocates once for every file it packs: a packer per worker.
struct PackContext {
    int level = LZPT_LEVEL_DEFAULT;
    int threads = 1;
    bool progress = false;
    bool verbose = false;
    std::vector<PackerPtr> packers;
};

// Allocates the packers; throws std::bad_alloc when there is no memory.
void pack_context_init(PackContext& ctx, int level, int threads);

// Packs `in` into `out` (both open). Reports its own failures; on failure the
// output is abandoned (removed if created); on success it is finished.
bool pack_file(PackContext& ctx, Input& in, Output& out);

#endif
