// The forward searches of the two walks: the end marker of a type-15 section
// (scenario and save forms), the start of section 17 after a type-16 tail and
// the save's stream anchor. Each returns the first position that the
// step-by-step rule would stop at, or nothing when no position inside the
// buffer matches.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace tw::sync {

// Dword that closes a type-15 section.
inline constexpr uint32_t kSectionEndMarker = 0x056E056D;
// Dword that starts a decoded save's sections.
inline constexpr uint32_t kSaveStreamAnchor = 0x00CA1420;
// Section 17 after a type-16 tail: this type, then a count of at most 256.
inline constexpr uint32_t kTailEndType = 17;
inline constexpr uint32_t kTailEndMaxCount = 256;

// Scenario form: offsets start, start + 2, ... holding the marker followed by
// the dword 16.
std::optional<std::size_t> findScenarioSectionEnd(std::span<const uint8_t> stream,
                                                  std::size_t start);

// Save form: offsets start, start + 1, ... holding the marker followed by the
// bytes FF 10 00 00.
std::optional<std::size_t> findSaveSectionEnd(std::span<const uint8_t> stream, std::size_t start);

// Offsets start, start + step, ... holding the dword 17 followed by a dword of
// at most 256. With step 0 only `start` is tested.
std::optional<std::size_t> findTailEnd(std::span<const uint8_t> stream, std::size_t start,
                                       std::size_t step);

// Offsets 0, 1, ... holding the anchor dword.
std::optional<std::size_t> findSaveStreamAnchor(std::span<const uint8_t> stream);

}  // namespace tw::sync
