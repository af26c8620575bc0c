#include "sync/codec_buffer.h"

#include "bytes/byte_reader.h"

namespace tw::sync {

CodecResult decodeBlock(const LwCodec& codec, std::span<const uint8_t> block) {
    CodecResult result;
    if (!fits(block, 0, 12)) {
        result.fault = CodecFault::NoBuffer;  // no header to hand over
        return result;
    }
    const uint32_t announced = loadLe32(block, 4);
    uint32_t length = announced;
    void* out = nullptr;
    codec.decode(block.data(), static_cast<uint32_t>(block.size()), &out, &length, 0, 0);
    result.length = length;
    result.buffer = CodecBuffer(codec.free, out, length);
    if (!result.buffer) {
        result.fault = CodecFault::NoBuffer;
    } else if (length != announced) {
        result.fault = CodecFault::WrongLength;
        result.buffer.reset();
    }
    return result;
}

CodecResult encodeBlock(const LwCodec& codec, std::span<const uint8_t> data, uint32_t startLength) {
    CodecResult result;
    uint32_t length = startLength;
    void* out = nullptr;
    codec.encode(data.data(), static_cast<uint32_t>(data.size()), &out, &length, 0, 0);
    result.length = length;
    result.buffer = CodecBuffer(codec.free, out, length);
    if (!result.buffer || length == 0) {
        result.fault = CodecFault::NoBuffer;
        result.buffer.reset();
    }
    return result;
}

}  // namespace tw::sync
