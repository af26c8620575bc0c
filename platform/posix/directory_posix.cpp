// Directory search by wildcard pattern, in the order the file system returns
// the entries, as the save-folder run needs it.
#include <dirent.h>
#include <fnmatch.h>
#include <sys/stat.h>

#include <cctype>
#include <cerrno>

#include "platform/platform.h"

namespace tw::platform {

namespace {

#if !defined(FNM_CASEFOLD)
std::string lowerAscii(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}
#endif

// Wildcards match regardless of case, as the Windows search does. A leading
// dot is an ordinary character there, so FNM_PERIOD is not used.
bool matchesWildcard(const std::string& wildcard, const std::string& name) {
#if defined(FNM_CASEFOLD)
    return fnmatch(wildcard.c_str(), name.c_str(), FNM_CASEFOLD) == 0;
#else
    return fnmatch(lowerAscii(wildcard).c_str(), lowerAscii(name).c_str(), 0) == 0;
#endif
}

bool entryIsDirectory(const std::string& fullPath, const dirent& entry) {
#if defined(_DIRENT_HAVE_D_TYPE)
    if (entry.d_type == DT_DIR) return true;
    if (entry.d_type != DT_UNKNOWN && entry.d_type != DT_LNK) return false;
#else
    (void)entry;
#endif
    struct stat st {};
    return ::stat(fullPath.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

bool isLink(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

std::vector<DirectoryEntry> findFiles(const std::string& pattern) {
    std::vector<DirectoryEntry> found;
    // The folder part keeps its separator, so "<folder part><name>" is the
    // entry's full path; a pattern without a separator searches the current
    // folder.
    const auto cut = pattern.rfind(kSeparator);
    const std::string folderPart =
        cut == std::string::npos ? std::string() : pattern.substr(0, cut + 1);
    const std::string wildcard = cut == std::string::npos ? pattern : pattern.substr(cut + 1);
    if (wildcard.empty()) return found;

    const std::string folder = folderPart.empty() ? "." : folderPart;
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) {
        // A folder that is not there holds nothing; one that is there but
        // cannot be listed is an error, never "no entries".
        if (errno == ENOENT || errno == ENOTDIR) return found;
        throw FileError(FileOperation::OpenFolder, folder, errno);
    }
    for (;;) {
        // readdir tells the end of the folder from a failure only by errno.
        errno = 0;
        const dirent* entry = ::readdir(dir);
        if (entry == nullptr) {
            const int code = errno;
            ::closedir(dir);
            if (code != 0) throw FileError(FileOperation::OpenFolder, folder, code);
            return found;
        }
        const std::string name = entry->d_name;
        if (!matchesWildcard(wildcard, name)) continue;
        DirectoryEntry result;
        result.name = name;
        result.fullPath = folderPart + name;
        result.isDirectory =
            name == "." || name == ".." || entryIsDirectory(result.fullPath, *entry);
        result.isLink = name != "." && name != ".." && isLink(result.fullPath);
        found.push_back(std::move(result));
    }
}

}  // namespace tw::platform
