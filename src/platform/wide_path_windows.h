// File names for the system's wide calls (Windows only): every call of
// src/platform that opens, inspects or removes a file by name takes its name
// through wide_path.
#ifndef LZPT_WIDE_PATH_WINDOWS_H
#define LZPT_WIDE_PATH_WINDOWS_H

#include <string>

namespace lzpt {

// `path`, UTF-8 as the command line gives it, in UTF-16. A name whose full
// form is MAX_PATH (260) characters or longer, past which the system's
// calls refuse a plain name, is given in full (GetFullPathNameW: relative
// names resolved against the current directory, . and .. taken out, / made
// \) behind the \\?\ prefix (\\?\UNC\server\share\... for \\server\share\...),
// which takes up to 32,767 characters. Any shorter name, a device name (NUL,
// CON) and a name already in the \\?\ or \\.\ form pass unchanged (bytes
// that are not UTF-8 become U+FFFD, as the system's narrow calls make them).
std::wstring wide_path(const char* path);

}  // namespace lzpt

#endif
