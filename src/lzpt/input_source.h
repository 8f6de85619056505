// lzpt's input as the library reads it: a regular file positionally through
// its descriptor, anything else as a stream through read_input (which says
// itself why a read failed), and what follows a container's end.
#ifndef LZPT_CLI_INPUT_SOURCE_H
#define LZPT_CLI_INPUT_SOURCE_H

#include "files.h"
#include "lzpt.h"

#include <cstdint>
#include <memory>

namespace lzpt {

struct SourceFree {
    void operator()(lzpt_source* s) const { lzpt_source_free(s); }
};
using SourcePtr = std::unique_ptr<lzpt_source, SourceFree>;

struct ReaderClose {
    void operator()(lzpt_reader* r) const { lzpt_reader_close(r); }
};
using ReaderPtr = std::unique_ptr<lzpt_reader, ReaderClose>;

struct InputSource {
    Input* in = nullptr;
    SourcePtr source;
    bool reported = false;  // read_input has said why a read failed
};

// Makes the source of `in`; out of memory throws std::bad_alloc.
void open_source(InputSource& s, Input& in);

// Says why the input could not be read, unless read_input already has.
void report_read(InputSource& s, int system_error);

// Whether the input holds anything from `at` on; false on a read error
// (reported).
bool input_holds(InputSource& s, std::uint64_t at, bool& more);

// LZPT_STATUS_NO_MEMORY throws std::bad_alloc, as lzpt's own allocations do.
void check_memory(lzpt_status status);

}  // namespace lzpt

#endif
