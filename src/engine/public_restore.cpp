// The public restore: options and result taken as the caller's version of
// the structs has them, the container opened, the engine run.
#include "lzpt.h"
#include "lzpt_struct_sizes.h"
#include "reader.h"
#include "restore_engine.h"

namespace lzpt {

namespace {

// A result the caller can be given: none, or one of a published size.
bool result_usable(const lzpt_restore_result* result) {
    return result == nullptr || struct_size_known<lzpt_restore_result>(result->size);
}

void give(lzpt_restore_result* result, const lzpt_restore_result& made) {
    if (result != nullptr) {
        struct_copy(result, &made, result->size);
    }
}

lzpt_status refuse(lzpt_restore_result* result) {
    lzpt_restore_result made{};
    made.failure.status = LZPT_STATUS_BAD_ARGUMENT;
    give(result, made);
    return LZPT_STATUS_BAD_ARGUMENT;
}

// The caller's output in `*copy`, when it is one: of a published size, with
// `write`, and `write_at` with `resize` or neither.
bool output_of(const lzpt_output* given, lzpt_output* copy) {
    *copy = lzpt_output{};
    copy->size = sizeof *copy;
    return given != nullptr && struct_copy(copy, given, given->size) && copy->write != nullptr &&
           (copy->write_at == nullptr) == (copy->resize == nullptr);
}

}  // namespace

}  // namespace lzpt

using namespace lzpt;

lzpt_status lzpt_reader_restore(lzpt_reader* reader, const lzpt_output* output, const lzpt_restore_options* options,
                                lzpt_restore_result* result) {
    if (!result_usable(result)) {
        return LZPT_STATUS_BAD_ARGUMENT;
    }
    lzpt_output out{};
    lzpt_restore_options o{};
    if (reader == nullptr || !output_of(output, &out) || !restore_options_of(options, &o)) {
        return refuse(result);
    }
    lzpt_restore_result made{};
    const lzpt_status status = restore_blocks(*reader, out, o.threads, o, &made);
    give(result, made);
    return status;
}

lzpt_status lzpt_restore(lzpt_source* source, const lzpt_output* output, const lzpt_restore_options* options,
                         lzpt_restore_result* result) {
    if (!result_usable(result)) {
        return LZPT_STATUS_BAD_ARGUMENT;
    }
    lzpt_output out{};
    lzpt_restore_options o{};
    if (source == nullptr || !output_of(output, &out) || !restore_options_of(options, &o)) {
        return refuse(result);
    }
    lzpt_reader* reader = nullptr;
    lzpt_restore_result made{};
    const lzpt_status status = lzpt_reader_open(source, options, &reader, &made.failure);
    if (status != LZPT_STATUS_OK) {
        give(result, made);
        return status;
    }
    const lzpt_status restored = lzpt_reader_restore(reader, output, options, result);
    lzpt_reader_close(reader);
    return restored;
}
