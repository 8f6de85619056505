/*
 * Prints the listing, as a table or as robot lines, from two steps handed to walk_containers: one
 * adds up the sizes, the other prints a container's row and, when verbose, its blocks. The sums of
 * a file then go into the RestoreContext, which carries them from file to file, so list_totals has
 * to come after the last list_file. Rows are printed without checking each write; the flush that
 * ends a listing is where a failure shows.
 */
#include "list_file.h"

#include "containers.h"
#include "input_source.h"
#include "list_robot.h"
#include "lzpt.h"

#include <cerrno>
#include <cstdio>
#include <string>

namespace lzpt {

namespace {

// The packed% column: packed size in percent of the plain size (smaller is
// better; not the space saved), "---" when that says nothing (nothing to
// pack, or a tiny input that the container's fixed parts make many times
// larger).
struct Ratio {
    char text[16];
};

Ratio ratio_text(std::uint64_t packed, std::uint64_t plain) {
    Ratio r{};
    const double percent = plain == 0 ? 0.0 : 100.0 * static_cast<double>(packed) / static_cast<double>(plain);
    // From 999.95 on, one decimal place would round up to 1000.0%. Packed 50 of plain 200 gives
    // "25.0%"; 30 of 2 would be 1500% and gives "---".
    if (plain == 0 || percent >= 999.95) {
        std::snprintf(r.text, sizeof r.text, "---");
    } else {
        std::snprintf(r.text, sizeof r.text, "%.1f%%", percent);
    }
    return r;
}

// What -l shows as plain size: the trailer's original size only when the
// whole trailer and footer are intact.
std::uint64_t listed_plain(const Container& c) {
    // Without an intact trailer each block counts at its full size. The count is widened before
    // the multiplication, so that the product has 64 bits.
    return c.info.trailer == LZPT_TRAILER_OK ? c.info.restored_size
                                             : std::uint64_t{c.info.block_count} * LZPT_BLOCK_SIZE;
}

void print_list_header() {
    std::printf("%10s %12s %12s %7s %8s  %s\n", "blocks", "packed", "plain", "packed%", "trailer", "name");
}

bool flush_listing() {
    // ferror also catches a write that failed earlier, when the buffer filled up in the middle of
    // the listing; the flush alone could succeed after that.
    if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0) {
        report_errno("write", "(stdout)");
        return false;
    }
    return true;
}

void list_row(std::uint64_t blocks, std::uint64_t packed, std::uint64_t plain, const char* trailer,
              const std::string& name) {
    std::printf("%10llu %12llu %12llu %7s %8s  %s\n", static_cast<unsigned long long>(blocks),
                static_cast<unsigned long long>(packed), static_cast<unsigned long long>(plain),
                ratio_text(packed, plain).text, trailer, name.c_str());
}

// The trailer column: the table's words, and for --robot which damage.
const char* trailer_word(lzpt_trailer_state state, bool robot) {
    switch (state) {
        case LZPT_TRAILER_OK:
            return "yes";
        case LZPT_TRAILER_NONE:
            return "no";
        case LZPT_TRAILER_FOOTER_DAMAGED:
            return robot ? "footer-damaged" : "damaged";
        case LZPT_TRAILER_MISSING:
            return robot ? "missing" : "damaged";
        // Shares the last return with any value outside the enum.
        case LZPT_TRAILER_DAMAGED:
            break;
    }
    return "damaged";
}

bool list_blocks(const Container& c, InputSource& s, bool robot, std::uint64_t member) {
    if (!robot) {
        std::printf("%10s %12s %12s  %s\n", "block", "offset", "size", "method");
    }
    for (std::uint32_t i = 0; i < c.info.block_count; ++i) {
        lzpt_block_info block{};
        const lzpt_status status = lzpt_reader_block_info(c.reader.get(), i, &block);
        if (status != LZPT_STATUS_OK) {
            // Rows already printed stay; the false return passes through the placed step to the
            // walk.
            report_read(s, errno);
            return false;
        }
        if (robot) {
            const char* const method = block.method < 0                     ? "past-end"
                                       : block.method == LZPT_METHOD_STORED ? "stored"
                                       : block.method == LZPT_METHOD_LZ     ? "lz"
                                                                            : "unknown";
            // Blocks count from 0 here, while members count from 1.
            robot_block(member, i, block.offset, block.compressed_size, method);
            continue;
        }
        const char* const kind = block.method < 0                     ? "past the end"
                                 : block.method == LZPT_METHOD_STORED ? "stored"
                                 : block.method == LZPT_METHOD_LZ     ? "LZ"
                                                                      : "unknown";
        std::printf("%10lu %12lu %12lu  %s\n", static_cast<unsigned long>(i), static_cast<unsigned long>(block.offset),
                    static_cast<unsigned long>(block.compressed_size), kind);
    }
    return true;
}

}  // namespace

bool list_totals(const RestoreContext& ctx) {
    // Only files that gave at least one container are counted, so a run without any prints no
    // totals line, with --robot too.
    if (ctx.listed == 0) {
        return true;
    }
    if (ctx.robot) {
        robot_totals(ctx.listed, ctx.listed_members, ctx.listed_blocks, ctx.listed_packed, ctx.listed_plain);
        return flush_listing();
    }
    // With -v the last thing printed was a block table, whose columns differ.
    if (ctx.verbose) {
        print_list_header();
    }
    list_row(ctx.listed_blocks, ctx.listed_packed, ctx.listed_plain, "", "(totals)");
    return flush_listing();
}

// A row per container (joined containers: one each, numbered, then their
// total); a damaged trailer shows, and the row still says what the header
// and TOC hold. The heading stands once above the first row, and again
// above each row after a block table.
bool list_file(RestoreContext& ctx, Input& in) {
    InputSource s;
    open_source(s, in);
    // ctx.listed grows only after a file that held a container, so a first file without one leaves
    // the heading to the next.
    bool heading = ctx.listed == 0 || ctx.verbose;
    std::uint64_t blocks = 0;
    std::uint64_t packed = 0;
    std::uint64_t plain = 0;
    ContainerSteps steps;
    // The steps capture the locals by reference, so they must not outlive this call. The sums are
    // taken here and the rows printed in the placed step, which is the one told whether more
    // follows.
    steps.ended = [&](const Container& c) {
        blocks += c.info.block_count;
        packed += c.info.container_size;
        plain += listed_plain(c);
        return true;
    };
    unsigned count = 0;
    steps.placed = [&](const Container& c, bool more) {
        ++count;
        if (ctx.robot) {
            if (count == 1) {
                robot_name(in.name);
            }
            robot_container(count, c.info.block_count, c.info.container_size, listed_plain(c),
                            trailer_word(c.info.trailer, true), c.base);
        } else {
            // A lone container keeps the plain name. Of two joined in a.lzpt, the first has more
            // after it and shows as "a.lzpt #1", the second, by its count, as "a.lzpt #2".
            const std::string name = count == 1 && !more ? in.name : in.name + " #" + std::to_string(count);
            if (heading) {
                print_list_header();
            }
            list_row(c.info.block_count, c.info.container_size, listed_plain(c), trailer_word(c.info.trailer, false),
                     name);
        }
        heading = ctx.verbose;
        return !ctx.verbose || list_blocks(c, s, ctx.robot, count);
    };
    const WalkEnd end = walk_containers(s, true, false, steps);
    // Robot output has a file line even for a single container; the table adds a sum row only from
    // two on, as one row would just be repeated.
    if (end.count > 0 && ctx.robot) {
        robot_file(end.count, blocks, packed, plain);
    } else if (end.count > 1) {
        if (heading) {
            print_list_header();
        }
        list_row(blocks, packed, plain, "", in.name);
    }
    // What was listed before a failure still enters the run's totals, whatever end.ok says.
    if (end.count > 0) {
        ++ctx.listed;
        ctx.listed_members += end.count;
        ctx.listed_blocks += blocks;
        ctx.listed_packed += packed;
        ctx.listed_plain += plain;
    }
    // The flush stands first so that it runs even when the walk failed, and the rows printed so
    // far get out.
    return flush_listing() && end.ok;
}

}  // namespace lzpt
