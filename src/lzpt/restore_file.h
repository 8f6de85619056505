// Restoring and testing whole containers, through the library's reader and
// restore: the blocks decoded on every thread, by the engine unlzpt uses,
// and written through the library's descriptor output.
#ifndef LZPT_CLI_RESTORE_FILE_H
#define LZPT_CLI_RESTORE_FILE_H

#include "files.h"
#include "lzpt.h"
#include "restore_context.h"

#include <cstdint>

namespace lzpt {

struct Container;
struct InputSource;
struct Progress;

// Restores the container `in` to `out`, or with no `out` (-t) only decodes
// and checks it. Reports its own failures; a failed output is removed. With
// `ctx.salvage`, damage that leaves the rest readable is reported, the
// output finished and kept, and `ctx.damaged` set. Containers joined one
// after the other restore one after the other.
bool restore_file(RestoreContext& ctx, Input& in, Output* out);

// Restores the container `c` of `s` to `output` (`out` its file, null for
// -t), after `written` bytes of the containers before it, on the library's
// restore, `written` then counting its bytes too; of what it restores to,
// only `length` bytes from byte `offset` (UINT64_MAX: to the end). Reports
// its own failures, and with `ctx.salvage` names each run of damaged blocks
// with its bytes in the output and sets `damaged`.
bool restore_container(const RestoreContext& ctx, InputSource& s, const Container& c, const lzpt_output& output,
                       const Output* out, Progress& progress, std::uint64_t& written, bool& damaged,
                       std::uint64_t offset = 0, std::uint64_t length = UINT64_MAX);

}  // namespace lzpt
#endif
