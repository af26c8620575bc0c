// Paths as the system spells them: its folder separator, a folder with the
// separator at its end, and the file name at the end of a path. Plain string
// work, the same code on every system.
#pragma once

#include <string>

namespace tw::platform {

// The folder separator the system uses in paths it builds and returns.
#if defined(_WIN32)
inline constexpr char kSeparator = '\\';
#else
inline constexpr char kSeparator = '/';
#endif

// `folder` ending in the separator (one is added unless it ends in one).
inline std::string withSeparator(std::string folder) {
    if (folder.empty() || folder.back() != kSeparator) folder += kSeparator;
    return folder;
}

// The last part of a path: the file name after the last separator ('/' also
// counts on Windows; on POSIX a backslash is a plain name character).
inline std::string fileNameOf(const std::string& path) {
    const auto cut = path.find_last_of(kSeparator == '\\' ? "\\/" : "/");
    return cut == std::string::npos ? path : path.substr(cut + 1);
}

}  // namespace tw::platform
