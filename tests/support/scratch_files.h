// Scratch files for tests.
#ifndef LZPT_TEST_SCRATCH_FILES_H
#define LZPT_TEST_SCRATCH_FILES_H

#include "container_builder.h"

#include <filesystem>
#include <string>

namespace lzpt_test {

// A fresh, empty directory, removed with everything in it when the object ends.
class ScratchDir {
public:
    ScratchDir();
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

// The path as UTF-8 text, as the tools take it on the command line on every
// platform (on Windows through the UTF-8 code page of their manifest).
std::string utf8(const std::filesystem::path& path);

void write_file(const std::filesystem::path& path, const Bytes& bytes);
Bytes read_file(const std::filesystem::path& path);

}  // namespace lzpt_test

#endif
