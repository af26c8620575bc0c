// Dynamic libraries for Windows. A 32-bit __stdcall export carries its
// decoration ("_LW_Free@4") in the export table, so names are looked up as
// given.
#include <windows.h>

#include "platform/platform.h"
#include "platform/win32/wide.h"

namespace tw::platform {

namespace {

class WindowsLibrary final : public Library {
  public:
    explicit WindowsLibrary(HMODULE module) : module_(module) {}
    WindowsLibrary(const WindowsLibrary&) = delete;
    WindowsLibrary& operator=(const WindowsLibrary&) = delete;
    ~WindowsLibrary() override { FreeLibrary(module_); }

    void* symbol(const std::string& decoratedName) const override {
        return reinterpret_cast<void*>(GetProcAddress(module_, decoratedName.c_str()));
    }

  private:
    HMODULE module_;
};

// The flags of the safe search order, named here: the system's headers may
// be older than the systems that know them.
constexpr DWORD kSearchDllLoadDir = 0x00000100;  // LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR
constexpr DWORD kSearchSystem32 = 0x00000800;    // LOAD_LIBRARY_SEARCH_SYSTEM32

}  // namespace

void limitLibrarySearch() {
    // Windows 7 without its update KB2533623 has no SetDefaultDllDirectories:
    // looked up here, so the program still starts there.
    using SetDefaultDllDirectoriesFn = BOOL(WINAPI*)(DWORD);
    if (HMODULE kernel = GetModuleHandleW(L"kernel32.dll")) {
        const auto setDefault = reinterpret_cast<SetDefaultDllDirectoriesFn>(
            reinterpret_cast<void*>(GetProcAddress(kernel, "SetDefaultDllDirectories")));
        if (setDefault != nullptr) setDefault(kSearchSystem32);
    }
    // Takes the current folder out of the search order everywhere.
    SetDllDirectoryW(L"");
}

bool isAbsolutePath(const std::string& path) {
    const auto separator = [](char c) { return c == '\\' || c == '/'; };
    const bool driveRoot =
        path.size() >= 3 &&
        ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z')) &&
        path[1] == ':' && separator(path[2]);
    const bool share =
        path.size() >= 3 && separator(path[0]) && separator(path[1]) && !separator(path[2]);
    return driveRoot || share;
}

std::string absolutePath(const std::string& path) {
    const std::wstring wide = widen(path);
    const DWORD needed = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
    if (needed == 0) return path;
    std::wstring full(needed, L'\0');
    const DWORD length = GetFullPathNameW(wide.c_str(), needed, full.data(), nullptr);
    if (length == 0 || length >= needed) return path;
    full.resize(length);
    return narrow(full);
}

std::optional<std::string> absoluteFilePath(const std::string& path) {
    if (path.empty()) return std::nullopt;
    const std::string full = absolutePath(path);
    const DWORD attributes = GetFileAttributesW(widen(full).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
        return std::nullopt;
    return full;
}

std::unique_ptr<Library> loadLibrary(const std::string& path) {
    if (!isAbsolutePath(path)) {
        throw FileError(FileOperation::LoadDynamicLibrary, path, ERROR_INVALID_PARAMETER,
                        texts::Message(texts::MessageId::LibraryPathNotAbsolute));
    }
    const std::wstring wide = widen(path);
    // Its dependencies from its own folder or the system folder only.
    HMODULE module = LoadLibraryExW(wide.c_str(), nullptr, kSearchDllLoadDir | kSearchSystem32);
    if (module == nullptr && GetLastError() == ERROR_INVALID_PARAMETER) {
        // A system that knows no such flags: its own folder first, then the
        // usual order, which limitLibrarySearch has rid of the current folder.
        module = LoadLibraryExW(wide.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    }
    if (module == nullptr) {
        throw FileError(FileOperation::LoadDynamicLibrary, path, static_cast<int>(GetLastError()));
    }
    return std::make_unique<WindowsLibrary>(module);
}

}  // namespace tw::platform
