// The public restore: options and result taken as the caller's version of
// the structs has them, the container opened, the engine run.
#include "lzpt.h"
#include "reader.h"
#include "restore_engine.h"

#include <algorithm>
#include <cstring>

namespace {

// Copies no more than the caller's struct holds, so a shorter, older one gets just its leading
// fields. Its size is saved first and put back, as the copy brings over that of `made`. A null
// result is skipped.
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

// Unlike the options and the result, an output shorter than this struct is refused. `write_at` and
// `resize` come as a pair: both set or both null.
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
    const lzpt_restore_options o = restore_options_of(options);
    // Only an upper cap: a request of 0 passes through as 0.
    const unsigned threads = std::min(o.threads, MAX_RESTORE_THREADS);
    lzpt_restore_result made{};
    const lzpt_status status = restore_blocks(*reader, *output, threads, o, &made);
    // Given on failure too, so the caller learns how many bytes were restored before it.
    give(result, made);
    return status;
}

lzpt_status lzpt_restore(lzpt_source* source, const lzpt_output* output, const lzpt_restore_options* options,
                         lzpt_restore_result* result) {
    // Checked before the open, so that a bad output or options fails without reading the source.
    if (source == nullptr || !usable(output) || (options != nullptr && options->size < sizeof(std::size_t))) {
        return refuse(result);
    }
    lzpt_reader* reader = nullptr;
    lzpt_restore_result made{};
    const lzpt_status status = lzpt_reader_open(source, options, &reader, &made.failure);
    if (status != LZPT_STATUS_OK) {
        give(result, made);
        return status;
    }
    // Fills `result` itself; `made` serves only a failed open.
    const lzpt_status restored = lzpt_reader_restore(reader, output, options, result);
    lzpt_reader_close(reader);
    return restored;
}
