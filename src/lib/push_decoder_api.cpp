// The push decoder of lzpt.h: a container lzpt wrote, restored from bytes
// pushed in as they arrive, over the engine's push decoder (src/engine).
#include "lzpt.h"
#include "lzpt_struct_sizes.h"
#include "push_decoder.h"
#include "restore_engine.h"

namespace lzpt {

namespace {

// The start of each call that tells a failure: `*failure` cleared, and
// when the call cannot go on (`usable`), its status a bad argument.
bool refused(lzpt_failure* failure, bool usable) {
    if (failure != nullptr) {
        *failure = lzpt_failure{};
        if (!usable) {
            failure->status = LZPT_STATUS_BAD_ARGUMENT;
        }
    }
    return !usable;
}

// Buffers a call can use: each position within its size, and bytes behind
// each pointer that has any.
// A decoder with an output of its own takes `out` null, and looks at none.
bool usable(const lzpt_push_decoder* decoder, const lzpt_in_buffer* in, const lzpt_out_buffer* out) {
    if (decoder == nullptr || in == nullptr || in->pos > in->size || (in->src == nullptr && in->size != 0)) {
        return false;
    }
    if (push_decoder_writes(*decoder)) {
        return true;
    }
    return out != nullptr && out->pos <= out->size && (out->dst != nullptr || out->size == 0);
}

}  // namespace

}  // namespace lzpt

using namespace lzpt;

lzpt_status lzpt_push_decoder_new(lzpt_push_decoder** decoder) {
    if (decoder == nullptr) {
        return LZPT_STATUS_BAD_ARGUMENT;
    }
    *decoder = push_decoder_new(1, nullptr);
    return *decoder != nullptr ? LZPT_STATUS_OK : LZPT_STATUS_NO_MEMORY;
}

void lzpt_push_options_init(lzpt_push_options* options) {
    if (options == nullptr) {
        return;
    }
    *options = lzpt_push_options{};
    options->size = sizeof(lzpt_push_options);
    options->threads = 1;
}

lzpt_status lzpt_push_decoder_new_ex(const lzpt_push_options* options, lzpt_push_decoder** decoder) {
    if (decoder == nullptr) {
        return LZPT_STATUS_BAD_ARGUMENT;
    }
    *decoder = nullptr;
    lzpt_push_options taken;
    lzpt_push_options_init(&taken);
    if (options != nullptr && !struct_copy(&taken, options, options->size)) {
        return LZPT_STATUS_BAD_ARGUMENT;
    }
    lzpt_output output{};
    if (taken.output != nullptr && !output_of(taken.output, &output)) {
        return LZPT_STATUS_BAD_ARGUMENT;
    }
    *decoder = push_decoder_new(taken.threads, taken.output != nullptr ? &output : nullptr);
    return *decoder != nullptr ? LZPT_STATUS_OK : LZPT_STATUS_NO_MEMORY;
}

void lzpt_push_decoder_free(lzpt_push_decoder* decoder) { push_decoder_free(decoder); }

lzpt_status lzpt_push_decode(lzpt_push_decoder* decoder, lzpt_in_buffer* in, lzpt_out_buffer* out, int* ended,
                             lzpt_failure* failure) {
    if (ended != nullptr) {
        *ended = 0;
    }
    if (refused(failure, usable(decoder, in, out))) {
        return LZPT_STATUS_BAD_ARGUMENT;
    }
    return push_decode(*decoder, in, out, ended, failure);
}

lzpt_status lzpt_push_decoder_end(lzpt_push_decoder* decoder, lzpt_failure* failure) {
    if (refused(failure, decoder != nullptr)) {
        return LZPT_STATUS_BAD_ARGUMENT;
    }
    return push_decoder_end(*decoder, failure);
}

void lzpt_push_decoder_info(const lzpt_push_decoder* decoder, lzpt_push_info* info) {
    if (info == nullptr || !struct_size_known<lzpt_push_info>(info->size)) {
        return;
    }
    lzpt_push_info made{};
    made.size = info->size;
    if (decoder != nullptr) {
        push_decoder_info(*decoder, &made);
    }
    struct_copy(info, &made, info->size);
}
