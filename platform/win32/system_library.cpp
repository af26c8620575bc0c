#include "platform/win32/system_library.h"

#include <string>

namespace tw::platform {

FARPROC systemFunctionAddress(const wchar_t* library, const char* function) {
    // LOAD_LIBRARY_SEARCH_SYSTEM32, named here: the system's headers may be
    // older than the systems that know it. A system without it (Windows 7
    // before KB2533623) is given the library's full path in the system
    // folder, and its imports come from there first.
    constexpr DWORD kSearchSystem32 = 0x00000800;
    HMODULE module = LoadLibraryExW(library, nullptr, kSearchSystem32);
    if (module == nullptr && GetLastError() == ERROR_INVALID_PARAMETER) {
        wchar_t folder[MAX_PATH] = {};
        const UINT length = GetSystemDirectoryW(folder, MAX_PATH);
        if (length == 0 || length >= MAX_PATH) return nullptr;
        const std::wstring path = std::wstring(folder, length) + L"\\" + library;
        module = LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    }
    if (module == nullptr) return nullptr;
    return GetProcAddress(module, function);
}

}  // namespace tw::platform
