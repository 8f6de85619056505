// The one output file a run is writing, removed when the run ends before it
// is complete: on a failure, when memory runs out, and on SIGINT, SIGTERM and
// SIGHUP (CTRL+C and closing the console on Windows), after which the process
// ends with the usual status for the signal. Only the very regular file the
// run created is removed: the path must still name it, without following a
// link (same device and inode).
#ifndef LZPT_CLI_OUTPUT_GUARD_H
#define LZPT_CLI_OUTPUT_GUARD_H

#include <cstdio>

namespace lzpt {

// Installs the handlers and ignores SIGXFSZ, so that a file-size limit is an
// ordinary write error. Call once, first thing.
void guard_install();

// Blocks the guarded signals until guard_resume, so that creating a file and
// arming the guard for it cannot be torn apart.
void guard_hold();
void guard_resume();

// A copy of `path` for guard_arm, made before the file is created (so that
// running out of memory for it creates nothing). Throws std::bad_alloc.
char* guard_copy_path(const char* path);

// Guards `path` (from guard_copy_path, now the guard's), just created by this
// run and open as `file`.
void guard_arm(char* path, std::FILE* file);

// The output is complete: it stays.
void guard_disarm();

// Removes the guarded output (if the path still names it) and disarms. Close
// the file first (Windows removes no open file).
void guard_remove();

}  // namespace lzpt

#endif
