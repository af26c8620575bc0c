// Our lwcodec's exports, linked directly into the demo data maker and into
// what builds on it (tests, the benchmark) under their POSIX names.
#pragma once

#include <cstdint>

#include "sync/lw_codec.h"

extern "C" {
int LW_MemoryDecode(const void* data, uint32_t dataLen, void** out, uint32_t* outLen, uint32_t,
                    uint32_t);
int LW_MemoryEncode(const void* data, uint32_t dataLen, void** out, uint32_t* outLen, uint32_t,
                    uint32_t);
int LW_Free(void* buffer);
}

#ifndef _WIN32
namespace tw::demo {

// The linked lwcodec as a run's codec. (A run's codec calls the Windows
// calling convention there; the Windows tests load the DLL instead.)
inline sync::LwCodec LinkedLwCodec() { return {&LW_MemoryDecode, &LW_MemoryEncode, &LW_Free}; }

}  // namespace tw::demo
#endif
