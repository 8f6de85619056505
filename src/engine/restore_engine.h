// The block loop of the restore: every block of a container fetched, decoded
// and written to the output in table order, on one thread or several.
//
// With several threads, workers fetch and decode blocks ahead of the writer
// (the calling thread), each into a buffer of a ring of a few blocks per
// thread; the writer takes the blocks in table order and decodes blocks
// itself whenever the next one is not ready yet. Into a regular file, each
// thread writes the blocks it decodes at their final positions; into
// anything else (a pipe, a device) the writer writes them in order.
//
// Whatever the number of threads, the output and every message are the ones
// of a plain sequential restore: a block's outcome shows only when the writer
// reaches it, after every block before it has been written; the first block
// that fails prints its messages and ends the loop. Blocks after it that
// threads wrote meanwhile are cut off the file again; after a failed
// positional write, the restore goes on sequentially from that block, so a
// full disk fails where it fails a sequential restore.
#ifndef LZPT_RESTORE_ENGINE_H
#define LZPT_RESTORE_ENGINE_H

#include "container_source.h"

#include <cstdint>
#include <cstdio>

// Most threads a restore uses, the writer included.
inline constexpr unsigned MAX_RESTORE_THREADS = 64;

enum class RestoreEnd {
    done,         // every block written
    failed,       // a block failed or its write did; its messages are printed
    short_block,  // a block ran out of data: "ERROR!" is printed, the blocks before it are written
};

// Restores the blocks of `source` (open_container succeeded) into `output`,
// an unbuffered stream, with `threads` threads in all (1 to
// MAX_RESTORE_THREADS; 1 starts no thread, nor does a container of fewer
// than two blocks). Every thread it starts has ended when it returns.
RestoreEnd restore_blocks(ContainerSource& source, std::FILE* output, unsigned threads);

#endif
