// Little-endian loads and bounds tests for walking game data buffers. Every
// read of a walk goes through fits() first, written so that it cannot wrap.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace tw::sync {

// True when `size` bytes starting at `offset` lie inside `bytes`.
constexpr bool fits(std::span<const uint8_t> bytes, std::size_t offset, std::size_t size) {
    return size <= bytes.size() && offset <= bytes.size() - size;
}

// The dword at `offset`; the caller has checked fits(bytes, offset, 4).
constexpr uint32_t loadLe32(std::span<const uint8_t> bytes, std::size_t offset) {
    return static_cast<uint32_t>(bytes[offset]) | (static_cast<uint32_t>(bytes[offset + 1]) << 8) |
           (static_cast<uint32_t>(bytes[offset + 2]) << 16) |
           (static_cast<uint32_t>(bytes[offset + 3]) << 24);
}

// The 16-bit unit at `offset`; the caller has checked fits(bytes, offset, 2).
constexpr uint16_t loadLe16(std::span<const uint8_t> bytes, std::size_t offset) {
    return static_cast<uint16_t>(bytes[offset] | (bytes[offset + 1] << 8));
}

}  // namespace tw::sync
