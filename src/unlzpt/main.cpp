// unlzpt: restores a file from an LZPT container, block by block.
#include "container_source.h"
#include "file_identity.h"
#include "lzpt_container.h"
#include "restore_engine.h"
#include "thread_count.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

// Everything a run holds. Each reference is set only by a call that succeeded
// and cleared when its resource is released, so clean-up releases each once.
struct Run {
    const char* input_path = nullptr;
    const char* output_path = nullptr;
    std::FILE* input = nullptr;
    std::FILE* output = nullptr;
    OutputFile created;  // the file this run created or truncated, removed after a failure
};

// Closes both streams; false when closing the output failed (a write the
// system deferred to the close, as network file systems report them).
bool close_streams(Run& run) {
    bool closed = true;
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

int restore(Run& run) {
    run.input = std::fopen(run.input_path, "rb");
    if (run.input == nullptr) {
        std::fprintf(stderr, "Error opening input file '%s'!\n", run.input_path);
        return fail(run);
    }
    // The header and TOC are checked as lzpt_read_toc checks them, but the
    // TOC is read a window at a time while the blocks are restored.
    ContainerSource container;
    const lzpt_status status = open_container(run.input, &container);
    if (status != LZPT_STATUS_OK) {
        lzpt_report_toc_failure(status);
        std::fputs("Error reading TOC!\n", stderr);
        return fail(run);
    }
    const auto block_count = static_cast<int>(container.header.block_count);

    std::printf("Decompressing '%s' (%d blocks) to '%s' ...", run.input_path, block_count, run.output_path);
    std::fflush(stdout);

    // Opening the input for writing would truncate the container before it is read.
    if (!names_input_file(run.input_path, run.input, run.output_path)) {
        run.output = std::fopen(run.output_path, "wb");
    }
    if (run.output == nullptr) {
        std::fprintf(stderr, "Error creating output file '%s'!\n", run.output_path);
        return fail(run);
    }
    // Each block is written whole in one call: no stream buffer to fill.
    std::setvbuf(run.output, nullptr, _IONBF, 0);
    run.created = identify_output(run.output);

    switch (restore_blocks(container, run.output, restore_thread_count(std::getenv("LZPT_THREADS")))) {
        case RestoreEnd::done:
            break;
        case RestoreEnd::failed:
            return fail(run);
        case RestoreEnd::short_block:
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
