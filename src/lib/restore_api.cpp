// The restore of lzpt.h: its options' defaults, and a whole container
// restored into the caller's output, from a source or an open reader, with
// the options and the result taken as the caller's version of the structs
// has them, over the restore engine (src/engine).
#include "lzpt.h"
#include "lzpt_owned.h"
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

// The restore's own arguments, the same from a source and from a reader:
// `found` (the source or the reader) not null, an output and options the
// caller's version of the structs can give, copied into `*out` and `*o`.
// False when the restore is refused.
bool taken(const void* found, const lzpt_output* output, const lzpt_restore_options* options, lzpt_output* out,
           lzpt_restore_options* o) {
    return found != nullptr && output_of(output, out) && restore_options_of(options, o);
}

// The blocks of an open reader restored, the result given.
lzpt_status restore_open(lzpt_reader& reader, const lzpt_output& out, const lzpt_restore_options& o,
                         lzpt_restore_result* result) {
    lzpt_restore_result made{};
    const lzpt_status status = restore_blocks(reader, out, o.threads, o, &made);
    give(result, made);
    return status;
}

}  // namespace

}  // namespace lzpt

using namespace lzpt;

void lzpt_restore_options_init(lzpt_restore_options* options) {
    if (options != nullptr) {
        restore_options_init(*options);
    }
}

lzpt_status lzpt_reader_restore(lzpt_reader* reader, const lzpt_output* output, const lzpt_restore_options* options,
                                lzpt_restore_result* result) {
    if (!result_usable(result)) {
        return LZPT_STATUS_BAD_ARGUMENT;
    }
    lzpt_output out{};
    lzpt_restore_options o{};
    if (!taken(reader, output, options, &out, &o)) {
        return refuse(result);
    }
    return restore_open(*reader, out, o, result);
}

lzpt_status lzpt_restore(lzpt_source* source, const lzpt_output* output, const lzpt_restore_options* options,
                         lzpt_restore_result* result) {
    if (!result_usable(result)) {
        return LZPT_STATUS_BAD_ARGUMENT;
    }
    lzpt_output out{};
    lzpt_restore_options o{};
    if (!taken(source, output, options, &out, &o)) {
        return refuse(result);
    }
    lzpt_reader* opened = nullptr;
    lzpt_restore_result made{};
    const lzpt_status status = reader_open(source, o, &opened, &made.failure);
    const ReaderPtr reader(opened);
    if (status != LZPT_STATUS_OK) {
        give(result, made);
        return status;
    }
    return restore_open(*reader, out, o, result);
}
