// Fuzz target: the push decoder (lzpt_push_decode) on arbitrary bytes.
//
// Input: 2 bytes choosing the sizes of the input pieces pushed (1 to 256
// bytes) and of the output room (1 to 65,536 bytes), then the stream. It is
// pushed whole through a block of room, and in the chosen pieces through the
// chosen room, each piece in memory of exactly its size. What must hold:
// - both ways give the same status, failure record, output, container ends
//   and counts: the outcome does not depend on how the bytes arrive; and so
//   does a decoder on three threads, pushed the chosen pieces (what it still
//   decodes given by calls with no input before the end), and a decoder on
//   three threads writing to an output of its own;
// - the output given is what was counted, and a call that ends a container
//   leaves the input right after it;
// - when the stream is one container that restores, lzpt_restore with the
//   trailer checked restores it too, to the same bytes.
#include "fuzz_check.h"
#include "lzpt.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

struct Outcome {
    lzpt_status status = LZPT_STATUS_OK;
    lzpt_failure failure{};
    Bytes out;
    std::vector<std::size_t> ends;
    lzpt_push_info info{};
};

bool same_failure(const lzpt_failure& a, const lzpt_failure& b) {
    return a.status == b.status && a.place == b.place && a.block == b.block && a.method == b.method &&
           a.system_error == b.system_error;
}

int collect(void* context, const std::uint8_t* data, std::size_t size) {
    auto* out = static_cast<Bytes*>(context);
    out->insert(out->end(), data, data + size);
    return 0;
}

// With `to_output`, the decoder writes to an output of its own and `room` is
// not used.
Outcome push(const std::uint8_t* data, std::size_t size, std::size_t piece, std::size_t room, unsigned threads = 1,
             bool to_output = false) {
    Outcome o;
    lzpt_push_decoder* d = nullptr;
    lzpt_push_options options;
    lzpt_push_options_init(&options);
    options.threads = threads;
    // Written by the decoder's threads while this one pushes: apart from
    // `o.out` until the decoder is done.
    Bytes written;
    lzpt_output output{};
    output.size = sizeof output;
    output.context = &written;
    output.write = collect;
    options.output = to_output ? &output : nullptr;
    FUZZ_CHECK(lzpt_push_decoder_new_ex(&options, &d) == LZPT_STATUS_OK);
    const std::unique_ptr<std::uint8_t[]> buffer(new std::uint8_t[room]);
    bool failed = false;
    for (std::size_t at = 0; !failed && at < size;) {
        const std::size_t n = std::min(piece, size - at);
        const std::unique_ptr<std::uint8_t[]> copy(new std::uint8_t[n]);  // exactly the piece
        std::memcpy(copy.get(), data + at, n);
        lzpt_in_buffer in{copy.get(), n, 0};
        lzpt_out_buffer out{buffer.get(), room, 0};
        do {
            out.pos = 0;
            int ended = 0;
            o.status = lzpt_push_decode(d, &in, to_output ? nullptr : &out, &ended, &o.failure);
            FUZZ_CHECK(in.pos <= in.size && out.pos <= out.size);
            FUZZ_CHECK(o.failure.status == o.status);
            o.out.insert(o.out.end(), buffer.get(), buffer.get() + out.pos);
            if (ended != 0) {
                o.ends.push_back(at + in.pos);
            }
            failed = o.status != LZPT_STATUS_OK;
        } while (!failed && (in.pos < in.size || (!to_output && out.pos == out.size)));
        at += in.pos;
    }
    // What is still decoding, given by calls with no input.
    lzpt_in_buffer none{data, 0, 0};
    lzpt_out_buffer out{buffer.get(), room, room};
    for (bool first = true; !failed && (first || (!to_output && out.pos == out.size)); first = false) {
        out.pos = 0;
        int ended = 0;
        o.status = lzpt_push_decode(d, &none, to_output ? nullptr : &out, &ended, &o.failure);
        FUZZ_CHECK(ended == 0 && none.pos == 0);
        o.out.insert(o.out.end(), buffer.get(), buffer.get() + out.pos);
        failed = o.status != LZPT_STATUS_OK;
    }
    if (!failed) {
        o.status = lzpt_push_decoder_end(d, &o.failure);
        FUZZ_CHECK(o.failure.status == o.status);
    }
    o.info.size = sizeof o.info;
    lzpt_push_decoder_info(d, &o.info);
    lzpt_push_decoder_free(d);
    if (to_output) {
        FUZZ_CHECK(o.out.empty());
        o.out = written;
    }
    FUZZ_CHECK(o.info.given == o.out.size());
    return o;
}

// A threaded decoder's outcome is one thread's.
void check_same(const Outcome& threaded, const Outcome& one) {
    FUZZ_CHECK(threaded.status == one.status);
    FUZZ_CHECK(same_failure(threaded.failure, one.failure));
    FUZZ_CHECK(threaded.out == one.out);
    FUZZ_CHECK(threaded.ends == one.ends);
    FUZZ_CHECK(threaded.info.taken == one.info.taken && threaded.info.trailer == one.info.trailer &&
               threaded.info.blocks_found == one.info.blocks_found);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) {
        return 0;
    }
    const std::size_t piece = std::size_t{data[0]} + 1;
    const std::size_t room = (std::size_t{data[1]} << 8) + 256;
    data += 2;
    size -= 2;
    const Outcome whole = push(data, size, size == 0 ? 1 : size, LZPT_BLOCK_SIZE);
    const Outcome pieces = push(data, size, piece, room);
    FUZZ_CHECK(whole.status == pieces.status);
    FUZZ_CHECK(same_failure(whole.failure, pieces.failure));
    FUZZ_CHECK(whole.out == pieces.out);
    FUZZ_CHECK(whole.ends == pieces.ends);
    FUZZ_CHECK(whole.info.taken == pieces.info.taken && whole.info.trailer == pieces.info.trailer);
    // On three threads, the same again, given in the room and written to an
    // output by the threads that decode.
    check_same(push(data, size, piece, room, 3), pieces);
    check_same(push(data, size, piece, room, 3, true), pieces);

    if (whole.status == LZPT_STATUS_OK && whole.ends.size() == 1) {
        FUZZ_CHECK(whole.ends[0] == size);
        lzpt_source* source = nullptr;
        FUZZ_CHECK(lzpt_source_from_memory(data, size, &source) == LZPT_STATUS_OK);
        Bytes restored;
        lzpt_output output{};
        output.size = sizeof output;
        output.context = &restored;
        output.write = collect;
        lzpt_restore_options options;
        lzpt_restore_options_init(&options);
        options.threads = 1;
        const lzpt_status status = lzpt_restore(source, &output, &options, nullptr);
        lzpt_source_free(source);
        FUZZ_CHECK(status == LZPT_STATUS_OK);
        FUZZ_CHECK(restored == whole.out);
    }
    return 0;
}
