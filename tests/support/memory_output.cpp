/*
 * Collects what the library writes in one byte vector, so a test can inspect a restore or a packed
 * container without touching disk. The output table hands the library these callbacks with the
 * MemoryOutput as context, and each callback takes its lock before touching the vector, since
 * calls may come from several threads. Writes that would pass the limit return -1, which lets
 * tests provoke output failures.
 */
#include "memory_output.h"

#include <algorithm>
#include <cstring>

namespace lzpt_test {

int write_in_order(void* context, const std::uint8_t* data, std::size_t size) {
    auto* o = static_cast<MemoryOutput*>(context);
    const std::lock_guard<std::mutex> held(o->lock);
    if (o->bytes.size() + size > o->refuse_from) {
        return -1;
    }
    o->bytes.insert(o->bytes.end(), data, data + size);
    return 0;
}

int write_taking(void* context, const std::uint8_t* data, std::size_t size, std::size_t* taken) {
    auto* o = static_cast<MemoryOutput*>(context);
    const std::lock_guard<std::mutex> held(o->lock);
    // With 10 bytes held, a limit of 12 and a call of 5, the call is refused: 2 bytes are taken
    // and kept, or all 5 with `take_all`, and -1 is returned either way.
    const bool refused = o->bytes.size() + size > o->refuse_from;
    *taken = !refused || o->take_all ? size : static_cast<std::size_t>(o->refuse_from - o->bytes.size());
    o->bytes.insert(o->bytes.end(), data, data + *taken);
    return refused ? -1 : 0;
}

int write_positioned(void* context, std::uint64_t offset, const std::uint8_t* data, std::size_t size) {
    auto* o = static_cast<MemoryOutput*>(context);
    const std::lock_guard<std::mutex> held(o->lock);
    ++o->positional_calls;
    if (offset + size > o->refuse_from) {
        return -1;
    }
    // Grows but never shrinks, since a later block may arrive first; the gap reads as zeros until
    // its own write fills it. Growth can move the storage, so the copy below needs the same lock.
    o->bytes.resize(std::max<std::size_t>(o->bytes.size(), static_cast<std::size_t>(offset + size)));
    std::memcpy(o->bytes.data() + offset, data, size);
    return 0;
}

int resize(void* context, std::uint64_t size) {
    auto* o = static_cast<MemoryOutput*>(context);
    const std::lock_guard<std::mutex> held(o->lock);
    ++o->positional_calls;
    // Sets the exact length, so unlike a positioned write it can cut bytes off; `refuse_from` is
    // not consulted.
    o->bytes.resize(static_cast<std::size_t>(size));
    return 0;
}

lzpt_output output_to(MemoryOutput& out, bool positional) {
    lzpt_output output{};
    output.size = sizeof output;
    output.context = &out;
    output.write = write_in_order;
    if (positional) {
        output.write_at = write_positioned;
        output.resize = resize;
    }
    return output;
}

Bytes written_by_writer(const Bytes& input, int level) {
    MemoryOutput sink;
    const lzpt_output output = output_to(sink, false);
    lzpt_writer_options options;
    lzpt_writer_options_init(&options);
    options.level = level;
    options.output = &output;
    lzpt_writer* w = nullptr;
    // Each later step runs only while the status is OK. `sink` and `output` are declared earlier
    // so that they outlive the writer that points to them.
    lzpt_status status = lzpt_writer_new(&options, &w);
    if (status == LZPT_STATUS_OK) {
        status = lzpt_writer_write(w, input.data(), input.size());
    }
    if (status == LZPT_STATUS_OK) {
        status = lzpt_writer_finish(w);
    }
    lzpt_writer_free(w);
    return status == LZPT_STATUS_OK ? sink.bytes : Bytes{};
}

}  // namespace lzpt_test
