// lwcodec: a codec library with the three exports Tarnwell binds. A block is
// the marker "LWC\x1a", the decoded length, the block's total length and a
// zlib stream of the data (docs/lwcodec_format.md).
#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <span>

#include "bytes/byte_reader.h"

#if defined(_WIN32)
// On 32-bit Windows a __stdcall function named _LW_MemoryDecode is exported as
// "_LW_MemoryDecode@24", the name the game's library uses.
#define LW_EXPORT extern "C" __declspec(dllexport)
#define LW_CALL __stdcall
#define LW_NAME(name) _##name
#else
#define LW_EXPORT extern "C" __attribute__((visibility("default")))
#define LW_CALL
#define LW_NAME(name) name
#endif

namespace {

constexpr uint8_t kMarker[4] = {0x4C, 0x57, 0x43, 0x1A};
constexpr uint32_t kHeaderSize = 12;
// zlib cannot expand data by more than about 1032:1; a header that claims more
// is damaged, and refusing it avoids a huge allocation.
constexpr uint64_t kMaxExpansion = 1032;

// malloc(0) may return null, which callers read as failure.
void* allocate(std::size_t size) { return std::malloc(size == 0 ? 1 : size); }

}  // namespace

LW_EXPORT int LW_CALL LW_NAME(LW_MemoryDecode)(const void* block, uint32_t blockLen, void** out,
                                               uint32_t* outLen, uint32_t, uint32_t) {
    if (out == nullptr || outLen == nullptr) return 1;
    *out = nullptr;
    if (block == nullptr || blockLen < kHeaderSize) return 1;
    const auto* bytes = static_cast<const uint8_t*>(block);
    if (std::memcmp(bytes, kMarker, sizeof kMarker) != 0) return 1;
    const std::span<const uint8_t> header(bytes, kHeaderSize);
    const uint32_t decodedLen = tw::loadLe32(header, 4);
    if (tw::loadLe32(header, 8) != blockLen) return 1;
    const uint32_t streamLen = blockLen - kHeaderSize;
    if (decodedLen > static_cast<uint64_t>(streamLen) * kMaxExpansion) return 1;

    auto* data = static_cast<uint8_t*>(allocate(decodedLen));
    if (data == nullptr) return 1;
    z_stream z{};
    if (inflateInit(&z) != Z_OK) {
        std::free(data);
        return 1;
    }
    z.next_in = const_cast<Bytef*>(bytes + kHeaderSize);
    z.avail_in = streamLen;
    z.next_out = data;
    z.avail_out = decodedLen;
    const int rc = inflate(&z, Z_FINISH);
    // Only a clean end of stream that used every byte of the block and filled
    // exactly the announced length is a good block.
    const bool good = rc == Z_STREAM_END && z.avail_in == 0 && z.total_out == decodedLen;
    inflateEnd(&z);
    if (!good) {
        std::free(data);
        return 1;
    }
    *out = data;
    *outLen = decodedLen;
    return 0;
}

LW_EXPORT int LW_CALL LW_NAME(LW_MemoryEncode)(const void* data, uint32_t dataLen, void** out,
                                               uint32_t* outLen, uint32_t, uint32_t) {
    if (out == nullptr || outLen == nullptr) return 1;
    *out = nullptr;
    if (data == nullptr && dataLen != 0) return 1;
    const uLong bound = compressBound(dataLen);
    if (bound > std::numeric_limits<uint32_t>::max() - kHeaderSize) return 1;
    auto* block = static_cast<uint8_t*>(allocate(kHeaderSize + bound));
    if (block == nullptr) return 1;
    static const uint8_t kNothing = 0;
    uLongf streamLen = bound;
    if (compress2(block + kHeaderSize, &streamLen,
                  dataLen ? static_cast<const Bytef*>(data) : &kNothing, dataLen,
                  Z_DEFAULT_COMPRESSION) != Z_OK) {
        std::free(block);
        return 1;
    }
    const auto total = static_cast<uint32_t>(kHeaderSize + streamLen);
    std::memcpy(block, kMarker, sizeof kMarker);
    tw::storeLe32({block, kHeaderSize}, 4, dataLen);
    tw::storeLe32({block, kHeaderSize}, 8, total);
    *out = block;
    *outLen = total;
    return 0;
}

LW_EXPORT int LW_CALL LW_NAME(LW_Free)(void* buffer) {
    std::free(buffer);
    return 0;
}
