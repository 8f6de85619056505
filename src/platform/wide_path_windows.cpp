#include "wide_path_windows.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

namespace lzpt {

namespace {

std::wstring widened(const char* path) {
    const int n = MultiByteToWideChar(CP_UTF8, 0, path, -1, nullptr, 0);
    if (n <= 0) {
        return {};
    }
    std::wstring wide(static_cast<std::size_t>(n), L'\0');
    if (MultiByteToWideChar(CP_UTF8, 0, path, -1, wide.data(), n) != n) {
        return {};
    }
    wide.resize(static_cast<std::size_t>(n - 1));  // without the terminator
    return wide;
}

// The name as GetFullPathNameW completes it; empty on failure.
std::wstring full_path(const std::wstring& name) {
    std::wstring full(MAX_PATH, L'\0');
    for (int tries = 0; tries < 2; ++tries) {
        const DWORD n = GetFullPathNameW(name.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
        if (n == 0) {
            return {};
        }
        if (n < full.size()) {
            full.resize(n);
            return full;
        }
        full.assign(n, L'\0');  // n counts the terminator when the room was short
    }
    return {};
}

bool starts_with(const std::wstring& text, const wchar_t* prefix) { return text.rfind(prefix, 0) == 0; }

}  // namespace

std::wstring wide_path(const char* path) {
    std::wstring wide = widened(path);
    if (wide.empty() || starts_with(wide, L"\\\\?\\") || starts_with(wide, L"\\\\.\\")) {
        return wide;
    }
    // The system makes a relative name full before it measures it: the
    // full form is what must fit.
    const std::wstring full = full_path(wide);
    if (full.size() < MAX_PATH || starts_with(full, L"\\\\?\\") || starts_with(full, L"\\\\.\\")) {
        return wide;  // a device's full form is \\.\NAME; a failure (empty) is the call's to report
    }
    if (starts_with(full, L"\\\\")) {
        return L"\\\\?\\UNC\\" + full.substr(2);
    }
    return L"\\\\?\\" + full;
}

}  // namespace lzpt
