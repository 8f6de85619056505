// The streaming writer of lzpt.h: input in any pieces, a container out,
// over the writer of src/pack. The writer's pool (its mutex and threads) is
// the only part that could throw, a system error: caught here, never across
// the C interface, and recorded as the writer's failure.
#include "lzpt.h"
#include "lzpt_pack.h"
#include "lzpt_struct_sizes.h"

#include <exception>

using namespace lzpt;

void lzpt_writer_options_init(lzpt_writer_options* options) {
    if (options != nullptr) {
        writer_options_init(*options);
    }
}

lzpt_status lzpt_writer_new(const lzpt_writer_options* options, lzpt_writer** writer) {
    if (writer == nullptr) {
        return LZPT_STATUS_BAD_ARGUMENT;
    }
    *writer = nullptr;
    if (options == nullptr || !struct_size_known<lzpt_writer_options>(options->size)) {
        return LZPT_STATUS_BAD_ARGUMENT;
    }
    try {
        return writer_new(*options, writer);
    } catch (const std::exception&) {
        return LZPT_STATUS_NO_MEMORY;
    }
}

lzpt_status lzpt_writer_write(lzpt_writer* w, const std::uint8_t* data, std::size_t size) {
    if (w == nullptr || (data == nullptr && size > 0)) {
        return LZPT_STATUS_BAD_ARGUMENT;
    }
    try {
        return writer_write(*w, data, size);
    } catch (const std::exception&) {
        return writer_fail(*w, LZPT_STATUS_NO_MEMORY);
    }
}

lzpt_status lzpt_writer_write_from(lzpt_writer* w,
                                   int (*read)(void* user, std::uint8_t* dst, std::size_t capacity, std::size_t* got),
                                   void* user) {
    if (w == nullptr || read == nullptr) {
        return LZPT_STATUS_BAD_ARGUMENT;
    }
    try {
        return writer_write_from(*w, read, user);
    } catch (const std::exception&) {
        return writer_fail(*w, LZPT_STATUS_NO_MEMORY);
    }
}

lzpt_status lzpt_writer_finish(lzpt_writer* w) {
    if (w == nullptr) {
        return LZPT_STATUS_BAD_ARGUMENT;
    }
    try {
        return writer_finish(*w);
    } catch (const std::exception&) {
        return writer_fail(*w, LZPT_STATUS_NO_MEMORY);
    }
}

void lzpt_writer_counts(const lzpt_writer* w, std::uint64_t* input_bytes, std::uint64_t* output_bytes) {
    if (input_bytes != nullptr) {
        *input_bytes = w != nullptr ? writer_input_bytes(*w) : 0;
    }
    if (output_bytes != nullptr) {
        *output_bytes = w != nullptr ? writer_output_bytes(*w) : 0;
    }
}

void lzpt_writer_free(lzpt_writer* w) { writer_free(w); }
