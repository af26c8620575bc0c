/*
 * Gives a Windows test a folder of its own, removed with its contents afterwards, and the means to
 * fill and inspect it. Copying, writing and creating throw when Windows refuses, so a test does
 * not run on a half-made set-up. Removal ignores the results of its delete calls, as it runs from
 * the destructor.
 */
#include "tests/support/scratch_folder.h"

#include <windows.h>

#include <stdexcept>

#include "platform/platform.h"
#include "platform/win32/wide.h"

namespace tw::platform::testing {

ScratchFolder::ScratchFolder() {
    // The unique file only lends its name: it is removed again, and the folder takes that name
    // with .d added.
    const std::string file = createUniqueFile(temporaryDirectory(), "twt");
    removeFile(file);
    path_ = file + ".d\\";
    if (!CreateDirectoryW(widen(path_).c_str(), nullptr)) {
        throw std::runtime_error("cannot create scratch folder " + path_);
    }
}

// removeTree adds its own separator, so the trailing one is cut off.
ScratchFolder::~ScratchFolder() { removeTree(path_.substr(0, path_.size() - 1)); }

void removeTree(const std::string& folder) {
    for (const DirectoryEntry& entry : findFiles(folder + "\\*")) {
        if (entry.name == "." || entry.name == "..") continue;
        // Tested before isDirectory, so that a link to a folder is never descended into.
        // RemoveDirectoryW takes a directory link; a file link makes it fail and falls to
        // DeleteFileW.
        if (entry.isLink) {
            // The link goes, never what it leads to.
            if (!RemoveDirectoryW(systemPath(entry.fullPath).c_str()))
                DeleteFileW(systemPath(entry.fullPath).c_str());
        } else if (entry.isDirectory) {
            removeTree(entry.fullPath);
        } else {
            // DeleteFileW refuses a read-only file, so the attributes are reset first.
            SetFileAttributesW(systemPath(entry.fullPath).c_str(), FILE_ATTRIBUTE_NORMAL);
            DeleteFileW(systemPath(entry.fullPath).c_str());
        }
    }
    SetFileAttributesW(systemPath(folder).c_str(), FILE_ATTRIBUTE_NORMAL);
    // Comes last because Windows removes only empty folders.
    RemoveDirectoryW(systemPath(folder).c_str());
}

void copyFile(const std::string& from, const std::string& to) {
    if (!CopyFileW(systemPath(from).c_str(), systemPath(to).c_str(), FALSE))
        throw std::runtime_error("cannot copy " + from + " to " + to);
}

void copyDemoGame(const std::string& demo, const std::string& game) {
    // The parent comes first, as CreateDirectoryW makes one level at a time. It also fails on an
    // existing folder, so game must be new.
    for (const std::string& folder : {game, game + "\\SCENARIO"}) {
        if (!CreateDirectoryW(systemPath(folder).c_str(), nullptr))
            throw std::runtime_error("cannot make " + folder);
    }
    copyFile(demo + "\\game\\NOBU14.exe", game + "\\NOBU14.exe");
    for (const DirectoryEntry& e : findFiles(demo + "\\game\\SCENARIO\\*.n14"))
        copyFile(e.fullPath, game + "\\SCENARIO\\" + e.name);
}

bool runningUnderWine() {
    HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    // Wine's ntdll exports this function and the one in Windows does not.
    return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

void writeFile(const std::string& path, const std::string& text) {
    ScopedHandle file(CreateFileW(widen(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                  FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.valid()) throw std::runtime_error("cannot create " + path);
    // Starts at 0, so a failed write of non-empty text shows up as a short count.
    DWORD written = 0;
    WriteFile(file.get(), text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    if (written != text.size()) throw std::runtime_error("cannot write " + path);
}

std::string contentOf(const std::string& path) {
    const auto bytes = readWholeFile(path, uint64_t{1} << 24);
    return std::string(bytes.begin(), bytes.end());
}

std::vector<std::string> namesIn(const std::string& folder) {
    std::vector<std::string> names;
    // Here the folder must already end in a separator, unlike for removeTree.
    for (const auto& entry : findFiles(folder + "*")) {
        if (entry.name != "." && entry.name != "..") names.push_back(entry.name);
    }
    return names;
}

}  // namespace tw::platform::testing
