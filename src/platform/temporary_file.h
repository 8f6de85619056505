// Anonymous temporary files, for the bytes of a stream that must be read
// again, or written before the place they go to is known.
#ifndef LZPT_TEMPORARY_FILE_H
#define LZPT_TEMPORARY_FILE_H

#include <cstdio>

// An anonymous temporary file, open for reading and writing: gone from the
// directory as soon as it exists (in $TMPDIR, else /tmp). Null on failure, with
// errno set.
std::FILE* lzpt_temporary_file();

#endif
