#include "scratch_folder.h"

#include <windows.h>

#include <stdexcept>

#include "platform/platform.h"
#include "platform/win32/wide.h"

namespace tw::platform::testing {

namespace {

void removeTree(const std::wstring& folder, int depth) {
    WIN32_FIND_DATAW data;
    HANDLE search = FindFirstFileW((folder + L"*").c_str(), &data);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            const std::wstring name = data.cFileName;
            if (name == L"." || name == L"..") continue;
            const std::wstring path = folder + name;
            SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
            if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
                if (depth > 0) removeTree(path + L"\\", depth - 1);
            } else {
                DeleteFileW(path.c_str());
            }
        } while (FindNextFileW(search, &data));
        FindClose(search);
    }
    RemoveDirectoryW(folder.c_str());
}

}  // namespace

ScratchFolder::ScratchFolder() {
    const std::string file = createUniqueFile(temporaryDirectory(), "twt");
    removeFile(file);
    path_ = file + ".d\\";
    if (!CreateDirectoryW(widen(path_).c_str(), nullptr)) {
        throw std::runtime_error("cannot create scratch folder " + path_);
    }
}

ScratchFolder::~ScratchFolder() { removeTree(widen(path_), 2); }

bool runningUnderWine() {
    HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

void writeFile(const std::string& path, const std::string& text) {
    ScopedHandle file(CreateFileW(widen(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                  FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.valid()) throw std::runtime_error("cannot create " + path);
    DWORD written = 0;
    WriteFile(file.get(), text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    if (written != text.size()) throw std::runtime_error("cannot write " + path);
}

std::string contentOf(const std::string& path) {
    const auto bytes = readWholeFile(path);
    return std::string(bytes.begin(), bytes.end());
}

std::vector<std::string> namesIn(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : findFiles(folder + "*")) {
        if (entry.name != "." && entry.name != "..") names.push_back(entry.name);
    }
    return names;
}

}  // namespace tw::platform::testing
