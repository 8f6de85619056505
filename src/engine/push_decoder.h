// The push decoder, lzpt_push_decoder (lzpt.h; push_decoder.cpp): a
// container lzpt wrote, restored from bytes pushed in as they arrive. The
// functions below are lzpt.h's lzpt_push_ ones with their arguments checked
// (src/lib). Nothing here prints.
#ifndef LZPT_ENGINE_PUSH_DECODER_H
#define LZPT_ENGINE_PUSH_DECODER_H

#include "lzpt.h"

namespace lzpt {

// A new decoder on `threads` threads in all (threads_for's count: 0 is one
// per processor), writing to `output` (copied; usable: output_of) or, when
// that is null, giving its output in the caller's room; null without
// memory for it.
lzpt_push_decoder* push_decoder_new(unsigned threads, const lzpt_output* output);

// Whether the decoder writes to an output of its own.
bool push_decoder_writes(const lzpt_push_decoder& decoder);

// Releases a decoder; null is nothing.
void push_decoder_free(lzpt_push_decoder* decoder);

// Takes what it can of `in` and gives what it can into `out` (both usable:
// positions within their sizes, pointers not null where there are bytes;
// `out` may be null, and is not used, for a decoder with an output).
// `*ended`, when not null, is set to 1 when a container ended in this call
// (the caller cleared it); `*failure`, when not null, is set to the
// decoder's failure, or cleared.
lzpt_status push_decode(lzpt_push_decoder& decoder, lzpt_in_buffer* in, lzpt_out_buffer* out, int* ended,
                        lzpt_failure* failure);

// The end of the input: what a restore of the stream as it ended says of
// where it was cut. `*failure` as push_decode sets it.
lzpt_status push_decoder_end(lzpt_push_decoder& decoder, lzpt_failure* failure);

// The decoder's counts and state into every field of `*info` but `size`.
void push_decoder_info(const lzpt_push_decoder& decoder, lzpt_push_info* info);

}  // namespace lzpt

#endif
