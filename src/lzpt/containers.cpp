/*
 * Steps through an input that may hold several joined containers and hands each one to the
 * caller's steps. walk_containers drives the loop: open_container fills a Container and separates
 * refused content from read errors, find_end settles the size where it is needed, and the start
 * plus that size gives the next start. The outcome is gathered in a WalkEnd, whose `ok` is set
 * only at the regular end.
 */
#include "containers.h"

#include "restore_messages.h"

namespace lzpt {

namespace {

// Where another writer's container ends, once its TOC is read for it.
bool find_end(InputSource& s, Container& c) {
    lzpt_failure failure{};
    const lzpt_status status = lzpt_reader_find_end(c.reader.get(), &failure);
    check_memory(status);
    if (status != LZPT_STATUS_OK) {
        report_read(s, failure.system_error);
        return false;
    }
    // c.info was copied at opening, before the end was searched for; it is fetched again because
    // the walk takes container_size from it.
    lzpt_reader_info_get(c.reader.get(), &c.info);
    return true;
}

}  // namespace

bool open_container(InputSource& s, std::uint64_t base, bool listing, bool salvage, Container& c) {
    const Input& in = *s.in;
    c.base = base;
    lzpt_restore_options options;
    lzpt_restore_options_init(&options);
    options.offset = base;
    options.trailer = LZPT_TRAILER_SALVAGE;
    options.salvage = salvage ? 1 : 0;
    lzpt_reader* opened = nullptr;
    lzpt_failure failure{};
    const lzpt_status status = lzpt_reader_open(s.source.get(), &options, &opened, &failure);
    // The reader is owned from here on, ahead of the status checks, so no early return can leak
    // it.
    c.reader.reset(opened);
    check_memory(status);
    switch (status) {
        case LZPT_STATUS_OK:
            break;
        case LZPT_STATUS_BAD_MAGIC:
            report_not_a_container(in, base);
            c.refused = true;
            return false;
        case LZPT_STATUS_BAD_TOC:
            report_toc_past_end(in);
            c.refused = true;
            return false;
        default:
            report_read(s, failure.system_error);
            return false;
    }
    lzpt_reader_info_get(c.reader.get(), &c.info);
    if ((lzpt_reader_repairs(c.reader.get()) & LZPT_REPAIRED_HEADER) != 0) {
        report_header_mended(in);
        c.damaged = true;
    }
    if (c.info.trailer == LZPT_TRAILER_NONE || c.info.trailer == LZPT_TRAILER_OK) {
        return true;
    }
    if (salvage) {
        c.whole_blocks = salvaged_trailer(c.info.trailer);
        // A null name means nothing is left for the restore to settle, so the fault is reported
        // now.
        if (c.whole_blocks == nullptr) {
            report(in, trailer_fault(c.info.trailer));
        }
        c.damaged = true;
        return true;
    }
    if (listing) {
        return true;
    }
    report(in, trailer_fault(c.info.trailer));
    c.refused = true;
    return false;
}

bool claims_too_much(const Container& c, const lzpt_failure& f) {
    lzpt_block_info block{};
    return fault_is_malformed(f.status) && lzpt_reader_block_info(c.reader.get(), f.block, &block) == LZPT_STATUS_OK &&
           block.compressed_size >= LZPT_MAX_BLOCK_INPUT;
}

WalkEnd walk_containers(InputSource& s, bool listing, bool salvage, const ContainerSteps& steps) {
    WalkEnd end;
    for (;;) {
        // Made afresh each round, so its reader is gone before the next container opens; a step
        // must not keep a reference to it.
        Container c;
        if (!open_container(s, end.base, listing, salvage, c)) {
            end.opened = false;
            end.refused = c.refused;
            return end;
        }
        ++end.count;
        if (steps.opened && !steps.opened(c)) {
            return end;
        }
        const bool unknown_end = c.info.end_known == 0 && c.info.trailer == LZPT_TRAILER_NONE;
        if ((!listing || (unknown_end && !s.in->regular)) && !find_end(s, c)) {
            return end;
        }
        if (steps.ended && !steps.ended(c)) {
            return end;
        }
        // Without a known end there is no next offset to look at, so `more` stays false and the
        // listing ends as a success.
        const bool last = listing && c.info.end_known == 0;
        // A container of 1000 bytes at 0 puts the next at 1000; if that one has 500, the walk then
        // looks at 1500.
        const std::uint64_t next = end.base + c.info.container_size;
        bool more = false;
        if (!last && !input_holds(s, next, more)) {
            return end;
        }
        if (steps.placed && !steps.placed(c, more)) {
            return end;
        }
        if (!more) {
            end.ok = true;
            return end;
        }
        end.base = next;
    }
}

}  // namespace lzpt
