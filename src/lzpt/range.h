// lzpt -d --offset/--length: one byte range of a container's restored data,
// read through the library's reader, which decodes only the blocks the range
// lies in.
#ifndef LZPT_CLI_RANGE_H
#define LZPT_CLI_RANGE_H

#include "files.h"
#include "restore_file.h"

#include <cstdint>

// Restores `length` bytes (fewer where the data ends) from byte `offset` of
// what the container `in` restores to (of joined containers, the first) to
// `out`. Reports its own failures; a failed output is removed. With
// `ctx.salvage` a damaged block's bytes are zeros, named, the output kept,
// and `ctx.damaged` set.
bool restore_range(RestoreContext& ctx, Input& in, Output& out, std::uint64_t offset, std::uint64_t length);

#endif
