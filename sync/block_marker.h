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

// The most decoded bytes a block may announce (its header's dword at offset
// 4). Real saves and scenario files decode to a few MiB; a header claiming
// more than this is refused before the codec is asked to decode it, and
// before any buffer is sized by it (a codec worker's reply is bounded by it).
inline constexpr uint32_t kLargestDecodedLength = uint32_t{128} << 20;

// Offset of the block marker in a whole file image: offset 0 first, then
// 1, 2, ... up to the file length minus 256. The last 255 bytes are never
// searched, so a file of 256 bytes or fewer is tested at offset 0 only.
std::optional<std::size_t> findBlockMarker(std::span<const uint8_t> file);

// The bytes at the end of a file that the search never starts in.
inline constexpr std::size_t kUnsearchedTail = 256;

// Whether the search reaches a marker at `offset` of a file of `length`
// bytes (the marker's four bytes inside the file).
constexpr bool markerIsSearched(std::size_t offset, std::size_t length) {
    if (length < sizeof kBlockMarker || offset > length - sizeof kBlockMarker) return false;
    return offset == 0 || (length > kUnsearchedTail && offset <= length - kUnsearchedTail);
}

}  // namespace tw::sync
