// Anonymous temporary files, for the bytes of a stream that must be read
// again, or written before the place they go to is known.
#ifndef LZPT_TEMPORARY_FILE_H
#define LZPT_TEMPORARY_FILE_H

#include <cstdio>

namespace lzpt {

// An anonymous temporary file, open for reading and writing, in the user's
// temporary directory ($TMPDIR, else /tmp; on Windows, GetTempPathW's): gone
// from it as soon as it exists (on Windows, when it is closed). Null on
// failure, with errno set.
std::FILE* open_temporary_file();

}  // namespace lzpt

#endif
