// The sources of lzpt.h: the container's bytes from memory, the caller's
// positional reads or stream, a descriptor or a file, over the engine's
// sources (src/engine).
#include "lzpt.h"
#include "source.h"

namespace lzpt {

namespace {

// The checks every maker of a source makes: somewhere to put the source,
// cleared before anything else, and arguments it can take (`usable`).
bool refused(lzpt_source** source, bool usable) {
    if (source == nullptr) {
        return true;
    }
    *source = nullptr;
    return !usable;
}

lzpt_status made(lzpt_source** source, lzpt_source* s) {
    *source = s;
    return s != nullptr ? LZPT_STATUS_OK : LZPT_STATUS_NO_MEMORY;
}

}  // namespace

}  // namespace lzpt

using namespace lzpt;

lzpt_status lzpt_source_from_memory(const void* data, std::size_t size, lzpt_source** source) {
    if (refused(source, data != nullptr || size == 0)) {
        return LZPT_STATUS_BAD_ARGUMENT;
    }
    return made(source, source_from_memory(data, size));
}

lzpt_status lzpt_source_from_read_at(lzpt_read_at_fn read_at_fn, std::uint64_t size, void* context,
                                     lzpt_source** source) {
    if (refused(source, read_at_fn != nullptr)) {
        return LZPT_STATUS_BAD_ARGUMENT;
    }
    return made(source, source_from_read_at(read_at_fn, size, context));
}

lzpt_status lzpt_source_from_stream(lzpt_read_fn read, void* context, lzpt_source** source) {
    if (refused(source, read != nullptr)) {
        return LZPT_STATUS_BAD_ARGUMENT;
    }
    return made(source, source_from_stream(read, context));
}

lzpt_status lzpt_source_from_fd(int fd, lzpt_source** source) {
    if (refused(source, fd >= 0)) {
        return LZPT_STATUS_BAD_ARGUMENT;
    }
    return made(source, source_from_fd(fd));
}

lzpt_status lzpt_source_open(const char* path, lzpt_source** source) {
    if (refused(source, path != nullptr)) {
        return LZPT_STATUS_BAD_ARGUMENT;
    }
    return source_open(path, source);
}

void lzpt_source_free(lzpt_source* source) { source_free(source); }

lzpt_status lzpt_source_holds(lzpt_source* source, std::uint64_t offset, int* holds) {
    if (source == nullptr || holds == nullptr) {
        return LZPT_STATUS_BAD_ARGUMENT;
    }
    return source_holds(*source, offset, holds);
}
