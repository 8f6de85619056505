// Restoring and testing whole containers, through the library's reader and
// restore: the blocks decoded on every thread, by the engine unlzpt uses,
// and written through the library's descriptor output.
#ifndef LZPT_CLI_RESTORE_FILE_H
#define LZPT_CLI_RESTORE_FILE_H

#include "files.h"
#include "restore_context.h"

namespace lzpt {

// Restores the container `in` to `out`, or with no `out` (-t) only decodes
// and checks it. Reports its own failures; a failed output is removed. With
// `ctx.salvage`, damage that leaves the rest readable is reported, the
// output finished and kept, and `ctx.damaged` set. Containers joined one
// after the other restore one after the other.
bool restore_file(RestoreContext& ctx, Input& in, Output* out);

}  // namespace lzpt
#endif
