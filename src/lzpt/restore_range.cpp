#include "restore_range.h"

#include "containers.h"
#include "input_source.h"
#include "lzpt.h"
#include "restore_messages.h"

#include <algorithm>
#include <cstdio>
#include <vector>

namespace lzpt {

namespace {

constexpr auto BLOCK = static_cast<std::size_t>(LZPT_BLOCK_SIZE);

}  // namespace

bool restore_range(RestoreContext& ctx, Input& in, Output& out, std::uint64_t offset, std::uint64_t length) {
    const auto fail = [&] {
        abandon_output(out);
        return false;
    };
    ctx.damaged = false;
    InputSource s;
    open_source(s, in);
    Container c;
    if (!open_container(s, 0, false, ctx.salvage, c)) {
        return fail();
    }
    if (c.whole_blocks != nullptr) {
        report_whole_blocks(in, c.whole_blocks);
    }
    const std::uint64_t total = c.info.restored_size;
    if (offset > total) {
        report_offset_past_end(in, offset, total);
        return fail();
    }
    // Restored bytes read and written at a time.
    constexpr std::uint64_t PIECE = std::uint64_t{1} << 20;
    const std::uint64_t end = offset + std::min(length, total - offset);
    std::vector<std::uint8_t> piece(static_cast<std::size_t>(std::min(end - offset, PIECE)));
    const auto write_out = [&](std::size_t size) {
        if (size != 0 && std::fwrite(piece.data(), 1, size, out.stream) != size) {
            report_errno("write", out.path);
            return false;
        }
        return true;
    };
    bool damaged = c.damaged;
    for (std::uint64_t at = offset; at < end;) {
        const auto want = static_cast<std::size_t>(std::min(end - at, PIECE));
        std::size_t got = 0;
        lzpt_failure failure{};
        const lzpt_status status = lzpt_reader_read(c.reader.get(), at, piece.data(), want, &got, &failure);
        check_memory(status);
        if (!write_out(got)) {
            return fail();
        }
        at += got;
        if (status == LZPT_STATUS_OK) {
            continue;
        }
        const bool at_block = failure.place == LZPT_AT_BLOCK || failure.place == LZPT_AT_TOC ||
                              (failure.place == LZPT_AT_TRAILER && status == LZPT_STATUS_READ_ERROR);
        if (status == LZPT_STATUS_READ_ERROR) {
            report_read(s, failure.system_error);
        }
        if (!ctx.salvage || !at_block) {
            if (status != LZPT_STATUS_READ_ERROR) {
                report_refused_block(in, failure, claims_too_much(c, failure));
            }
            return fail();
        }
        // A salvage: the damaged block's bytes in the range are zeros.
        const std::uint64_t block_end = std::min(end, (at / BLOCK + 1) * BLOCK);
        report_damaged_blocks(in, failure.block, failure.block, fault_text(failure, claims_too_much(c, failure)).text,
                              at - offset, block_end - offset - 1, "zeroed");
        std::fill(piece.begin(), piece.end(), std::uint8_t{0});
        if (!write_out(static_cast<std::size_t>(block_end - at))) {
            return fail();
        }
        at = block_end;
        damaged = true;
    }
    if (!finish_output(out, in)) {
        return false;
    }
    ctx.damaged = damaged;
    if (c.info.trailer == LZPT_TRAILER_NONE && !ctx.quiet) {
        report_no_trailer(in);
    }
    return true;
}

}  // namespace lzpt
