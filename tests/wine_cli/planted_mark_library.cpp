// A library planted beside the programs under a system library's name
// (shcore.dll, which Wine's shell32 imports): when anything loads it, it
// notes so in "planted-loads.txt" beside itself, and it does nothing else.
#include <windows.h>

#include <string>

BOOL WINAPI DllMain(HINSTANCE self, DWORD reason, LPVOID) {
    if (reason != DLL_PROCESS_ATTACH) return TRUE;
    wchar_t buffer[MAX_PATH] = {};
    const DWORD length = GetModuleFileNameW(self, buffer, MAX_PATH);
    std::wstring path(buffer, length);
    path = path.substr(0, path.find_last_of(L"\\/") + 1) + L"planted-loads.txt";
    HANDLE log = CreateFileW(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE,
                             nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (log != INVALID_HANDLE_VALUE) {
        DWORD written = 0;
        WriteFile(log, "loaded\n", 7, &written, nullptr);
        CloseHandle(log);
    }
    return TRUE;
}
