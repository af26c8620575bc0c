#include "sync/stream_scan.h"

#include <cstring>

#include "bytes/byte_reader.h"

namespace tw::sync {

namespace {

// Steps up to this size are searched with memchr for the pattern's first byte
// (all of memchr's hits at the wrong distance are passed over); longer steps
// are taken one by one, which tests fewer bytes.
constexpr std::size_t kLongestMemchrStep = 16;

// First offset p = start + i * step (i >= 0) with a window of `window` bytes
// inside the buffer, whose first byte is `first` and for which matches(p)
// holds. Step 0 tests `start` alone.
template <class Matches>
std::optional<std::size_t> scanForward(std::span<const uint8_t> bytes, std::size_t start,
                                       std::size_t step, std::size_t window, uint8_t first,
                                       Matches matches) {
    if (!fits(bytes, start, window)) return std::nullopt;
    const std::size_t last = bytes.size() - window;  // last offset whose window fits
    if (step == 0) {
        if (bytes[start] == first && matches(start)) return start;
        return std::nullopt;
    }
    if (step > kLongestMemchrStep) {
        for (std::size_t p = start;; p += step) {
            if (bytes[p] == first && matches(p)) return p;
            if (last - p < step) return std::nullopt;
        }
    }
    for (std::size_t from = start; from <= last;) {
        const void* hit = std::memchr(bytes.data() + from, first, last - from + 1);
        if (hit == nullptr) return std::nullopt;
        const auto p = static_cast<std::size_t>(static_cast<const uint8_t*>(hit) - bytes.data());
        if ((p - start) % step == 0 && matches(p)) return p;
        from = p + 1;
    }
    return std::nullopt;
}

constexpr uint8_t lowByte(uint32_t v) { return static_cast<uint8_t>(v & 0xFF); }

}  // namespace

std::optional<std::size_t> findScenarioSectionEnd(std::span<const uint8_t> stream,
                                                  std::size_t start) {
    return scanForward(stream, start, 2, 8, lowByte(kSectionEndMarker), [&](std::size_t p) {
        return loadLe32(stream, p) == kSectionEndMarker && loadLe32(stream, p + 4) == 16;
    });
}

std::optional<std::size_t> findSaveSectionEnd(std::span<const uint8_t> stream, std::size_t start) {
    return scanForward(stream, start, 1, 8, lowByte(kSectionEndMarker), [&](std::size_t p) {
        return loadLe32(stream, p) == kSectionEndMarker && loadLe32(stream, p + 4) == 0x000010FF;
    });
}

std::optional<std::size_t> findTailEnd(std::span<const uint8_t> stream, std::size_t start,
                                       std::size_t step) {
    return scanForward(stream, start, step, 8, lowByte(kTailEndType), [&](std::size_t p) {
        return loadLe32(stream, p) == kTailEndType && loadLe32(stream, p + 4) <= kTailEndMaxCount;
    });
}

std::optional<std::size_t> findSaveStreamAnchor(std::span<const uint8_t> stream) {
    return scanForward(stream, 0, 1, 4, lowByte(kSaveStreamAnchor),
                       [&](std::size_t p) { return loadLe32(stream, p) == kSaveStreamAnchor; });
}

}  // namespace tw::sync
