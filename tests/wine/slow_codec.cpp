// A slow codec library for the GUI tests: lwcodec itself (its source is built
// into this library as well), except that each zlib call it makes waits first,
// so that a run lasts long enough to be watched and interrupted; with the
// variable TW_SLOW_CODEC_HANG set, every encode waits for ever. The library
// is linked with --wrap=compress2 and --wrap=inflate, which send lwcodec's
// calls of those two functions here; one encode or decode is one such call.
#include <windows.h>
#include <zlib.h>

namespace {

constexpr DWORD kDelayMs = 400;

}  // namespace

extern "C" {

int __real_compress2(Bytef* dest, uLongf* destLen, const Bytef* source, uLong sourceLen, int level);
int __real_inflate(z_streamp stream, int flush);

int __wrap_compress2(Bytef* dest, uLongf* destLen, const Bytef* source, uLong sourceLen,
                     int level) {
    // With TW_SLOW_CODEC_HANG set, every encode hangs: a codec stuck on a save.
    if (GetEnvironmentVariableW(L"TW_SLOW_CODEC_HANG", nullptr, 0) != 0) Sleep(INFINITE);
    Sleep(kDelayMs);
    return __real_compress2(dest, destLen, source, sourceLen, level);
}

int __wrap_inflate(z_streamp stream, int flush) {
    Sleep(kDelayMs);
    return __real_inflate(stream, flush);
}

}  // extern "C"
