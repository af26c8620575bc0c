#include "app/one_window.h"

#include <cstdint>
#include <cstdio>
#include <string>

namespace tw::app {

namespace {

// This program's folder, the game folder; empty when it cannot be told.
std::wstring programFolder() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (n == 0) return {};
        if (n < path.size()) {
            path.resize(n);
            break;
        }
        path.resize(path.size() * 2);
    }
    const auto slash = path.find_last_of(L"\\/");
    return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash + 1);
}

// The folder's identity as text: its volume's serial number and its file
// index; where the system cannot give them, its full path in upper case,
// hashed (FNV-1a), so that at least case and "." or ".." do not count.
std::wstring folderIdentity(const std::wstring& folder) {
    wchar_t text[64];
    const HANDLE handle = CreateFileW(folder.c_str(), FILE_READ_ATTRIBUTES,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle != INVALID_HANDLE_VALUE) {
        BY_HANDLE_FILE_INFORMATION info{};
        const bool known = GetFileInformationByHandle(handle, &info) != FALSE;
        CloseHandle(handle);
        if (known) {
            std::swprintf(text, std::size(text), L"%08lX-%08lX%08lX", info.dwVolumeSerialNumber,
                          info.nFileIndexHigh, info.nFileIndexLow);
            return text;
        }
    }
    std::wstring full(folder.size() + MAX_PATH, L'\0');
    const DWORD n =
        GetFullPathNameW(folder.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
    full.resize(n > 0 && n < full.size() ? n : 0);
    if (full.empty()) full = folder;
    CharUpperBuffW(full.data(), static_cast<DWORD>(full.size()));
    std::uint64_t hash = 0xcbf29ce484222325ULL;
    for (const wchar_t c : full) {
        hash ^= static_cast<std::uint16_t>(c);
        hash *= 0x100000001b3ULL;
    }
    std::swprintf(text, std::size(text), L"path-%016llX", static_cast<unsigned long long>(hash));
    return text;
}

struct FoundWindow {
    DWORD process;
    HWND window = nullptr;
};

// The visible window of that process that no other window owns: its main
// window, or a message box it shows before its window opens.
BOOL CALLBACK findWindow(HWND window, LPARAM param) {
    auto& found = *reinterpret_cast<FoundWindow*>(param);
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    if (process != found.process || !IsWindowVisible(window) || GetWindow(window, GW_OWNER))
        return TRUE;
    found.window = window;
    return FALSE;
}

// Brings the window of `process` to the front, restored if it was minimised,
// with the box or dialog it has open in front of it. False when the process
// shows no window.
bool bringToFront(DWORD process) {
    FoundWindow found{process};
    EnumWindows(findWindow, reinterpret_cast<LPARAM>(&found));
    if (!found.window) return false;
    if (IsIconic(found.window)) ShowWindow(found.window, SW_RESTORE);
    const HWND popup = GetLastActivePopup(found.window);
    SetForegroundWindow(popup ? popup : found.window);
    return true;
}

}  // namespace

OneWindow::~OneWindow() {
    if (shared_) CloseHandle(shared_);
    if (mutex_) CloseHandle(mutex_);
}

bool OneWindow::claim() {
    const std::wstring folder = programFolder();
    if (folder.empty()) return true;
    const std::wstring name = L"Local\\Tarnwell-window-" + folderIdentity(folder);
    mutex_ = CreateMutexW(nullptr, FALSE, name.c_str());
    if (!mutex_) return true;
    const bool first = GetLastError() != ERROR_ALREADY_EXISTS;
    const std::wstring sharedName = name + L"-process";
    if (!first) {
        // Another Tarnwell of this folder: its process id, then its window.
        DWORD other = 0;
        if (const HANDLE shared = OpenFileMappingW(FILE_MAP_READ, FALSE, sharedName.c_str())) {
            if (const void* view = MapViewOfFile(shared, FILE_MAP_READ, 0, 0, sizeof(DWORD))) {
                other = *static_cast<const volatile DWORD*>(view);
                UnmapViewOfFile(view);
            }
            CloseHandle(shared);
        }
        if (other != 0 && other != GetCurrentProcessId() && bringToFront(other)) return false;
        // Whatever holds the name shows no window: this one opens.
    }
    shared_ = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, sizeof(DWORD),
                                 sharedName.c_str());
    if (shared_) {
        if (void* view = MapViewOfFile(shared_, FILE_MAP_WRITE, 0, 0, sizeof(DWORD))) {
            *static_cast<volatile DWORD*>(view) = GetCurrentProcessId();
            UnmapViewOfFile(view);
        }
    }
    return true;
}

}  // namespace tw::app
