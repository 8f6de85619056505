#include "output_guard.h"

#include "file_identity.h"
#include "signals.h"
#include "stream.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>

namespace lzpt {

namespace {

// Written by the main thread, read by the handler: the path is published last
// (release) and taken first (acquire), so the identity is always its own.
std::atomic<char*> guarded_path{nullptr};
OutputFile guarded_file;
std::atomic<int> guarded_descriptor{-1};

// Async-signal-safe on POSIX: remove_output takes lstat and unlink only.
// Returns the path, for the caller to free outside a signal handler.
char* remove_guarded() {
    char* const path = guarded_path.exchange(nullptr, std::memory_order_acq_rel);
    if (path == nullptr) {
        return nullptr;
    }
    const int descriptor = guarded_descriptor.exchange(-1);
    if (descriptor >= 0) {
        close_before_removal(descriptor);
    }
    remove_output(path, guarded_file);
    return path;
}

void on_end() { remove_guarded(); }

}  // namespace

void guard_install() {
    ignore_file_size_signal();
    on_end_request(on_end);
}

void guard_hold() { hold_end_requests(); }

void guard_resume() { resume_end_requests(); }

char* guard_copy_path(const char* path) {
    const std::size_t size = std::strlen(path) + 1;
    char* copy = static_cast<char*>(std::malloc(size));
    if (copy == nullptr) {
        throw std::bad_alloc();
    }
    std::memcpy(copy, path, size);
    return copy;
}

void guard_arm(char* path, std::FILE* file) {
    guarded_descriptor.store(stream_fd(file));
    guarded_file = identify_output(file);
    guarded_path.store(path, std::memory_order_release);
}

void guard_disarm() { std::free(guarded_path.exchange(nullptr, std::memory_order_acq_rel)); }

void guard_remove() {
    guarded_descriptor.store(-1);  // the caller closed it
    guard_hold();
    char* const path = remove_guarded();
    guard_resume();
    std::free(path);
}

}  // namespace lzpt
