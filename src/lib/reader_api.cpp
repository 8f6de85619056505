// The reader of lzpt.h: a container opened on a source, what it tells of
// itself and of each block, and any byte range of its restored data, over
// the engine's reader (src/engine).
#include "failure.h"
#include "lzpt.h"
#include "reader.h"

namespace lzpt {

namespace {

// The start of each reader call that tells a failure: `*failure` cleared,
// then refused as a bad argument unless the call can go on (`usable`).
bool refused(lzpt_failure* failure, bool usable) {
    if (failure != nullptr) {
        *failure = lzpt_failure{};
    }
    if (!usable) {
        set_failure(failure, LZPT_STATUS_BAD_ARGUMENT, LZPT_AT_NOTHING, 0, 0);
    }
    return !usable;
}

}  // namespace

}  // namespace lzpt

using namespace lzpt;

lzpt_status lzpt_reader_open(lzpt_source* source, const lzpt_restore_options* options, lzpt_reader** reader,
                             lzpt_failure* failure) {
    if (refused(failure, reader != nullptr)) {
        return LZPT_STATUS_BAD_ARGUMENT;
    }
    *reader = nullptr;
    lzpt_restore_options o{};
    if (!restore_options_of(options, &o) || source == nullptr) {
        return set_failure(failure, LZPT_STATUS_BAD_ARGUMENT, LZPT_AT_NOTHING, 0, 0);
    }
    return reader_open(source, o, reader, failure);
}

void lzpt_reader_info_get(const lzpt_reader* reader, lzpt_reader_info* info) {
    if (info == nullptr) {
        return;
    }
    *info = lzpt_reader_info{};
    if (reader != nullptr) {
        reader_info(*reader, info);
    }
}

lzpt_status lzpt_reader_find_end(lzpt_reader* reader, lzpt_failure* failure) {
    if (refused(failure, reader != nullptr)) {
        return LZPT_STATUS_BAD_ARGUMENT;
    }
    return reader_find_end(reader, failure);
}

lzpt_status lzpt_reader_block_info(const lzpt_reader* reader, std::uint32_t index, lzpt_block_info* info) {
    if (reader == nullptr || info == nullptr || index >= reader->header.block_count) {
        return LZPT_STATUS_BAD_ARGUMENT;
    }
    return reader_block_info(*reader, index, info);
}

lzpt_status lzpt_reader_read(lzpt_reader* reader, std::uint64_t offset, std::uint8_t* buffer, std::size_t size,
                             std::size_t* read, lzpt_failure* failure) {
    if (read != nullptr) {
        *read = 0;
    }
    if (refused(failure, reader != nullptr && read != nullptr && (buffer != nullptr || size == 0))) {
        return LZPT_STATUS_BAD_ARGUMENT;
    }
    return reader_read(*reader, offset, buffer, size, read, failure);
}

void lzpt_reader_close(lzpt_reader* reader) { reader_close(reader); }

unsigned lzpt_reader_repairs(const lzpt_reader* reader) { return reader != nullptr ? reader_repairs(*reader) : 0; }
