// A stand-in codec library that exports only some of the three functions, for
// the start-up's missing-export checks. Each export is compiled in only when
// its macro is defined; none of them is ever called.
#include <cstdint>

#define TW_TEST_EXPORT extern "C" __attribute__((visibility("default")))

#ifdef TW_WITH_DECODE
TW_TEST_EXPORT int LW_MemoryDecode(const void*, uint32_t, void** out, uint32_t*, uint32_t,
                                   uint32_t) {
    *out = nullptr;
    return 1;
}
#endif

#ifdef TW_WITH_ENCODE
TW_TEST_EXPORT int LW_MemoryEncode(const void*, uint32_t, void** out, uint32_t*, uint32_t,
                                   uint32_t) {
    *out = nullptr;
    return 1;
}
#endif

#ifdef TW_WITH_FREE
TW_TEST_EXPORT int LW_Free(void*) { return 0; }
#endif

// Keeps the library non-empty when no export is compiled in.
TW_TEST_EXPORT int partial_codec_marker() { return 0; }
