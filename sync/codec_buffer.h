// Calls into the outside codec and an owner for the buffers it returns, which
// go back through the codec's own release function, never through our heap.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "sync/lw_codec.h"

namespace tw::sync {

class CodecBuffer {
  public:
    CodecBuffer() = default;
    CodecBuffer(LwFreeFn release, void* data, uint32_t size)
        : release_(release), data_(static_cast<uint8_t*>(data)), size_(size) {}
    CodecBuffer(CodecBuffer&& other) noexcept
        : release_(other.release_), data_(other.data_), size_(other.size_) {
        other.data_ = nullptr;
        other.size_ = 0;
    }
    CodecBuffer& operator=(CodecBuffer&& other) noexcept {
        if (this != &other) {
            reset();
            release_ = other.release_;
            data_ = other.data_;
            size_ = other.size_;
            other.data_ = nullptr;
            other.size_ = 0;
        }
        return *this;
    }
    CodecBuffer(const CodecBuffer&) = delete;
    CodecBuffer& operator=(const CodecBuffer&) = delete;
    ~CodecBuffer() { reset(); }

    void reset() {
        if (data_ != nullptr && release_ != nullptr) release_(data_);
        data_ = nullptr;
        size_ = 0;
    }

    std::span<const uint8_t> bytes() const { return {data_, data_ ? size_ : 0}; }
    std::span<uint8_t> mutableBytes() { return {data_, data_ ? size_ : 0}; }
    explicit operator bool() const { return data_ != nullptr; }

  private:
    LwFreeFn release_ = nullptr;
    uint8_t* data_ = nullptr;
    uint32_t size_ = 0;
};

// Why a codec call gave no usable buffer.
enum class CodecFault {
    None,
    NoBuffer,     // the codec returned no buffer (or, encoding, an empty one)
    WrongLength,  // decoded length differs from the block header's
};

struct CodecResult {
    CodecBuffer buffer;
    CodecFault fault = CodecFault::None;
    uint32_t length = 0;  // the length the codec reported
};

// Decodes a block (marker first, at least kBlockHeaderSize bytes, running to
// the end of the file) through a bound codec. The decoded length must equal
// the header's dword at offset 4.
CodecResult decodeBlock(const LwCodec& codec, std::span<const uint8_t> block);

// Encodes data into a new block; `startLength` is the output length the
// encoder starts from (the save's dword at block offset 8).
CodecResult encodeBlock(const LwCodec& codec, std::span<const uint8_t> data, uint32_t startLength);

}  // namespace tw::sync
