// Restoring whole containers, from a file or from memory, block by block into
// the caller's sink: the restore engine on one thread, the trailer not looked
// at (whole blocks), every block handed over in order.
#include "lzpt.h"
#include "lzpt_owned.h"

#include <memory>

namespace lzpt {

namespace {

struct Sink {
    lzpt_sink sink;
    void* user;
};

// The engine writes runs of whole blocks; the sink takes them a block at a
// time, and a refusal stops before the next.
int to_sink(void* context, const std::uint8_t* data, std::size_t size) {
    const auto* s = static_cast<const Sink*>(context);
    for (std::size_t done = 0; done < size; done += LZPT_BLOCK_SIZE) {
        if (s->sink(s->user, data + done, LZPT_BLOCK_SIZE) != 0) {
            return -1;
        }
    }
    return 0;
}

lzpt_status restore(lzpt_source* source, lzpt_sink sink, void* user) {
    Sink context{sink, user};
    lzpt_output output{};
    output.size = sizeof output;
    output.context = &context;
    output.write = to_sink;
    lzpt_restore_options options{};
    lzpt_restore_options_init(&options);
    options.threads = 1;
    options.trailer = LZPT_TRAILER_IGNORE;
    return lzpt_restore(source, &output, &options, nullptr);
}

}  // namespace

}  // namespace lzpt

using namespace lzpt;

lzpt_status lzpt_restore_file(const char* path, lzpt_sink sink, void* user) {
    if (path == nullptr || sink == nullptr) {
        return LZPT_STATUS_BAD_ARGUMENT;
    }
    lzpt_source* opened = nullptr;
    const lzpt_status status = lzpt_source_open(path, &opened);
    const SourcePtr source(opened);
    return status != LZPT_STATUS_OK ? status : restore(source.get(), sink, user);
}

lzpt_status lzpt_restore_memory(const std::uint8_t* src, std::size_t size, lzpt_sink sink, void* user) {
    if ((src == nullptr && size > 0) || sink == nullptr) {
        return LZPT_STATUS_BAD_ARGUMENT;
    }
    lzpt_source* made = nullptr;
    const lzpt_status status = lzpt_source_from_memory(src, size, &made);
    const SourcePtr source(made);
    return status != LZPT_STATUS_OK ? status : restore(source.get(), sink, user);
}
