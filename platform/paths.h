// Paths as the system spells them: its folder separator, a folder with the
// separator at its end, the file name at the end of a path, and whether two
// paths name the same folder. Plain string work, the same code on every
// system.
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

// True when `text` is a path rather than a bare name: it holds a separator
// ('/' also counts on Windows).
inline bool namesAPath(const std::string& text) {
    return text.find('/') != std::string::npos || text.find(kSeparator) != std::string::npos;
}

// `path` absolute (against the current folder) and lexically normal ("." and
// ".." parts resolved, separators as '/', none at the end), in UTF-8; ASCII
// letters in lower case on Windows, whose file system compares them so. Two
// paths with the same key name the same folder, whatever way they are
// spelled; links are not followed.
std::string folderKey(const std::string& path);

// True when `a` and `b` are spellings of the same folder (folderKey).
inline bool sameFolder(const std::string& a, const std::string& b) {
    return folderKey(a) == folderKey(b);
}

}  // namespace tw::platform
