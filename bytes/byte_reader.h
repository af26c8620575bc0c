// The one way Tarnwell reads and writes the bytes of a file format: little-
// endian loads and stores on byte spans, a bounds test that cannot wrap, and
// a cursor that reads fields front to back and fails for good once a read
// would pass the end. Values are assembled byte by byte, so nothing depends
// on alignment or on the host's byte order.
//
// Every room of the house uses these (the package reader, the save walks,
// the worker protocol, the dialog data, the reference codec, the tools), so
// they live in `tw` itself and are called unqualified from every namespace
// below it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace tw {

// True when `size` bytes starting at `offset` lie inside `bytes`.
constexpr bool fits(std::span<const uint8_t> bytes, std::size_t offset, std::size_t size) {
    return size <= bytes.size() && offset <= bytes.size() - size;
}

// The loads read bytes the caller has checked with fits().
constexpr uint16_t loadLe16(std::span<const uint8_t> bytes, std::size_t offset) {
    return static_cast<uint16_t>(bytes[offset] | (bytes[offset + 1] << 8));
}

constexpr uint32_t loadLe32(std::span<const uint8_t> bytes, std::size_t offset) {
    return static_cast<uint32_t>(bytes[offset]) | (static_cast<uint32_t>(bytes[offset + 1]) << 8) |
           (static_cast<uint32_t>(bytes[offset + 2]) << 16) |
           (static_cast<uint32_t>(bytes[offset + 3]) << 24);
}

constexpr uint64_t loadLe64(std::span<const uint8_t> bytes, std::size_t offset) {
    return static_cast<uint64_t>(loadLe32(bytes, offset)) |
           (static_cast<uint64_t>(loadLe32(bytes, offset + 4)) << 32);
}

// The stores write bytes the caller has checked with fits().
constexpr void storeLe16(std::span<uint8_t> bytes, std::size_t offset, uint16_t value) {
    bytes[offset] = static_cast<uint8_t>(value);
    bytes[offset + 1] = static_cast<uint8_t>(value >> 8);
}

constexpr void storeLe32(std::span<uint8_t> bytes, std::size_t offset, uint32_t value) {
    for (std::size_t i = 0; i < 4; ++i) bytes[offset + i] = static_cast<uint8_t>(value >> (8 * i));
}

// The low `size` bytes of `value` appended, lowest first.
inline void appendLe(std::vector<uint8_t>& out, uint64_t value, std::size_t size) {
    for (std::size_t i = 0; i < size; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// Reads fields front to back. Each read returns false and leaves its value
// alone when it would pass the end; from then on every read fails, so a
// parser may check once, at the end, with ok() or finished().
class ByteCursor {
  public:
    explicit ByteCursor(std::span<const uint8_t> bytes) : bytes_(bytes) {}

    bool u8(uint8_t& value) {
        std::span<const uint8_t> part;
        if (!take(1, part)) return false;
        value = part[0];
        return true;
    }
    bool u16(uint16_t& value) {
        std::span<const uint8_t> part;
        if (!take(2, part)) return false;
        value = loadLe16(part, 0);
        return true;
    }
    bool u32(uint32_t& value) {
        std::span<const uint8_t> part;
        if (!take(4, part)) return false;
        value = loadLe32(part, 0);
        return true;
    }
    bool u64(uint64_t& value) {
        std::span<const uint8_t> part;
        if (!take(8, part)) return false;
        value = loadLe64(part, 0);
        return true;
    }
    // The next `size` bytes, as a view into the cursor's bytes.
    bool take(std::size_t size, std::span<const uint8_t>& part) {
        if (!ok_ || !fits(bytes_, at_, size)) return fail();
        part = bytes_.subspan(at_, size);
        at_ += size;
        return true;
    }
    // Marks the read failed (a field the caller refuses counts as a read
    // past the end); always false, so a parser can `return cursor.fail();`.
    bool fail() {
        ok_ = false;
        at_ = bytes_.size();
        return false;
    }

    bool ok() const { return ok_; }
    // True when every byte was read and no read failed.
    bool finished() const { return ok_ && at_ == bytes_.size(); }
    std::size_t remaining() const { return bytes_.size() - at_; }

  private:
    std::span<const uint8_t> bytes_;
    std::size_t at_ = 0;
    bool ok_ = true;
};

}  // namespace tw
