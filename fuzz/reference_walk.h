// Plain step-by-step forms of the stream walks and scans, written for clarity
// only: every test of a scan is one comparison at one offset, all arithmetic
// is 64-bit. The fuzz targets compare the real walks against these.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "sync/section_catalogue.h"

namespace tw::fuzz::reference {

// Written so that offsets near the top of the range cannot wrap.
inline bool inside(std::span<const uint8_t> s, uint64_t offset, uint64_t size) {
    return size <= s.size() && offset <= s.size() - size;
}

inline uint32_t dword(std::span<const uint8_t> s, uint64_t offset) {
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | s[static_cast<std::size_t>(offset) + i];
    return v;
}

// First offset start + i * step whose eight bytes hold `first` then `second`.
// Step 0 tests `start` alone.
inline std::optional<uint64_t> scanPair(std::span<const uint8_t> s, uint64_t start, uint64_t step,
                                        uint32_t first, uint32_t second, bool secondAtMost) {
    for (uint64_t p = start; inside(s, p, 8); p += step) {
        const bool hit = dword(s, p) == first &&
                         (secondAtMost ? dword(s, p + 4) <= second : dword(s, p + 4) == second);
        if (hit) return p;
        if (step == 0) break;
    }
    return std::nullopt;
}

inline std::optional<uint64_t> scenarioSectionEnd(std::span<const uint8_t> s, uint64_t start) {
    return scanPair(s, start, 2, 0x056E056D, 16, false);
}
inline std::optional<uint64_t> saveSectionEnd(std::span<const uint8_t> s, uint64_t start) {
    return scanPair(s, start, 1, 0x056E056D, 0x000010FF, false);
}
inline std::optional<uint64_t> tailEnd(std::span<const uint8_t> s, uint64_t start, uint64_t step) {
    return scanPair(s, start, step, 17, 256, true);
}
inline std::optional<uint64_t> saveStreamAnchor(std::span<const uint8_t> s) {
    for (uint64_t p = 0; inside(s, p, 4); ++p) {
        if (dword(s, p) == 0x00CA1420) return p;
    }
    return std::nullopt;
}

// The block marker: offset 0, then 1 up to the length minus 256.
inline std::optional<uint64_t> blockMarker(std::span<const uint8_t> s) {
    const uint64_t last = s.size() > 256 ? s.size() - 256 : 0;
    for (uint64_t p = 0; p <= last; ++p) {
        if (inside(s, p, 4) && dword(s, p) == 0x1A43574C) return p;
    }
    return std::nullopt;
}

// A counted section whose entries carry texts.
struct TextSection {
    uint32_t type = 0;
    uint64_t first = 0;  // offset of entry 0
    uint32_t count = 0;
};

struct Walk {
    bool regularEnd = false;  // a type above 17 was read inside the stream
    std::vector<TextSection> sections;
};

enum class Form { Scenario, Save };

inline Walk walk(std::span<const uint8_t> s, uint64_t typeOffset, Form form) {
    Walk w;
    uint64_t pos = typeOffset;
    for (;;) {
        if (!inside(s, pos, 4)) return w;
        const uint32_t type = dword(s, pos);
        pos += 4;
        if (type > 17) {
            w.regularEnd = true;
            return w;
        }
        if (type == 0 || type == 1) continue;
        if (type == 15) {
            const auto end = form == Form::Scenario ? scenarioSectionEnd(s, pos + 4)
                                                    : saveSectionEnd(s, pos + 4);
            if (!end) return w;
            pos = *end + (form == Form::Scenario ? 4 : 5);
            continue;
        }
        if (!inside(s, pos, 4)) return w;
        const uint32_t count = dword(s, pos);
        pos += 4;
        const sync::SectionLayout& layout = sync::SectionCatalogue[type];
        const uint64_t bytes = uint64_t{count} * layout.entrySize;
        if (!inside(s, pos, bytes)) return w;
        if (layout.textCount > 0) w.sections.push_back({type, pos, count});
        pos += bytes;
        if (type == 16) {
            const auto end = tailEnd(s, pos, count);
            if (!end) return w;
            pos = *end;
        }
    }
}

// A scenario's first type dword: 12 bytes after the zero unit of the header
// text that starts at offset 12.
inline std::optional<uint64_t> scenarioFirstType(std::span<const uint8_t> s) {
    for (uint64_t p = 12; inside(s, p, 2); p += 2) {
        if (s[p] == 0 && s[p + 1] == 0) return p + 12;
    }
    return std::nullopt;
}

}  // namespace tw::fuzz::reference
