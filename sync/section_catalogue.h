// The layout of the decoded game data stream, per section type: how a body is
// formed, how large its entries are and where their texts begin. Both the
// scenario walk and the save walk read this one table.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace tw::sync {

enum class BodyForm : uint8_t {
    None,             // types 0 and 1: the next type dword follows at once
    Counted,          // a count N, then N entries of the type's size
    MarkerScan,       // type 15: runs to an end marker found by a scan
    CountedWithTail,  // type 16: counted, then a tail stepped over in steps of N
};

inline constexpr std::size_t kMaxTextsPerEntry = 13;

struct SectionLayout {
    BodyForm form = BodyForm::None;
    uint32_t entrySize = 0;
    uint32_t textCount = 0;
    std::array<uint16_t, kMaxTextsPerEntry> textOffsets{};

    // Bytes from text j's offset to the next text of the entry, or to the
    // entry's end for its last text: the most a text with its zero may take.
    constexpr uint32_t textRoom(std::size_t j) const {
        const uint32_t end = j + 1 < textCount ? textOffsets[j + 1] : entrySize;
        return end - textOffsets[j];
    }
};

// Section types run from 0 to 17; a type dword above 17 ends the stream.
inline constexpr uint32_t kSectionTypeCount = 18;

inline constexpr std::array<SectionLayout, kSectionTypeCount> SectionCatalogue = {{
    /* 0 */ {BodyForm::None, 0, 0, {}},
    /* 1 */ {BodyForm::None, 0, 0, {}},
    /* 2 */ {BodyForm::Counted, 119, 2, {0, 30}},
    /* 3 */ {BodyForm::Counted, 78, 2, {0, 34}},
    /* 4 */ {BodyForm::Counted, 59, 2, {0, 13}},
    /* 5 */ {BodyForm::Counted, 329, 5, {0, 38, 73, 143, 178}},
    /* 6 */ {BodyForm::Counted, 21, 1, {0}},
    /* 7 */ {BodyForm::Counted, 88, 0, {}},
    /* 8 */ {BodyForm::Counted, 9, 1, {0}},
    /* 9 */ {BodyForm::Counted, 42, 1, {0}},
    /* 10 */ {BodyForm::Counted, 53, 1, {0}},
    /* 11 */ {BodyForm::Counted, 22, 0, {}},
    /* 12 */ {BodyForm::Counted, 210, 3, {0, 42, 83}},
    /* 13 */ {BodyForm::Counted, 59, 1, {0}},
    /* 14 */
    {BodyForm::Counted, 573, 13, {0, 37, 78, 119, 160, 201, 242, 283, 324, 365, 406, 447, 488}},
    /* 15 */ {BodyForm::MarkerScan, 0, 0, {}},
    /* 16 */ {BodyForm::CountedWithTail, 78, 0, {}},
    /* 17 */ {BodyForm::Counted, 234, 4, {0, 13, 34, 115}},
}};

// Whether a type dword ends the stream (compared unsigned).
constexpr bool isStreamEnd(uint32_t type) { return type >= kSectionTypeCount; }

}  // namespace tw::sync
