// Listing containers (-l): a row per container, a block table with -v, and
// the totals of a run.
#ifndef LZPT_CLI_LIST_FILE_H
#define LZPT_CLI_LIST_FILE_H

#include "files.h"
#include "restore_context.h"

namespace lzpt {

// Prints what the container `in` holds on standard output.
bool list_file(RestoreContext& ctx, Input& in);

// Prints the totals of what list_file listed (with `ctx.robot`, after any
// number of files).
bool list_totals(const RestoreContext& ctx);

}  // namespace lzpt

#endif
