// unlzpt: restores a file from an LZPT container, block by block.
#include "file_access.h"
#include "file_identity.h"
#include "lzpt.h"
#include "lzpt_messages.h"
#include "positional_io.h"
#include "thread_setting.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace lzpt {

namespace {

// A positional read of the input when it is no regular file (a device): the
// size is what seeking to its end tells, 0 for a pipe.
std::int64_t read_input_at(void* context, std::uint64_t offset, std::uint8_t* buffer, std::size_t size) {
    const int fd = *static_cast<const int*>(context);
    return static_cast<std::int64_t>(read_at_fd(fd, offset, buffer, size));
}

// Everything a run holds. Each reference is set only by a call that succeeded
// and cleared when its resource is released, so clean-up releases each once.
struct Run {
    const char* input_path = nullptr;
    const char* output_path = nullptr;
    std::FILE* input = nullptr;
    int input_fd = -1;
    std::FILE* output = nullptr;
    lzpt_source* source = nullptr;
    lzpt_reader* reader = nullptr;
    OutputFile created;  // the file this run created or truncated, removed after a failure
};

// Closes both streams; false when closing the output failed (a write the
// system deferred to the close, as network file systems report them).
bool close_streams(Run& run) {
    bool closed = true;
    lzpt_reader_close(run.reader);
    run.reader = nullptr;
    lzpt_source_free(run.source);
    run.source = nullptr;
    if (run.input != nullptr) {
        std::fclose(run.input);
        run.input = nullptr;
    }
    if (run.output != nullptr) {
        closed = std::fclose(run.output) == 0;
        run.output = nullptr;
    }
    return closed;
}

// Clean-up after a failure whose message has been printed.
int fail(Run& run) {
    close_streams(run);
    remove_output(run.output_path, run.created);
    return 1;
}

// Prints what the failure of a restore shows the user: the reader's or the
// decoder's line, then the driver's naming the block ("LZTP" is the tool's
// spelling, kept as users see it); "ERROR!" alone for a short block. A
// refused write names the first block the system did not take whole.
void report_failure(const lzpt_failure& failure) {
    const auto number = static_cast<int>(failure.block);
    switch (failure.status) {
        case LZPT_STATUS_SHORT_BLOCK:
            std::fputs("ERROR!\n", stdout);
            return;
        case LZPT_STATUS_BAD_DATA:
        case LZPT_STATUS_UNKNOWN_METHOD:
            report_decode_failure(failure.status, failure.method);
            std::fprintf(stderr, "Error decompressing LZTP block #%d\n", number);
            return;
        case LZPT_STATUS_NO_MEMORY:
            report_block_failure(LZPT_STATUS_NO_MEMORY);
            std::fprintf(stderr, "Error reading LZTP block #%d\n", number);
            return;
        case LZPT_STATUS_WRITE_ERROR:
            std::fprintf(stderr, "Error writing LZTP block #%d\n", number);
            return;
        default:  // the block, or its TOC entry, is not in the file
            report_block_failure(LZPT_STATUS_BAD_BLOCK);
            std::fprintf(stderr, "Error reading LZTP block #%d\n", number);
            return;
    }
}

int restore(Run& run) {
    run.input = open_stream(run.input_path, "rb");
    if (run.input == nullptr) {
        std::fprintf(stderr, "Error opening input file '%s'!\n", run.input_path);
        return fail(run);
    }
    // Read with positional reads only; the header and TOC are checked as
    // read_toc checks them, but the TOC is read a window at a time while
    // the blocks are restored.
    run.input_fd = stream_fd(run.input);
    std::uint64_t size = 0;
    const lzpt_status made = is_regular(run.input_fd, &size)
                                 ? lzpt_source_from_fd(run.input_fd, &run.source)
                                 : lzpt_source_from_read_at(read_input_at, file_size(run.input), &run.input_fd,
                                                            &run.source);
    // The container as a plain reader of the format sees it: blocks anywhere
    // in the file, no trailer looked for.
    lzpt_restore_options options{};
    lzpt_restore_options_init(&options);
    options.trailer = LZPT_TRAILER_IGNORE;
    options.threads = restore_thread_count(std::getenv("LZPT_THREADS"));
    lzpt_failure failure{};
    const lzpt_status status = made == LZPT_STATUS_OK ? lzpt_reader_open(run.source, &options, &run.reader, &failure)
                                                      : made;
    if (status != LZPT_STATUS_OK) {
        report_toc_failure(status);
        std::fputs("Error reading TOC!\n", stderr);
        return fail(run);
    }
    lzpt_reader_info info{};
    lzpt_reader_info_get(run.reader, &info);
    const auto block_count = static_cast<int>(info.block_count);

    std::printf("Decompressing '%s' (%d blocks) to '%s' ...", run.input_path, block_count, run.output_path);
    std::fflush(stdout);

    // Opening the input for writing would truncate the container before it is read.
    if (!names_input_file(run.input_path, run.input, run.output_path)) {
        run.output = open_stream(run.output_path, "wb");
    }
    if (run.output != nullptr) {
        run.created = identify_output(run.output);
    }
    // The blocks go to the descriptor, in order, each run of them in one
    // write from this thread (a write past a file size limit ends the
    // program here, as the system does); nothing passes through the
    // stream's buffer.
    lzpt_output output{};
    if (run.output == nullptr || lzpt_output_to_fd(stream_fd(run.output), &output) != LZPT_STATUS_OK) {
        std::fprintf(stderr, "Error creating output file '%s'!\n", run.output_path);
        return fail(run);
    }

    lzpt_restore_result result{};
    result.size = sizeof result;
    if (lzpt_reader_restore(run.reader, &output, &options, &result) != LZPT_STATUS_OK) {
        report_failure(result.failure);
        if (result.failure.status != LZPT_STATUS_SHORT_BLOCK) {
            return fail(run);
        }
        // A block that ran out of input keeps the blocks written before it:
        // the output is closed, not removed.
        close_streams(run);
        return 1;
    }
    if (!close_streams(run)) {
        // The close is the last write of the run: it fails the last block
        // (block 0 for a container of none).
        std::fprintf(stderr, "Error writing LZTP block #%d\n", block_count > 0 ? block_count - 1 : 0);
        remove_output(run.output_path, run.created);
        return 1;
    }
    std::fputs("Done\n", stdout);
    return 0;
}

}  // namespace

}  // namespace lzpt

using namespace lzpt;

int main(int argc, char** argv) {
    // Before anything is opened: a closed standard stream must not lend its
    // descriptor to the output file.
    open_standard_descriptors();
    // Unbuffered, so progress and errors reach a shared console in call order.
    std::setvbuf(stdout, nullptr, _IONBF, 0);

    if (argc != 3) {
        std::fprintf(stderr, "Usage: %s infile outfile\n", argc > 0 && argv[0] != nullptr ? argv[0] : "unlzpt");
        return 1;
    }
    Run run;
    run.input_path = argv[1];
    run.output_path = argv[2];
    return restore(run);
}
