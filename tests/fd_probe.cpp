// The library through the standard descriptors, in a process of its own:
// "pack" writes the container of fd_probe_sample() to descriptor 1 through
// lzpt_output_to_fd; "restore" restores the container on descriptor 0
// (lzpt_source_from_fd) to descriptor 1. Exits with the library's status.
#include "lzpt.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

// Every byte value, line ends and Ctrl+Z among them, as the test builds it
// too: 200,000 bytes, i % 251 at byte i.
std::vector<std::uint8_t> sample() {
    std::vector<std::uint8_t> bytes(200000);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        bytes[i] = static_cast<std::uint8_t>(i % 251);
    }
    return bytes;
}

lzpt_status pack() {
    lzpt_output output{};
    lzpt_status status = lzpt_output_to_fd(1, &output);
    if (status != LZPT_STATUS_OK) {
        return status;
    }
    lzpt_writer_options options;
    lzpt_writer_options_init(&options);
    options.output = &output;
    lzpt_writer* writer = nullptr;
    status = lzpt_writer_new(&options, &writer);
    if (status == LZPT_STATUS_OK) {
        const std::vector<std::uint8_t> input = sample();
        status = lzpt_writer_write(writer, input.data(), input.size());
    }
    if (status == LZPT_STATUS_OK) {
        status = lzpt_writer_finish(writer);
    }
    lzpt_writer_free(writer);
    return status;
}

lzpt_status restore() {
    lzpt_source* source = nullptr;
    lzpt_output output{};
    lzpt_status status = lzpt_source_from_fd(0, &source);
    if (status == LZPT_STATUS_OK) {
        status = lzpt_output_to_fd(1, &output);
    }
    if (status == LZPT_STATUS_OK) {
        status = lzpt_restore(source, &output, nullptr, nullptr);
    }
    lzpt_source_free(source);
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2 || (std::strcmp(argv[1], "pack") != 0 && std::strcmp(argv[1], "restore") != 0)) {
        std::fputs("usage: fd_probe pack|restore\n", stderr);
        return 100;
    }
    return static_cast<int>(std::strcmp(argv[1], "pack") == 0 ? pack() : restore());
}
