// Running processes on Windows: a Toolhelp snapshot gives every process with
// its parent and image name; the full image path comes from
// QueryFullProcessImageNameW on a handle opened with the least right that
// allows it, so that processes of the same user are always readable; a
// lister keeps that handle and the path while the process runs. What a
// file or folder is comes from GetFileInformationByHandle on a handle that
// follows junctions and links. Also the ransomware protection's registry
// setting, and the error codes with which Windows refuses a write.
#include <windows.h>
// After windows.h, which it needs.
#include <tlhelp32.h>

#include <map>
#include <mutex>

#include "platform/platform.h"
#include "platform/safeguards.h"
#include "platform/win32/wide.h"

namespace tw::platform {

namespace {

// The full image path of the process `handle` was opened on; empty when
// the system does not say.
std::string imagePathOf(HANDLE handle) {
    std::wstring buffer(1024, L'\0');
    for (;;) {
        DWORD size = static_cast<DWORD>(buffer.size());
        if (QueryFullProcessImageNameW(handle, 0, buffer.data(), &size)) {
            buffer.resize(size);
            return narrow(buffer);
        }
        if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || buffer.size() >= 32768) return {};
        buffer.resize(buffer.size() * 2);
    }
}

// A DWORD value of a key below HKEY_LOCAL_MACHINE, read from the 64-bit view
// of the registry where there is one (this is a 32-bit program).
std::optional<DWORD> machineValue(const wchar_t* key, const wchar_t* name) {
    HKEY opened = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, key, 0, KEY_QUERY_VALUE | KEY_WOW64_64KEY, &opened) !=
        ERROR_SUCCESS) {
        return std::nullopt;
    }
    DWORD value = 0, type = 0, size = sizeof value;
    const LSTATUS status =
        RegQueryValueExW(opened, name, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size);
    RegCloseKey(opened);
    if (status != ERROR_SUCCESS || type != REG_DWORD) return std::nullopt;
    return value;
}

}  // namespace

// Each process seen with its image path, by id, with a handle held open:
// while it is, the id names that process and no other, and its image stays
// the same.
struct ProcessLister::Known {
    struct Image {
        HANDLE process;
        std::string path;
    };
    std::mutex mutex;
    std::map<DWORD, Image> images;

    ~Known() {
        for (const auto& [id, image] : images) CloseHandle(image.process);
    }
};

ProcessLister::ProcessLister() : known_(std::make_unique<Known>()) {}
ProcessLister::~ProcessLister() = default;

std::vector<RunningProcess> ProcessLister::list() {
    const std::lock_guard<std::mutex> guard(known_->mutex);
    std::map<DWORD, Known::Image>& known = known_->images;
    std::vector<RunningProcess> processes;
    ScopedHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    if (!snapshot.valid())
        throw FileError(FileOperation::ListProcesses, "", static_cast<int>(GetLastError()));
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    // The list holds this process at least: a first entry that fails is a
    // list that could not be read.
    if (!Process32FirstW(snapshot.get(), &entry))
        throw FileError(FileOperation::ListProcesses, "", static_cast<int>(GetLastError()));
    std::map<DWORD, Known::Image> seen;
    for (BOOL more = TRUE; more; more = Process32NextW(snapshot.get(), &entry)) {
        RunningProcess process;
        process.id = entry.th32ProcessID;
        process.parentId = entry.th32ParentProcessID;
        process.name = narrow(entry.szExeFile);
        if (const auto found = known.find(entry.th32ProcessID); found != known.end()) {
            process.imagePath = found->second.path;
            seen.insert(known.extract(found));
        } else if (HANDLE handle =
                       OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, entry.th32ProcessID)) {
            // A process whose path cannot be read (or that cannot be opened)
            // is asked again by the next list.
            process.imagePath = imagePathOf(handle);
            if (process.imagePath.empty() ||
                !seen.emplace(entry.th32ProcessID, Known::Image{handle, process.imagePath}).second)
                CloseHandle(handle);
        }
        processes.push_back(std::move(process));
    }
    // The processes the list no longer holds have ended: their ids may go to
    // new processes once their handles are closed.
    for (const auto& [id, image] : known) CloseHandle(image.process);
    known = std::move(seen);
    return processes;
}

std::vector<RunningProcess> runningProcesses(bool) {
    // The snapshot gives every parent with no more work.
    ProcessLister once;
    return once.list();
}

unsigned long currentProcessId() { return GetCurrentProcessId(); }

std::optional<FileIdentity> fileIdentity(const std::string& path) {
    // A folder is opened by its name without the closing separator, except
    // a drive's root ("C:\").
    std::string name = path;
    while (name.size() > 1 && (name.back() == '\\' || name.back() == '/') &&
           !(name.size() == 3 && name[1] == ':'))
        name.pop_back();
    // Reading attributes needs no sharing from others; backup semantics
    // open folders as well as files.
    ScopedHandle file(CreateFileW(systemPath(name).c_str(), FILE_READ_ATTRIBUTES,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!file.valid()) return std::nullopt;
    BY_HANDLE_FILE_INFORMATION information{};
    if (!GetFileInformationByHandle(file.get(), &information)) return std::nullopt;
    return FileIdentity{information.dwVolumeSerialNumber,
                        (uint64_t{information.nFileIndexHigh} << 32) | information.nFileIndexLow};
}

std::string canonicalPath(const std::string& path) {
    const std::wstring wide = widen(path);
    const DWORD fullSize = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
    if (fullSize == 0) return path;
    std::wstring full(fullSize, L'\0');
    const DWORD fullLength = GetFullPathNameW(wide.c_str(), fullSize, full.data(), nullptr);
    if (fullLength == 0 || fullLength >= fullSize) return path;
    full.resize(fullLength);
    // Long names in place of 8.3 aliases, as running images are named.
    const DWORD longSize = GetLongPathNameW(full.c_str(), nullptr, 0);
    if (longSize == 0) return narrow(full);
    std::wstring longName(longSize, L'\0');
    const DWORD longLength = GetLongPathNameW(full.c_str(), longName.data(), longSize);
    if (longLength == 0 || longLength >= longSize) return narrow(full);
    longName.resize(longLength);
    return narrow(longName);
}

bool isWriteRefusal(int code) {
    return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND ||
           code == ERROR_ACCESS_DENIED;
}

std::optional<bool> controlledFolderAccessEnabled() {
    // A policy overrides the player's own choice. 1 blocks; 0 is off; 2 and
    // others only audit or guard disk sectors.
    for (const wchar_t* key :
         {L"SOFTWARE\\Policies\\Microsoft\\Windows Defender\\Windows Defender Exploit "
          L"Guard\\Controlled Folder Access",
          L"SOFTWARE\\Microsoft\\Windows Defender\\Windows Defender Exploit Guard\\Controlled "
          L"Folder Access"}) {
        if (const auto value = machineValue(key, L"EnableControlledFolderAccess")) {
            return *value == 1;
        }
    }
    return std::nullopt;
}

}  // namespace tw::platform
