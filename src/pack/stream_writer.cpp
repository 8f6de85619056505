// The streaming container writer of lzpt.h: input cut into blocks in slots,
// slots packed on the ordered pool's workers, packed blocks taken back in
// input order into the container assembler, then the table of contents, the
// trailer and the footer.
#include "lzpt_format.h"
#include "lzpt_pack.h"
#include "lzpt_pack_container.h"
#include "lzpt_struct_sizes.h"
#include "lzpt_trailer.h"
#include "ordered_pool.h"
#include "spill_buffer.h"
#include "thread_limit.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <memory>
#include <new>

namespace lzpt {

namespace {

constexpr auto BLOCK = static_cast<std::size_t>(LZPT_BLOCK_SIZE);

struct Slot {
    std::uint8_t block[LZPT_BLOCK_SIZE];
    // The block's bytes: `block`, or on one thread a whole block of the
    // caller's, packed where it lies before lzpt_writer_write returns.
    const std::uint8_t* from;
    std::uint8_t packed[PACKED_BLOCK_BOUND];
    std::size_t packed_size;
    std::uint64_t checksum;  // of the block's 65,536 bytes, with the trailer
};

}  // namespace

}  // namespace lzpt

struct lzpt_writer {
    lzpt_writer_options options{};
    lzpt_output output{};
    int threads = 1;
    int slot_count = 1;
    // Slots are made when first filled, so a small input costs little
    // whatever the thread count.
    std::unique_ptr<std::unique_ptr<lzpt::Slot>[]> slots;
    std::unique_ptr<lzpt::PackerPtr[]> packers;  // one per worker, the first made with the writer
    lzpt::AssemblerPtr assembler;
    lzpt::HasherPtr hasher;                      // of the whole input, with the trailer
    std::unique_ptr<std::uint64_t[]> checksums;  // of each block taken, with the trailer
    std::size_t checksum_capacity = 0;
    std::uint64_t input_bytes = 0;
    std::uint64_t filled = 0;  // blocks handed to the pool
    std::uint64_t taken = 0;   // blocks taken back into the container
    std::size_t fill_at = 0;   // bytes in the slot being filled
    std::uint64_t container_size = 0;
    lzpt_status failed = LZPT_STATUS_OK;
    bool finished = false;
    // Last, so that it is released first: its workers stop before the slots
    // and packers they use go. On one thread it is made with the writer
    // and starts no thread; on more, once a second block is ready (the first
    // waits in its slot meanwhile), or else at the end on one thread: a
    // writer of one block starts no thread whatever the count.
    lzpt::OrderedPoolPtr pool;
};

namespace lzpt {

namespace {

void pack_slot(void* context, int slot, int worker) {
    auto* w = static_cast<lzpt_writer*>(context);
    Slot& s = *w->slots[static_cast<std::size_t>(slot)];
    s.packed_size = packer_pack(w->packers[static_cast<std::size_t>(worker)].get(), s.from, s.packed);
    if (w->options.trailer != 0) {
        s.checksum = checksum_of(s.from, BLOCK);
    }
}

int write_out(void* user, const std::uint8_t* data, std::size_t size) {
    const auto* w = static_cast<const lzpt_writer*>(user);
    return w->output.write(w->output.context, data, size);
}

int write_out_at(void* user, std::uint64_t position, const std::uint8_t* data, std::size_t size) {
    const auto* w = static_cast<const lzpt_writer*>(user);
    return w->output.write_at(w->output.context, position, data, size);
}

std::size_t current_slot(const lzpt_writer* w) {
    return static_cast<std::size_t>(w->filled % static_cast<std::uint64_t>(w->slot_count));
}

lzpt_status fail(lzpt_writer* w, lzpt_status status) {
    w->failed = status;
    return status;
}

// Waits for the oldest block in flight and adds it to the container.
lzpt_status take_one(lzpt_writer* w) {
    const auto slot = static_cast<int>(w->taken % static_cast<std::uint64_t>(w->slot_count));
    ordered_pool_wait(w->pool.get(), slot);
    const Slot& s = *w->slots[static_cast<std::size_t>(slot)];
    if (w->options.trailer != 0) {
        if (w->taken == w->checksum_capacity) {
            const std::size_t capacity = w->checksum_capacity == 0 ? 512 : 2 * w->checksum_capacity;
            std::unique_ptr<std::uint64_t[]> grown(new (std::nothrow) std::uint64_t[capacity]);
            if (!grown) {
                return fail(w, LZPT_STATUS_NO_MEMORY);
            }
            std::copy_n(w->checksums.get(), w->checksum_capacity, grown.get());
            w->checksums = std::move(grown);
            w->checksum_capacity = capacity;
        }
    }
    const lzpt_status status = assembler_add(w->assembler.get(), s.packed, s.packed_size);
    if (status != LZPT_STATUS_OK) {
        return fail(w, status);
    }
    if (w->options.trailer != 0) {
        w->checksums[static_cast<std::size_t>(w->taken)] = s.checksum;
    }
    ++w->taken;
    return LZPT_STATUS_OK;
}

// Before a new block is started: a free slot, made if it is the first use.
lzpt_status make_room(lzpt_writer* w) {
    if (w->filled - w->taken == static_cast<std::uint64_t>(w->slot_count)) {
        const lzpt_status status = take_one(w);
        if (status != LZPT_STATUS_OK) {
            return status;
        }
    }
    auto& slot = w->slots[current_slot(w)];
    if (!slot) {
        slot.reset(new (std::nothrow) Slot);
        if (!slot) {
            return fail(w, LZPT_STATUS_NO_MEMORY);
        }
    }
    return LZPT_STATUS_OK;
}

// Starts the pool on `threads` threads (one starts none: blocks are packed
// at once on the caller's thread) with their packers, and hands it the block
// that waited for it, if any: the first, in slot 0.
lzpt_status start_pool(lzpt_writer* w, int threads) {
    for (int i = 1; i < threads; ++i) {
        w->packers[static_cast<std::size_t>(i)].reset(packer_new(w->options.level));
        if (!w->packers[static_cast<std::size_t>(i)]) {
            return fail(w, LZPT_STATUS_NO_MEMORY);
        }
    }
    w->pool.reset(ordered_pool_new(pack_slot, w, threads, w->slot_count, false));
    if (!w->pool) {
        return fail(w, LZPT_STATUS_NO_MEMORY);
    }
    if (w->filled > 0) {
        ordered_pool_submit(w->pool.get(), 0);
    }
    return LZPT_STATUS_OK;
}

// Hands the slot being filled to the workers, completed with zero bytes;
// the first block of a writer on several threads waits for a second.
lzpt_status submit(lzpt_writer* w) {
    Slot& s = *w->slots[current_slot(w)];
    if (w->options.trailer != 0) {
        hasher_update(w->hasher.get(), s.block, w->fill_at);
    }
    std::memset(s.block + w->fill_at, 0, BLOCK - w->fill_at);
    s.from = s.block;
    const auto slot = static_cast<int>(current_slot(w));
    if (!w->pool && w->filled > 0) {
        const lzpt_status status = start_pool(w, w->threads);
        if (status != LZPT_STATUS_OK) {
            return status;
        }
    }
    if (w->pool) {
        ordered_pool_submit(w->pool.get(), slot);
    }
    ++w->filled;
    w->fill_at = 0;
    return LZPT_STATUS_OK;
}

// On one thread, a whole block of the caller's at a block's start is packed
// where it lies, without a copy into the slot: the pool packs it at once.
lzpt_status submit_in_place(lzpt_writer* w, const std::uint8_t* block) {
    Slot& s = *w->slots[current_slot(w)];
    if (w->options.trailer != 0) {
        hasher_update(w->hasher.get(), block, BLOCK);
    }
    s.from = block;
    ordered_pool_submit(w->pool.get(), static_cast<int>(current_slot(w)));
    ++w->filled;
    w->input_bytes += BLOCK;
    return LZPT_STATUS_OK;
}

lzpt_status check(const lzpt_writer* w) {
    if (w->failed != LZPT_STATUS_OK) {
        return w->failed;
    }
    return w->finished ? LZPT_STATUS_BAD_ARGUMENT : LZPT_STATUS_OK;
}

lzpt_status finish(lzpt_writer* w) {
    if (w->fill_at > 0) {
        const lzpt_status status = submit(w);
        if (status != LZPT_STATUS_OK) {
            return status;
        }
    }
    if (!w->pool) {
        // At most one block: packed here, on the caller's thread.
        const lzpt_status status = start_pool(w, 1);
        if (status != LZPT_STATUS_OK) {
            return status;
        }
    }
    while (w->taken < w->filled) {
        const lzpt_status status = take_one(w);
        if (status != LZPT_STATUS_OK) {
            return status;
        }
    }
    const std::uint64_t count = w->taken;
    const std::uint64_t trailer_at = LZPT_HEADER_SIZE + assembler_block_bytes(w->assembler.get()) +
                                     std::uint64_t{LZPT_TOC_ENTRY_SIZE} * count;
    std::unique_ptr<std::uint8_t[]> tail;
    std::size_t tail_size = 0;
    if (w->options.trailer != 0) {
        // The trailer, then the footer that locates it from the end. The
        // count fits: the assembler took every block.
        const auto trailer_size = static_cast<std::size_t>(trailer_size_for(count));
        tail_size = trailer_size + FOOTER_SIZE;
        tail.reset(new (std::nothrow) std::uint8_t[tail_size]);
        if (!tail) {
            return fail(w, LZPT_STATUS_NO_MEMORY);
        }
        trailer_write(tail.get(), w->input_bytes, hasher_digest(w->hasher.get()), w->checksums.get(),
                      static_cast<std::uint32_t>(count));
        footer_write(tail.get() + trailer_size, trailer_at, trailer_at + tail_size);
        assembler_set_reserved(w->assembler.get(), CONTAINER_MARK);
    }
    const lzpt_status status = assembler_finish(w->assembler.get(), tail.get(), tail_size);
    if (status != LZPT_STATUS_OK) {
        return fail(w, status);
    }
    w->container_size = trailer_at + tail_size;
    w->finished = true;
    return LZPT_STATUS_OK;
}

}  // namespace

void writer_options_init(lzpt_writer_options& options) {
    options = lzpt_writer_options{};
    options.size = sizeof options;
    options.level = LZPT_LEVEL_DEFAULT;
    options.threads = 0;
    options.trailer = 1;
    options.hold_in_memory = SPILL_MEMORY_BOUND;
}

lzpt_status writer_new(const lzpt_writer_options& options, lzpt_writer** writer) {
    std::unique_ptr<lzpt_writer> w(new (std::nothrow) lzpt_writer);
    if (!w) {
        return LZPT_STATUS_NO_MEMORY;
    }
    // A caller's struct from an older lzpt.h ends sooner: the rest keeps
    // its defaults.
    writer_options_init(w->options);
    struct_copy(&w->options, &options, options.size);
    const lzpt_output* out = w->options.output;
    w->output = lzpt_output{};
    w->output.size = sizeof w->output;
    if (out == nullptr || !struct_copy(&w->output, out, out->size)) {
        return LZPT_STATUS_BAD_ARGUMENT;
    }
    w->options.output = &w->output;
    if (w->output.write == nullptr) {
        return LZPT_STATUS_BAD_ARGUMENT;
    }
    w->threads = static_cast<int>(threads_for(w->options.threads));
    // Four slots a worker keep the workers busy while the caller's thread
    // fills and takes; one thread needs one.
    w->slot_count = w->threads == 1 ? 1 : 4 * w->threads;
    const auto slots = static_cast<std::size_t>(w->slot_count);
    w->slots.reset(new (std::nothrow) std::unique_ptr<Slot>[slots]);
    w->packers.reset(new (std::nothrow) PackerPtr[static_cast<std::size_t>(w->threads)]);
    if (!w->slots || !w->packers) {
        return LZPT_STATUS_NO_MEMORY;
    }
    // The other workers' packers are made with the pool.
    w->packers[0].reset(packer_new(w->options.level));
    if (!w->packers[0]) {
        return LZPT_STATUS_NO_MEMORY;
    }
    const ContainerOutput assembled{write_out, w->output.write_at != nullptr ? write_out_at : nullptr, w.get()};
    w->assembler.reset(assembler_new(assembled, w->options.hold_in_memory));
    if (!w->assembler) {
        return LZPT_STATUS_NO_MEMORY;
    }
    if (w->options.trailer != 0) {
        w->hasher.reset(hasher_new());
        if (!w->hasher) {
            return LZPT_STATUS_NO_MEMORY;
        }
    }
    if (w->threads == 1 && start_pool(w.get(), 1) != LZPT_STATUS_OK) {
        return LZPT_STATUS_NO_MEMORY;
    }
    *writer = w.release();
    return LZPT_STATUS_OK;
}

lzpt_status writer_write(lzpt_writer& writer, const std::uint8_t* data, std::size_t size) {
    lzpt_writer* const w = &writer;
    lzpt_status status = check(w);
    while (status == LZPT_STATUS_OK && size > 0) {
        if (w->fill_at == 0) {
            status = make_room(w);
            if (status != LZPT_STATUS_OK) {
                break;
            }
        }
        if (w->threads == 1 && w->fill_at == 0 && size >= BLOCK) {
            status = submit_in_place(w, data);
            data += BLOCK;
            size -= BLOCK;
            continue;
        }
        const std::size_t n = std::min(size, BLOCK - w->fill_at);
        std::memcpy(w->slots[current_slot(w)]->block + w->fill_at, data, n);
        w->fill_at += n;
        w->input_bytes += n;
        data += n;
        size -= n;
        if (w->fill_at == BLOCK) {
            status = submit(w);
        }
    }
    return status;
}

lzpt_status writer_write_from(lzpt_writer& writer,
                              int (*read)(void* user, std::uint8_t* dst, std::size_t capacity, std::size_t* got),
                              void* user) {
    lzpt_writer* const w = &writer;
    lzpt_status status = check(w);
    while (status == LZPT_STATUS_OK) {
        if (w->fill_at == 0) {
            status = make_room(w);
            if (status != LZPT_STATUS_OK) {
                break;
            }
        }
        const std::size_t room = BLOCK - w->fill_at;
        std::size_t got = 0;
        if (read(user, w->slots[current_slot(w)]->block + w->fill_at, room, &got) != 0) {
            status = fail(w, LZPT_STATUS_READ_ERROR);
            break;
        }
        if (got == 0) {
            break;
        }
        got = std::min(got, room);
        w->fill_at += got;
        w->input_bytes += got;
        if (w->fill_at == BLOCK) {
            status = submit(w);
        }
    }
    return status;
}

lzpt_status writer_finish(lzpt_writer& writer) {
    const lzpt_status status = check(&writer);
    return status != LZPT_STATUS_OK ? status : finish(&writer);
}

lzpt_status writer_fail(lzpt_writer& writer, lzpt_status status) { return fail(&writer, status); }

std::uint64_t writer_input_bytes(const lzpt_writer& writer) { return writer.input_bytes; }

std::uint64_t writer_output_bytes(const lzpt_writer& writer) {
    return writer.finished ? writer.container_size : LZPT_HEADER_SIZE + assembler_block_bytes(writer.assembler.get());
}

void writer_free(lzpt_writer* writer) { delete writer; }

}  // namespace lzpt
