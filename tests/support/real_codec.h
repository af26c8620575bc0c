// The real lwcodec, loaded by the test codecs that pass calls on to it (a
// slow one, a misbehaving one). TW_REAL_CODEC_PATH names the library.
#pragma once

#include <dlfcn.h>

#include <cstdint>
#include <cstdlib>

namespace tw::testing {

using CoderFn = int (*)(const void*, uint32_t, void**, uint32_t*, uint32_t, uint32_t);
using FreeFn = int (*)(void*);

struct RealCodec {
    CoderFn decode = nullptr;
    CoderFn encode = nullptr;
    FreeFn release = nullptr;

    RealCodec() {
        void* library = dlopen(TW_REAL_CODEC_PATH, RTLD_NOW | RTLD_LOCAL);
        if (library == nullptr) std::abort();
        decode = reinterpret_cast<CoderFn>(dlsym(library, "LW_MemoryDecode"));
        encode = reinterpret_cast<CoderFn>(dlsym(library, "LW_MemoryEncode"));
        release = reinterpret_cast<FreeFn>(dlsym(library, "LW_Free"));
        if (!decode || !encode || !release) std::abort();
    }
};

inline const RealCodec& realCodec() {
    static const RealCodec codec;
    return codec;
}

}  // namespace tw::testing
