/*
 * Gives tests uniquely named temporary directories that live as long as their object, and
 * whole-file binary reads and writes that throw when a file cannot be opened.
 */
#include "scratch_files.h"

#include <atomic>
#include <chrono>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace lzpt_test {

ScratchDir::ScratchDir() {
    // Sets apart directories made by one process within the same clock tick.
    static std::atomic<unsigned> counter{0};
    const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
    path_ = std::filesystem::temp_directory_path() /
            ("lzpt-test-" + std::to_string(stamp) + "-" + std::to_string(counter++));
    std::filesystem::create_directories(path_);
}

ScratchDir::~ScratchDir() {
    std::error_code ec;
    // With ec a filesystem error is not thrown; an exception leaving a destructor would end the
    // test program.
    std::filesystem::remove_all(path_, ec);
}

std::string utf8(const std::filesystem::path& path) {
    // In C++20 this holds char8_t, hence the copy into char.
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

void write_file(const std::filesystem::path& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out) {
        throw std::runtime_error("cannot write " + path.string());
    }
}

Bytes read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw std::runtime_error("cannot read " + path.string());
    }
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace lzpt_test
