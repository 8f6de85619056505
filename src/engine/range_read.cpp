// Any byte range of the restored data, read through an open reader: only
// the blocks the range touches are fetched and decoded, each checked against
// the trailer's block checksum when there is one. A reader is only read
// here (but for its kept scratch, taken and given back atomically), and the
// source only with positional reads, so any number of threads may read at
// once; each call holds a block's scratch, whatever the container claims.
#include "reader.h"

#include "failure.h"

#include "block_job.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <new>

namespace lzpt {

namespace {

constexpr std::size_t BLOCK = LZPT_BLOCK_SIZE;

}  // namespace

// The compressed bytes of one block, and its restored bytes when the range
// takes only part of it; a whole block decodes into the caller's buffer.
struct ReadScratch {
    std::uint8_t packed[BLOCK_INPUT_CAPACITY];
    std::uint8_t plain[BLOCK];
};

ReadScratchPool::~ReadScratchPool() {
    for (std::atomic<ReadScratch*>& place : kept) {
        delete place.load(std::memory_order_acquire);
    }
}

namespace {

// A kept scratch, or a new one (null when there is no memory).
ReadScratch* take_scratch(ReadScratchPool& pool) {
    for (std::atomic<ReadScratch*>& place : pool.kept) {
        if (place.load(std::memory_order_relaxed) != nullptr) {
            if (ReadScratch* s = place.exchange(nullptr, std::memory_order_acquire); s != nullptr) {
                return s;
            }
        }
    }
    return new (std::nothrow) ReadScratch;
}

struct ScratchReturn {
    ReadScratchPool* pool;
    void operator()(ReadScratch* s) const {
        for (std::atomic<ReadScratch*>& place : pool->kept) {
            ReadScratch* empty = nullptr;
            if (place.compare_exchange_strong(empty, s, std::memory_order_release, std::memory_order_relaxed)) {
                return;
            }
        }
        delete s;
    }
};

}  // namespace

lzpt_status reader_restore_block(const lzpt_reader& reader, std::uint32_t index, std::uint8_t* plain,
                                 std::uint8_t* packed, lzpt_failure* failure) {
    if (index >= reader.header.block_count) {
        return set_failure(failure, LZPT_STATUS_READ_ERROR, LZPT_AT_TOC, index, 0);
    }
    BlockEntry entry;
    errno = 0;
    const std::uint64_t entry_at = reader.base + reader.header.toc_offset + std::uint64_t{index} * LZPT_TOC_ENTRY_SIZE;
    if (source_read(*reader.source, entry_at, entry.toc, sizeof entry.toc) != sizeof entry.toc) {
        entry.toc_status = LZPT_STATUS_READ_ERROR;
        entry.toc_error = errno;
    }
    entry.checked = reader_checked(reader);
    if (entry.checked) {
        errno = 0;
        entry.sum_status = reader_block_checksum(reader, index, &entry.sum);
        entry.sum_error = errno;
    }
    const BlockSource source{reader.source, reader.base, reader.size, reader.header.block_count};
    const BlockResult result = restore_block(source, index, entry, {packed, plain}, true);
    if (result.failure.status != LZPT_STATUS_OK && failure != nullptr) {
        *failure = result.failure;
    }
    return result.failure.status;
}

lzpt_status reader_read(lzpt_reader& reader, std::uint64_t offset, std::uint8_t* buffer, std::size_t size,
                        std::size_t* read, lzpt_failure* failure) {
    const std::uint64_t end = reader_restored_size(reader);
    if (offset > end) {
        return set_failure(failure, LZPT_STATUS_OUT_OF_RANGE, LZPT_AT_NOTHING, 0, 0);
    }
    const auto total = static_cast<std::size_t>(std::min<std::uint64_t>(size, end - offset));
    if (total == 0) {
        return LZPT_STATUS_OK;
    }
    const std::unique_ptr<ReadScratch, ScratchReturn> scratch(take_scratch(reader.read_scratch),
                                                              ScratchReturn{&reader.read_scratch});
    if (!scratch) {
        return set_failure(failure, LZPT_STATUS_NO_MEMORY, LZPT_AT_BLOCK, static_cast<std::uint32_t>(offset / BLOCK),
                           0);
    }
    std::size_t done = 0;
    while (done < total) {
        const std::uint64_t at = offset + done;
        const auto index = static_cast<std::uint32_t>(at / BLOCK);
        const auto within = static_cast<std::size_t>(at % BLOCK);
        const std::size_t take = std::min(BLOCK - within, total - done);
        std::uint8_t* const dst = take != BLOCK ? scratch->plain : buffer + done;
        const lzpt_status status = reader_restore_block(reader, index, dst, scratch->packed, failure);
        if (status != LZPT_STATUS_OK) {
            *read = done;
            return status;
        }
        if (dst != buffer + done) {
            std::memcpy(buffer + done, dst + within, take);
        }
        done += take;
    }
    *read = total;
    return LZPT_STATUS_OK;
}

}  // namespace lzpt
