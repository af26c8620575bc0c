// A library that exports the decoder alone.
#include <cstdint>

extern "C" __attribute__((visibility("default"))) int LW_MemoryDecode(const void*, uint32_t, void**,
                                                                      uint32_t*, uint32_t,
                                                                      uint32_t) {
    return 1;
}
