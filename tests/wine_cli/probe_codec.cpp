// A codec that, once loaded, asks for "twsysprobe.dll" by its bare name, as
// a system library loading one of its own does, and writes the full path of
// what it got into "loads.txt" beside itself, one line per process. Its three
// exports do nothing; the test reads only where the bare name led.
#include <windows.h>

#include <cstdint>
#include <string>

namespace {

std::wstring folderOf(HMODULE module) {
    wchar_t buffer[MAX_PATH] = {};
    const DWORD length = GetModuleFileNameW(module, buffer, MAX_PATH);
    std::wstring path(buffer, length);
    return path.substr(0, path.find_last_of(L"\\/") + 1);
}

void noteBareNameLoad(HMODULE self) {
    HMODULE probe = LoadLibraryW(L"twsysprobe.dll");
    wchar_t found[MAX_PATH] = L"(not loaded)";
    if (probe != nullptr) GetModuleFileNameW(probe, found, MAX_PATH);
    const std::wstring line = std::wstring(found) + L"\n";
    HANDLE log = CreateFileW((folderOf(self) + L"loads.txt").c_str(), FILE_APPEND_DATA,
                             FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
    if (log == INVALID_HANDLE_VALUE) return;
    DWORD written = 0;
    WriteFile(log, line.data(), static_cast<DWORD>(line.size() * sizeof(wchar_t)), &written,
              nullptr);
    CloseHandle(log);
}

}  // namespace

BOOL WINAPI DllMain(HINSTANCE self, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH) noteBareNameLoad(self);
    return TRUE;
}

// Named as lwcodec names them: the 32-bit build exports "_LW_MemoryDecode@24"
// and so on; a 64-bit build adds those names with lwcodec's .def file.
extern "C" __declspec(dllexport) int __stdcall _LW_MemoryDecode(const void*, uint32_t, void**,
                                                                uint32_t*, uint32_t, uint32_t) {
    return 0;
}
extern "C" __declspec(dllexport) int __stdcall _LW_MemoryEncode(const void*, uint32_t, void**,
                                                                uint32_t*, uint32_t, uint32_t) {
    return 0;
}
extern "C" __declspec(dllexport) int __stdcall _LW_Free(void*) { return 0; }
