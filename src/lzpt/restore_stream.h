// Restoring a container lzpt wrote as it arrives from a pipe, through the
// library's push decoder: each block written as soon as it has arrived and
// decoded, in bounded memory, without holding the input.
#ifndef LZPT_CLI_RESTORE_STREAM_H
#define LZPT_CLI_RESTORE_STREAM_H

#include "files.h"
#include "restore_context.h"

namespace lzpt {

// Restores `in` to `out` (-t: no `out`) as restore_file does when `in` is
// not a regular file, no salvage is asked for, and the container is marked
// as lzpt's: `streamed` is then true, and the result is restore_file's.
// Otherwise `streamed` is false and the bytes read to tell are left in
// `in.ahead` for restore_file's own path. A mismatch found after output was
// written fails as any other fault: status 1, the block named, a file
// output removed; what went to a pipe stays there.
bool restore_stream(RestoreContext& ctx, Input& in, Output* out, bool& streamed);

}  // namespace lzpt

#endif
