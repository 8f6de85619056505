// Restoring a byte range of what a container restores to (-d --offset,
// --length), decoding only the blocks the range lies in.
#ifndef LZPT_CLI_RESTORE_RANGE_H
#define LZPT_CLI_RESTORE_RANGE_H

#include "files.h"
#include "restore_context.h"

#include <cstdint>

namespace lzpt {

// Restores `length` bytes (fewer where the data ends) from byte `offset` of
// what the container `in` restores to (of joined containers, the first) to
// `out`, decoding only the blocks the range lies in. Reports its own
// failures; a failed output is removed. With `ctx.salvage` a damaged block's
// bytes are zeros, named, the output kept, and `ctx.damaged` set.
bool restore_range(RestoreContext& ctx, Input& in, Output& out, std::uint64_t offset, std::uint64_t length);

}  // namespace lzpt

#endif
