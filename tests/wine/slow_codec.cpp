// A slow codec library for the GUI tests: lwcodec itself (its source is built
// into this library as well), except that each zlib call it makes waits first,
// so that a run lasts long enough to be watched and interrupted. One encode
// or decode is one such call: the library is linked with --wrap=compress2 and
// --wrap=inflate, which send lwcodec's calls of those two functions here.
//   TW_SLOW_CODEC_HANG set: every encode waits for ever (a codec stuck on a
//     save).
//   TW_SLOW_CODEC_GATE naming a folder: every encode, in whichever worker
//     process, first takes the next number there (it makes the file
//     "ticket-N" that no call made before it); while the folder's file
//     "limit" exists and holds a number not above the call's own, the call
//     waits. So the first `limit` encodes of a run go through and the run is
//     held at the next ones until the test removes "limit".
#include <windows.h>
#include <zlib.h>

#include <cstdlib>
#include <string>

namespace {

constexpr DWORD kDelayMs = 400;

std::wstring variable(const wchar_t* name) {
    wchar_t value[MAX_PATH] = {};
    const DWORD length = GetEnvironmentVariableW(name, value, MAX_PATH);
    return length > 0 && length < MAX_PATH ? std::wstring(value, length) : std::wstring();
}

// This call's number among the encodes of every process sharing the gate.
unsigned long takeTicket(const std::wstring& gate) {
    for (unsigned long n = 0;; ++n) {
        const std::wstring ticket = gate + L"\\ticket-" + std::to_wstring(n);
        const HANDLE file = CreateFileW(ticket.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                        FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file != INVALID_HANDLE_VALUE) {
            CloseHandle(file);
            return n;
        }
        if (GetLastError() != ERROR_FILE_EXISTS) std::abort();
    }
}

// True while the gate holds the call numbered `ticket`: its file "limit"
// exists and holds a number not above the ticket.
bool held(const std::wstring& gate, unsigned long ticket) {
    const HANDLE file = CreateFileW((gate + L"\\limit").c_str(), GENERIC_READ,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    char text[32] = {};
    DWORD got = 0;
    const BOOL read = ReadFile(file, text, sizeof text - 1, &got, nullptr);
    CloseHandle(file);
    // A limit still being written counts as closed.
    return !read || got == 0 || std::strtoul(text, nullptr, 10) <= ticket;
}

void passGate() {
    const std::wstring gate = variable(L"TW_SLOW_CODEC_GATE");
    if (gate.empty()) return;
    const unsigned long ticket = takeTicket(gate);
    while (held(gate, ticket)) Sleep(50);
}

}  // namespace

extern "C" {

int __real_compress2(Bytef* dest, uLongf* destLen, const Bytef* source, uLong sourceLen, int level);
int __real_inflate(z_streamp stream, int flush);

int __wrap_compress2(Bytef* dest, uLongf* destLen, const Bytef* source, uLong sourceLen,
                     int level) {
    if (!variable(L"TW_SLOW_CODEC_HANG").empty()) Sleep(INFINITE);
    passGate();
    Sleep(kDelayMs);
    return __real_compress2(dest, destLen, source, sourceLen, level);
}

int __wrap_inflate(z_streamp stream, int flush) {
    Sleep(kDelayMs);
    return __real_inflate(stream, flush);
}

}  // extern "C"
