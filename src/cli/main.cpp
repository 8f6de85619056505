// unlzpt: restores a file from an LZPT container, block by block.
#include "file_identity.h"
#include "lzpt_codec.h"
#include "lzpt_container.h"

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
    std::uint8_t* toc = nullptr;
    std::int32_t block_count = 0;
    std::uint8_t* compressed = nullptr;
    std::uint8_t* block = nullptr;
};

void close_streams(Run& run) {
    if (run.input != nullptr) {
        std::fclose(run.input);
        run.input = nullptr;
    }
    if (run.output != nullptr) {
        std::fclose(run.output);
        run.output = nullptr;
    }
}

void release_buffers(Run& run) {
    if (run.toc != nullptr) {
        lzpt_free_toc(run.toc, run.block_count);
        run.toc = nullptr;
    }
    std::free(run.compressed);
    run.compressed = nullptr;
    std::free(run.block);
    run.block = nullptr;
}

// Clean-up after a failure whose message has been printed.
int fail(Run& run) {
    close_streams(run);
    remove_output(run.output_path, run.created);
    release_buffers(run);
    return 1;
}

// A block that ran out of input keeps the blocks written before it: the output
// is closed, not removed.
int fail_short_block(Run& run) {
    std::fputs("ERROR!\n", stdout);
    close_streams(run);
    release_buffers(run);
    return 1;
}

// The block is written and flushed at once, so a write the system refuses (a
// full disk, a size limit) shows here and never after "Done".
bool write_block(std::FILE* out, const std::uint8_t* data, std::uint64_t size) {
    return std::fwrite(data, 1, size, out) == size && std::fflush(out) == 0;
}

int restore(Run& run) {
    run.input = std::fopen(run.input_path, "rb");
    if (run.input == nullptr) {
        std::fprintf(stderr, "Error opening input file '%s'!\n", run.input_path);
        return fail(run);
    }
    // The reader seeks to every block and reads it whole, and each block is
    // written whole: unbuffered streams make that one system call each, with
    // no stream buffer filled and thrown away around it.
    std::setvbuf(run.input, nullptr, _IONBF, 0);
    if (lzpt_read_toc(run.input, &run.toc, &run.block_count) != 0) {
        std::fputs("Error reading TOC!\n", stderr);
        return fail(run);
    }

    std::printf("Decompressing '%s' (%d blocks) to '%s' ...", run.input_path, run.block_count, run.output_path);
    std::fflush(stdout);

    // Opening the input for writing would truncate the container before it is read.
    if (!names_input_file(run.input_path, run.input, run.output_path)) {
        run.output = std::fopen(run.output_path, "wb");
    }
    if (run.output == nullptr) {
        std::fprintf(stderr, "Error creating output file '%s'!\n", run.output_path);
        return fail(run);
    }
    std::setvbuf(run.output, nullptr, _IONBF, 0);
    run.created = identify_output(run.output);

    const auto block_count = static_cast<std::uint64_t>(run.block_count);
    for (std::int32_t index = 0; index < run.block_count; ++index) {
        std::uint64_t compressed_count = 0;
        // "LZTP" in the block messages is the tool's spelling, kept as users see it.
        if (lzpt_read_block(run.input, index, run.toc, block_count, &run.compressed, &compressed_count) != 0) {
            std::fprintf(stderr, "Error reading LZTP block #%d\n", index);
            return fail(run);
        }
        std::uint64_t produced = 0;
        // Counts of 2^31 and more wrap negative, which the decoder refuses.
        const int status = lzpt_decompress_block(run.compressed, static_cast<std::int32_t>(compressed_count),
                                                 &run.block, &produced);
        if (status == LZPT_SHORT_BLOCK) {
            return fail_short_block(run);
        }
        if (status != LZPT_OK) {
            std::fprintf(stderr, "Error decompressing LZTP block #%d\n", index);
            return fail(run);
        }
        std::free(run.compressed);
        run.compressed = nullptr;

        if (!write_block(run.output, run.block, produced)) {
            std::fprintf(stderr, "Error writing LZTP block #%d\n", index);
            return fail(run);
        }
        std::free(run.block);
        run.block = nullptr;
    }

    close_streams(run);
    std::fputs("Done\n", stdout);
    release_buffers(run);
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
