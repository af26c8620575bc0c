// The outside codec library's three functions, as Tarnwell calls them, and an
// owner for the buffers the codec hands out (they go back through LW_Free,
// never through our heap).
#pragma once

#include <cstdint>
#include <span>
#include <string>

#if defined(_WIN32)
#define TW_LW_CALL __stdcall
#else
#define TW_LW_CALL
#endif

namespace tw::sync {

using LwDecodeFn = int(TW_LW_CALL*)(const void* block, uint32_t blockLen, void** out,
                                    uint32_t* outLen, uint32_t, uint32_t);
using LwEncodeFn = int(TW_LW_CALL*)(const void* data, uint32_t dataLen, void** out,
                                    uint32_t* outLen, uint32_t, uint32_t);
using LwFreeFn = int(TW_LW_CALL*)(void* buffer);

// Export names of the three functions, in the order they are bound.
inline constexpr const char* kLwDecodeExport = "_LW_MemoryDecode@24";
inline constexpr const char* kLwEncodeExport = "_LW_MemoryEncode@24";
inline constexpr const char* kLwFreeExport = "_LW_Free@4";

// The three bound functions. A default-constructed LwCodec is unbound;
// callers check bound() and never call through a null pointer.
struct LwCodec {
    LwDecodeFn decode = nullptr;
    LwEncodeFn encode = nullptr;
    LwFreeFn free = nullptr;

    bool bound() const { return decode && encode && free; }
};

}  // namespace tw::sync
