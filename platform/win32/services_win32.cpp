// Start-up services for Windows: the executable's path, folder and
// command-line arguments, the temporary folder and unique names in it, the
// executable's own resources and the user's Documents folder and language.
#include <shlobj.h>
#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include "platform/platform.h"
#include "platform/process.h"
#include "platform/win32/system_library.h"
#include "platform/win32/user_only_security.h"
#include "platform/win32/wide.h"

namespace tw::platform {

std::string executableDirectory() {
    // Grow the buffer until the whole path fits (long paths exceed MAX_PATH).
    std::wstring buffer(MAX_PATH + 1, L'\0');
    for (;;) {
        const DWORD size = static_cast<DWORD>(buffer.size());
        const DWORD length = GetModuleFileNameW(nullptr, buffer.data(), size);
        if (length == 0) return std::string(1, kSeparator);
        if (length < size) {
            buffer.resize(length);
            break;
        }
        buffer.resize(buffer.size() * 2);
    }
    const auto cut = buffer.rfind(L'\\');
    if (cut == std::wstring::npos) return std::string(1, kSeparator);
    return narrow(std::wstring_view(buffer).substr(0, cut + 1));
}

std::string temporaryDirectory() {
    wchar_t buffer[MAX_PATH + 1] = {};
    const DWORD length = GetTempPathW(MAX_PATH + 1, buffer);
    if (length == 0 || length > MAX_PATH) return std::string();
    std::string folder = narrow(std::wstring_view(buffer, length));
    if (!folder.empty() && folder.back() != '\\') folder += '\\';
    return folder;
}

std::string createUniqueFile(const std::string& folder, const std::string& prefix) {
    wchar_t buffer[MAX_PATH + 1] = {};
    if (GetTempFileNameW(widen(folder).c_str(), widen(prefix).c_str(), 0, buffer) == 0) {
        throw FileError(FileOperation::CreateUniqueIn, folder, static_cast<int>(GetLastError()));
    }
    return narrow(buffer);
}

std::string randomHexDigits(std::size_t count) { return narrow(randomHex(count)); }

std::optional<std::span<const uint8_t>> findResource(const std::string& type, int id) {
    HMODULE self = GetModuleHandleW(nullptr);
    const std::wstring typeName = widen(type);
    HRSRC found = FindResourceW(self, MAKEINTRESOURCEW(id), typeName.c_str());
    if (found == nullptr) return std::nullopt;
    HGLOBAL loaded = LoadResource(self, found);
    if (loaded == nullptr) return std::nullopt;
    const void* bytes = LockResource(loaded);
    const DWORD size = SizeofResource(self, found);
    if (bytes == nullptr) return std::nullopt;
    // Resources stay mapped for the life of the module: no unlock or free.
    return std::span<const uint8_t>(static_cast<const uint8_t*>(bytes), size);
}

std::string documentsDirectory() {
    // The shell's and COM's functions, loaded from the system folder
    // (system_library.h).
    static const auto specialFolderLocation = systemFunction<decltype(&SHGetSpecialFolderLocation)>(
        L"shell32.dll", "SHGetSpecialFolderLocation");
    static const auto pathFromIdList =
        systemFunction<decltype(&SHGetPathFromIDListW)>(L"shell32.dll", "SHGetPathFromIDListW");
    static const auto taskMemFree =
        systemFunction<decltype(&CoTaskMemFree)>(L"ole32.dll", "CoTaskMemFree");
    if (specialFolderLocation == nullptr || pathFromIdList == nullptr || taskMemFree == nullptr)
        return std::string();
    PIDLIST_ABSOLUTE item = nullptr;
    if (FAILED(specialFolderLocation(nullptr, CSIDL_PERSONAL, &item)) || item == nullptr) {
        return std::string();
    }
    wchar_t buffer[512] = {};
    const BOOL ok = pathFromIdList(item, buffer);
    taskMemFree(item);
    if (!ok) return std::string();
    // Callers append "\TecmoKoei\..." themselves; the shell may hand back a
    // folder with its separator (always so for a drive root).
    std::wstring folder = buffer;
    while (!folder.empty() && folder.back() == L'\\') folder.pop_back();
    return narrow(folder);
}

std::string executablePath() {
    // Grow the buffer until the whole path fits (long paths exceed MAX_PATH).
    std::wstring buffer(MAX_PATH + 1, L'\0');
    for (;;) {
        const DWORD size = static_cast<DWORD>(buffer.size());
        const DWORD length = GetModuleFileNameW(nullptr, buffer.data(), size);
        if (length == 0)
            throw FileError(FileOperation::Locate, "the executable",
                            static_cast<int>(GetLastError()));
        if (length < size) {
            buffer.resize(length);
            return narrow(buffer);
        }
        buffer.resize(buffer.size() * 2);
    }
}

std::vector<std::string> commandLineArguments() {
    static const auto toArgv =
        systemFunction<decltype(&CommandLineToArgvW)>(L"shell32.dll", "CommandLineToArgvW");
    std::vector<std::string> arguments;
    if (toArgv == nullptr) return arguments;
    int count = 0;
    LPWSTR* words = toArgv(GetCommandLineW(), &count);
    if (words == nullptr) return arguments;
    for (int i = 1; i < count; ++i) arguments.push_back(narrow(words[i]));
    LocalFree(words);
    return arguments;
}

texts::Language userLanguage() {
    return PRIMARYLANGID(GetUserDefaultUILanguage()) == LANG_CHINESE ? texts::Language::Chinese
                                                                     : texts::Language::English;
}

}  // namespace tw::platform
