// The block loop of the restore: every block of a container fetched, decoded
// and handed to the output in table order, on one thread or several.
//
// With several threads, the writer (the calling thread) reads the TOC and
// hands blocks, each with a buffer of a ring of a few blocks per thread, to
// the workers of an ordered pool (src/parallel), which fetch, decode and
// check them ahead of it; the writer takes the blocks back in table order,
// writes each run of blocks that are ready in one call of the output's
// in-order write, and decodes blocks itself whenever the next one is not
// ready yet. Only the writer writes, and only in order: a pipe, a terminal,
// a file opened for appending, a file that cannot be cut back, a full disk
// and a file size limit all see the bytes of a restore on one thread.
//
// Into the library's own descriptor output, without salvage, the threads
// relay instead (restore_engine.cpp): each decodes whole runs into buffers
// of its own and writes them itself when the baton reaches them, so that
// the bytes leave from the cache of the core that restored them; the calling
// thread makes every progress call, in order, after the writes.
//
// Whatever the number of threads, the output and the outcome are those of a
// plain sequential restore: a block's outcome counts only when the writer
// reaches it, after every block before it has been written; the first block
// that fails ends the loop, and nothing of it or after it reaches the
// output. Nothing is printed: the outcome is a failure record.
#ifndef LZPT_RESTORE_ENGINE_H
#define LZPT_RESTORE_ENGINE_H

#include "lzpt.h"
#include "reader.h"
#include "thread_limit.h"

namespace lzpt {

// Restores the blocks of `reader` (its header open, its trailer read as the
// restore wants it) into `output` with `threads` threads in all (1 to
// MAX_THREADS, or 0 for one per usable processor: threads_for); 1 starts no thread,
// nor does a container of fewer than two blocks), as lzpt_reader_restore
// says; `options` give salvage and progress. Fills `*result` but its `size`.
// Every thread it starts has ended when it returns.
lzpt_status restore_blocks(lzpt_reader& reader, const lzpt_output& output, unsigned threads,
                           const lzpt_restore_options& options, lzpt_restore_result* result);

// lzpt_output_to_fd_ex with its arguments checked (`fd` not negative,
// `flags` of LZPT_OUTPUT_HOLES only, `output` not null): the output that
// writes to `fd` from its current position, at positions too where the
// descriptor takes them, skipping blocks of zeros with the flag.
lzpt_status output_to_fd(int fd, unsigned flags, lzpt_output* output);

// The caller's output in `*copy`, when it is one: of a published size, with
// `write`, and `write_at` with `resize` or neither.
bool output_of(const lzpt_output* given, lzpt_output* copy);

// Whether any thread may call `output`'s write, one at a time, in order: the
// library's own descriptor outputs, whose writes are the system's.
bool output_any_thread(const lzpt_output& output);

}  // namespace lzpt

#endif
