// The coded entry header of a package. Every entry starts with a header that
// expands to a fixed 4096-byte record; the code is a run of tokens, each led by
// one control byte:
//   0x00         end of the header
//   0x01..0x3F   literal: that many bytes follow and are copied as they are
//   0x40..0x7F   run: count = ((t & 0x3F) << 8 | next) + 4, then the fill byte
//   0x80..0xFF   back-reference: one more byte b; distance = ((t & 7) << 8 | b) + 1,
//                length = ((t >> 3) & 0x0F) + 3, copied byte by byte (may overlap)
// After every token but the end token the header is complete once 4095 or
// more bytes have been produced; the byte after that token is stored data.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace tw::package {

inline constexpr std::size_t kEntryHeaderSize = 4096;
inline constexpr std::size_t kEntryHeaderWindow = 4096;

// Limits of the three token kinds.
inline constexpr std::size_t kLiteralMax = 63;
inline constexpr std::size_t kRunMin = 4;
inline constexpr std::size_t kRunMax = 16387;
inline constexpr std::size_t kBackReferenceMinLength = 3;
inline constexpr std::size_t kBackReferenceMaxLength = 18;
inline constexpr std::size_t kBackReferenceMaxDistance = 2048;

// The header is complete once this many bytes have been produced.
inline constexpr std::size_t kEntryHeaderCompleteAt = 4095;

using EntryHeader = std::array<std::uint8_t, kEntryHeaderSize>;

// Expands the coded header at the start of `window` into `header` (zero-filled
// first) and returns the number of window bytes it consumed. Only the first
// 4096 bytes of the window are looked at. Returns nothing when the code is
// corrupt: a token that needs bytes beyond the window, a back-reference to
// before the start of the header, or a token that would write past 4096 bytes.
// Nothing outside the window or the header is ever touched.
std::optional<std::size_t> decodeEntryHeader(std::span<const std::uint8_t> window,
                                             EntryHeader& header);

}  // namespace tw::package
