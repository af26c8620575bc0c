#include "package/entry_header.h"

#include <algorithm>

namespace tw::package {

std::optional<std::size_t> decodeEntryHeader(std::span<const std::uint8_t> window,
                                             EntryHeader& header) {
    header.fill(0);
    const std::span<const std::uint8_t> code =
        window.first(std::min(window.size(), kEntryHeaderWindow));
    std::size_t n = 0;  // bytes produced
    std::size_t k = 0;  // bytes consumed

    for (;;) {
        if (k >= code.size()) return std::nullopt;
        const std::uint8_t t = code[k++];
        if (t == 0) break;

        if (t & 0x80) {
            if (k >= code.size()) return std::nullopt;
            const std::size_t distance =
                ((static_cast<std::size_t>(t & 0x07) << 8) | code[k++]) + 1;
            const std::size_t length = ((t >> 3) & 0x0F) + 3;
            if (distance > n) return std::nullopt;
            if (length > header.size() - n) return std::nullopt;
            for (std::size_t i = 0; i < length; ++i, ++n) header[n] = header[n - distance];
        } else if (t & 0x40) {
            if (code.size() - k < 2) return std::nullopt;
            const std::size_t count = ((static_cast<std::size_t>(t & 0x3F) << 8) | code[k]) + 4;
            const std::uint8_t fill = code[k + 1];
            k += 2;
            if (count > header.size() - n) return std::nullopt;
            std::fill_n(header.begin() + static_cast<std::ptrdiff_t>(n), count, fill);
            n += count;
        } else {
            const std::size_t count = t;
            if (count > code.size() - k) return std::nullopt;
            if (count > header.size() - n) return std::nullopt;
            std::copy_n(code.begin() + static_cast<std::ptrdiff_t>(k), count,
                        header.begin() + static_cast<std::ptrdiff_t>(n));
            k += count;
            n += count;
        }
        if (n >= kEntryHeaderCompleteAt) break;
    }
    return k;
}

}  // namespace tw::package
