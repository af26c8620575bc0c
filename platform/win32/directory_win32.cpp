// Directory search for Windows: FindFirstFileW / FindNextFileW, entries in
// the order the file system returns them.
#include <windows.h>

#include "platform/platform.h"
#include "platform/win32/wide.h"

namespace tw::platform {

namespace {

class FindHandle {
  public:
    explicit FindHandle(HANDLE handle) : handle_(handle) {}
    FindHandle(const FindHandle&) = delete;
    FindHandle& operator=(const FindHandle&) = delete;
    ~FindHandle() {
        if (handle_ != INVALID_HANDLE_VALUE) FindClose(handle_);
    }
    HANDLE get() const { return handle_; }

  private:
    HANDLE handle_;
};

}  // namespace

bool isLink(const std::string& path) {
    const DWORD attributes = GetFileAttributesW(systemPath(path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES &&
           (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

std::vector<DirectoryEntry> findFiles(const std::string& pattern) {
    std::vector<DirectoryEntry> entries;
    // The folder part keeps its separator (or the colon of "C:*.n14") so
    // that folder + name is the entry's path, spelled as the caller spelled
    // the folder.
    const auto cut = pattern.find_last_of("\\/:");
    const std::string folder =
        cut == std::string::npos ? std::string() : pattern.substr(0, cut + 1);

    WIN32_FIND_DATAW data;
    FindHandle search(FindFirstFileW(systemPath(pattern).c_str(), &data));
    // Nothing found, a missing folder and a name no folder can have mean
    // "no entries"; any other
    // failure (access denied, a device error) is an error of the folder.
    if (search.get() == INVALID_HANDLE_VALUE) {
        const DWORD code = GetLastError();
        if (code == ERROR_FILE_NOT_FOUND || code == ERROR_NO_MORE_FILES ||
            code == ERROR_PATH_NOT_FOUND || code == ERROR_DIRECTORY || code == ERROR_INVALID_NAME ||
            code == ERROR_FILENAME_EXCED_RANGE)
            return entries;
        throw FileError(FileOperation::OpenFolder, folder.empty() ? pattern : folder,
                        static_cast<int>(code));
    }
    for (;;) {
        DirectoryEntry entry;
        entry.name = narrow(data.cFileName);
        entry.fullPath = folder + entry.name;
        entry.isDirectory = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
        entry.isLink = (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
        entries.push_back(std::move(entry));
        if (!FindNextFileW(search.get(), &data)) {
            // The end of the folder, or a listing cut short: the saves after
            // it would go unseen.
            const DWORD code = GetLastError();
            if (code == ERROR_NO_MORE_FILES) return entries;
            throw FileError(FileOperation::OpenFolder, folder.empty() ? pattern : folder,
                            static_cast<int>(code));
        }
    }
}

}  // namespace tw::platform
