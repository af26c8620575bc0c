// A codec library for the Windows tests: it passes every call to the
// lwcodec.dll beside it, except that with TW_TEST_CODEC_MODE set to
//   crash:N   the decode of a block of exactly N bytes ends the process with
//             an access violation, as a faulty codec would
//   hang:N    the decode of a block of exactly N bytes never returns; with
//             TW_TEST_CODEC_HANG_MARK naming a file, it makes that file
//             first, so that a test sees the codec stuck
//   print     every call prints a line through the C runtime's stdout and
//             writes one to the standard output and error handles
#include <io.h>
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#define LW_EXPORT extern "C" __declspec(dllexport)
#define LW_CALL __stdcall

namespace {

using CoderFn = int(LW_CALL*)(const void*, uint32_t, void**, uint32_t*, uint32_t, uint32_t);
using FreeFn = int(LW_CALL*)(void*);

// An export as the function type we know it has. GetProcAddress gives a
// generic function pointer; going through void (*)() tells the compiler
// the cast is meant.
template <typename Fn>
Fn exported(HMODULE library, const char* name) {
    return reinterpret_cast<Fn>(reinterpret_cast<void (*)()>(GetProcAddress(library, name)));
}

struct RealCodec {
    CoderFn decode = nullptr;
    CoderFn encode = nullptr;
    FreeFn release = nullptr;

    RealCodec() {
        // lwcodec.dll from this library's own folder.
        HMODULE self = nullptr;
        GetModuleHandleExW(
            GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
            reinterpret_cast<LPCWSTR>(&RealCodec::real), &self);
        wchar_t path[MAX_PATH] = {};
        const DWORD length = GetModuleFileNameW(self, path, MAX_PATH);
        std::wstring folder(path, length);
        folder.resize(folder.find_last_of(L"\\/") + 1);
        const HMODULE library = LoadLibraryW((folder + L"lwcodec.dll").c_str());
        if (library == nullptr) std::abort();
        decode = exported<CoderFn>(library, "_LW_MemoryDecode@24");
        encode = exported<CoderFn>(library, "_LW_MemoryEncode@24");
        release = exported<FreeFn>(library, "_LW_Free@4");
        if (!decode || !encode || !release) std::abort();
    }
    static const RealCodec& real();
};

const RealCodec& RealCodec::real() {
    static const RealCodec codec;
    return codec;
}

// True when the mode is `prefix` followed by `blockLen`.
bool modeFor(const char* prefix, uint32_t blockLen) {
    char mode[64] = {};
    if (GetEnvironmentVariableA("TW_TEST_CODEC_MODE", mode, sizeof mode) == 0) return false;
    const std::string m(mode);
    const std::string p(prefix);
    return m.compare(0, p.size(), p) == 0 &&
           std::strtoul(m.c_str() + p.size(), nullptr, 10) == blockLen;
}

// A line on the C runtime's stdout, and on the standard handles, as a chatty
// library writes it.
void chatter(const char* call) {
    char mode[16] = {};
    if (GetEnvironmentVariableA("TW_TEST_CODEC_MODE", mode, sizeof mode) == 0 ||
        std::string(mode) != "print")
        return;
    std::printf("LW %s called\n", call);
    std::fflush(stdout);
    const char raw[] = "\x10\x00\x00\x00\x00\x00\x00\x00 raw bytes\n";
    _write(1, raw, sizeof raw - 1);
    for (const DWORD which : {STD_OUTPUT_HANDLE, STD_ERROR_HANDLE}) {
        DWORD written = 0;
        WriteFile(GetStdHandle(which), raw, sizeof raw - 1, &written, nullptr);
    }
}

}  // namespace

LW_EXPORT int LW_CALL _LW_MemoryDecode(const void* block, uint32_t blockLen, void** out,
                                       uint32_t* outLen, uint32_t a, uint32_t b) {
    chatter("decode");
    if (modeFor("crash:", blockLen)) *static_cast<volatile int*>(nullptr) = 1;
    if (modeFor("hang:", blockLen)) {
        wchar_t mark[MAX_PATH] = {};
        const DWORD length = GetEnvironmentVariableW(L"TW_TEST_CODEC_HANG_MARK", mark, MAX_PATH);
        if (length > 0 && length < MAX_PATH) {
            CloseHandle(CreateFileW(mark, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL, nullptr));
        }
        Sleep(INFINITE);
    }
    return RealCodec::real().decode(block, blockLen, out, outLen, a, b);
}

LW_EXPORT int LW_CALL _LW_MemoryEncode(const void* data, uint32_t dataLen, void** out,
                                       uint32_t* outLen, uint32_t a, uint32_t b) {
    chatter("encode");
    return RealCodec::real().encode(data, dataLen, out, outLen, a, b);
}

LW_EXPORT int LW_CALL _LW_Free(void* buffer) {
    chatter("free");
    return RealCodec::real().release(buffer);
}
