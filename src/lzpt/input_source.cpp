/*
 * Connects an opened Input to the library and turns failures into lzpt's own: out of memory
 * becomes an exception, a read error one printed line. open_source comes first, as it stores the
 * Input that the read callback and report_read use. The callback is given the address of the
 * InputSource, which must stay in place while its source is in use.
 */
#include "input_source.h"

#include "positional_io.h"
#include "restore_messages.h"

#include <cerrno>
#include <new>

namespace lzpt {

namespace {

std::int64_t read_stream(void* context, std::uint8_t* buffer, std::size_t size) {
    auto* s = static_cast<InputSource*>(context);
    std::size_t got = 0;
    if (!read_input(*s->in, buffer, size, got)) {
        s->reported = true;
        return -1;
    }
    return static_cast<std::int64_t>(got);
}

}  // namespace

void check_memory(lzpt_status status) {
    if (status == LZPT_STATUS_NO_MEMORY) {
        throw std::bad_alloc();
    }
}

void open_source(InputSource& s, Input& in) {
    s.in = &in;
    lzpt_source* made = nullptr;
    const int fd = in.regular ? stream_fd(in.stream) : -1;
    const lzpt_status status = fd >= 0 ? lzpt_source_from_fd(fd, &made)
                                       : lzpt_source_from_stream(read_stream, &s, &made);
    check_memory(status);
    // Any other failure that leaves no source counts as out of memory too.
    if (made == nullptr) {
        throw std::bad_alloc();
    }
    s.source.reset(made);
}

void report_read(InputSource& s, int system_error) {
    if (s.reported) {
        // Cleared once used, so that a later failure still gets its line.
        s.reported = false;
        return;
    }
    report_read_failure(*s.in, system_error);
}

bool input_holds(InputSource& s, std::uint64_t at, bool& more) {
    int holds = 0;
    const lzpt_status status = lzpt_source_holds(s.source.get(), at, &holds);
    check_memory(status);
    if (status != LZPT_STATUS_OK) {
        report_read(s, errno);
        return false;
    }
    more = holds != 0;
    return true;
}

}  // namespace lzpt
