// The public restore: options and result taken as the caller's version of
// the structs has them, the container opened, the engine run.
#include "lzpt.h"
#include "reader.h"
#include "restore_engine.h"
#include "thread_count.h"

#include <algorithm>
#include <cstring>

namespace {

// The caller's options over the defaults: a caller compiled against an
// older lzpt.h gives fewer fields, which keep their defaults.
lzpt_restore_options options_of(const lzpt_restore_options* given) {
    lzpt_restore_options options{};
    lzpt_restore_options_init(&options);
    if (given != nullptr) {
        std::memcpy(&options, given, std::min(given->size, sizeof options));
        options.size = sizeof options;
    }
    return options;
}

void give(lzpt_restore_result* result, const lzpt_restore_result& made) {
    if (result != nullptr) {
        const std::size_t size = result->size;
        std::memcpy(result, &made, std::min(size, sizeof made));
        result->size = size;
    }
}

lzpt_status refuse(lzpt_restore_result* result) {
    lzpt_restore_result made{};
    made.failure.status = LZPT_STATUS_BAD_ARGUMENT;
    give(result, made);
    return LZPT_STATUS_BAD_ARGUMENT;
}

bool usable(const lzpt_output* output) {
    return output != nullptr && output->size >= sizeof(lzpt_output) && output->write != nullptr &&
           (output->write_at == nullptr) == (output->resize == nullptr);
}

}  // namespace

lzpt_status lzpt_reader_restore(lzpt_reader* reader, const lzpt_output* output, const lzpt_restore_options* options,
                                lzpt_restore_result* result) {
    if (reader == nullptr || !usable(output) || (options != nullptr && options->size < sizeof(std::size_t))) {
        return refuse(result);
    }
    const lzpt_restore_options o = options_of(options);
    const unsigned threads = o.threads != 0 ? std::min(o.threads, MAX_RESTORE_THREADS) : restore_thread_count(nullptr);
    lzpt_restore_result made{};
    const lzpt_status status = restore_blocks(*reader, *output, threads, o, &made);
    give(result, made);
    return status;
}

lzpt_status lzpt_restore(lzpt_source* source, const lzpt_output* output, const lzpt_restore_options* options,
                         lzpt_restore_result* result) {
    if (source == nullptr || !usable(output) || (options != nullptr && options->size < sizeof(std::size_t))) {
        return refuse(result);
    }
    const lzpt_restore_options o = options_of(options);
    lzpt_reader reader;
    lzpt_restore_result made{};
    lzpt_status status = reader_open_header(source, o.offset, &reader, &made.failure);
    if (status == LZPT_STATUS_OK) {
        status = reader_open_trailer(&reader, o.trailer, &made.failure);
    }
    if (status != LZPT_STATUS_OK) {
        give(result, made);
        return status;
    }
    return lzpt_reader_restore(&reader, output, &o, result);
}
