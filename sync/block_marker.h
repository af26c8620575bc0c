// The block marker that starts the compressed block of a game data file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace tw::sync {

// "LWC" followed by 0x1A.
inline constexpr uint8_t kBlockMarker[4] = {0x4C, 0x57, 0x43, 0x1A};

// Marker, decoded length, encoder's starting length.
inline constexpr std::size_t kBlockHeaderSize = 12;

// Offset of the block marker in a whole file image: offset 0 first, then
// 1, 2, ... up to the file length minus 256. The last 255 bytes are never
// searched, so a file of 256 bytes or fewer is tested at offset 0 only.
std::optional<std::size_t> findBlockMarker(std::span<const uint8_t> file);

}  // namespace tw::sync
