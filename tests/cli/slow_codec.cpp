// A codec library that passes every call to the real lwcodec after waiting
// TW_TEST_CODEC_DELAY_MS milliseconds (default 40): runs over many saves then
// last long enough to be stopped half-way.
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <thread>

#include "real_codec.h"

namespace {

const tw::testing::RealCodec& real() { return tw::testing::realCodec(); }

void wait() {
    const char* value = std::getenv("TW_TEST_CODEC_DELAY_MS");
    std::this_thread::sleep_for(std::chrono::milliseconds(value ? std::atoi(value) : 40));
}

}  // namespace

extern "C" __attribute__((visibility("default"))) int LW_MemoryDecode(const void* block,
                                                                      uint32_t blockLen, void** out,
                                                                      uint32_t* outLen, uint32_t a,
                                                                      uint32_t b) {
    wait();
    return real().decode(block, blockLen, out, outLen, a, b);
}

extern "C" __attribute__((visibility("default"))) int LW_MemoryEncode(const void* data,
                                                                      uint32_t dataLen, void** out,
                                                                      uint32_t* outLen, uint32_t a,
                                                                      uint32_t b) {
    wait();
    return real().encode(data, dataLen, out, outLen, a, b);
}

extern "C" __attribute__((visibility("default"))) int LW_Free(void* p) { return real().release(p); }
