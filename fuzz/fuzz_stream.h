// A read-only standard stream over a fuzz input held in memory, for the
// targets that drive code reading a FILE*.
#ifndef LZPT_FUZZ_STREAM_H
#define LZPT_FUZZ_STREAM_H

#include <cstddef>
#include <cstdint>
#include <cstdio>

#ifdef _WIN32
#include <process.h>
#include <filesystem>
#include <string>
#endif

class ByteStream {
public:
    ByteStream(const std::uint8_t* data, std::size_t size) {
#ifdef _WIN32
        // The Windows C runtime has no memory streams: a scratch file instead
        // (only the corpus replay runs there).
        path_ = (std::filesystem::temp_directory_path() / ("lzpt-fuzz-" + std::to_string(_getpid()))).string();
        stream_ = std::fopen(path_.c_str(), "w+b");
        if (stream_ != nullptr && std::fwrite(data, 1, size, stream_) != size) {
            close();
        }
#else
        // An empty buffer is refused by some fmemopen implementations.
        stream_ = size == 0 ? std::fopen("/dev/null", "rb") : fmemopen(const_cast<std::uint8_t*>(data), size, "rb");
#endif
    }
    ~ByteStream() { close(); }
    ByteStream(const ByteStream&) = delete;
    ByteStream& operator=(const ByteStream&) = delete;

    std::FILE* get() const { return stream_; }

private:
    void close() {
        if (stream_ != nullptr) {
            std::fclose(stream_);
            stream_ = nullptr;
        }
#ifdef _WIN32
        std::remove(path_.c_str());
#endif
    }

    std::FILE* stream_ = nullptr;
#ifdef _WIN32
    std::string path_;
#endif
};

#endif
