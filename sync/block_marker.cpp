#include "sync/block_marker.h"

#include <cstring>

namespace tw::sync {

namespace {
bool markerAt(std::span<const uint8_t> file, std::size_t offset) {
    return std::memcmp(file.data() + offset, kBlockMarker, sizeof kBlockMarker) == 0;
}
}  // namespace

std::optional<std::size_t> findBlockMarker(std::span<const uint8_t> file) {
    if (file.size() < sizeof kBlockMarker) return std::nullopt;
    if (markerAt(file, 0)) return 0;
    if (file.size() <= kUnsearchedTail) return std::nullopt;
    // Offsets 1 .. L - 256; the four bytes there always lie inside the file.
    const std::size_t last = file.size() - kUnsearchedTail;
    for (std::size_t offset = 1; offset <= last;) {
        const void* hit = std::memchr(file.data() + offset, kBlockMarker[0], last - offset + 1);
        if (hit == nullptr) break;
        offset = static_cast<std::size_t>(static_cast<const uint8_t*>(hit) - file.data());
        if (markerAt(file, offset)) return offset;
        ++offset;
    }
    return std::nullopt;
}

}  // namespace tw::sync
