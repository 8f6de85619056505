// A read-only standard stream over a fuzz input, on a descriptor of its own
// (a file in memory, or on Windows a scratch file), for the targets that
// drive code reading a FILE* or its descriptor.
#ifndef LZPT_FUZZ_STREAM_H
#define LZPT_FUZZ_STREAM_H

#include <cstddef>
#include <cstdint>
#include <cstdio>

#ifdef _WIN32
#include <process.h>
#include <filesystem>
#include <string>
#else
#include <sys/mman.h>
#include <unistd.h>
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
        // A file in memory with a descriptor, as every input lzpt reads has.
        const int fd = memfd_create("lzpt-fuzz", 0);
        if (fd < 0) {
            return;
        }
        for (std::size_t done = 0; done < size;) {
            const ssize_t put = write(fd, data + done, size - done);
            if (put <= 0) {
                ::close(fd);
                return;
            }
            done += static_cast<std::size_t>(put);
        }
        stream_ = lseek(fd, 0, SEEK_SET) == 0 ? fdopen(fd, "rb") : nullptr;
        if (stream_ == nullptr) {
            ::close(fd);
        }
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
