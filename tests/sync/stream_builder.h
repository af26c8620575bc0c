// Builds decoded game data streams for the walk tests: a scenario header or a
// save anchor, then sections of every form, recording where each text lies.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "sync/section_catalogue.h"

namespace tw::testing {

class StreamBuilder {
  public:
    // Filler byte of entries and unread bytes; never zero, so a test sees
    // which bytes the rewrite zeroed.
    static constexpr uint8_t kFill = 0x2E;

    std::vector<uint8_t> bytes;
    // Offsets of the texts written by counted(), per type, in stream order.
    std::vector<uint32_t> texts[sync::kSectionTypeCount];

    std::size_t size() const { return bytes.size(); }

    StreamBuilder& byte(uint8_t b) {
        bytes.push_back(b);
        return *this;
    }
    StreamBuilder& fill(std::size_t count, uint8_t b = kFill) {
        bytes.insert(bytes.end(), count, b);
        return *this;
    }
    StreamBuilder& dword(uint32_t v) {
        for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<uint8_t>(v >> (8 * i)));
        return *this;
    }
    StreamBuilder& raw(std::initializer_list<uint8_t> list) {
        bytes.insert(bytes.end(), list);
        return *this;
    }

    // Scenario: 12 unread bytes, a header text of `units` UTF-16 units and its
    // zero unit, 10 unread bytes; the first type dword follows.
    StreamBuilder& scenarioHeader(std::size_t units) {
        fill(12, 0x01);
        for (std::size_t i = 0; i < units; ++i) raw({static_cast<uint8_t>('A' + i % 26), 0x00});
        raw({0, 0});
        return fill(10, 0x02);
    }

    // Save: `lead` unread bytes, then the anchor; the first type dword follows.
    StreamBuilder& saveAnchor(std::size_t lead) {
        fill(lead, 0x03);
        return dword(0x00CA1420);
    }

    // A counted section of `type`; texts[e][j] is text j of entry e (missing
    // texts stay filler). Each text is written with its zero.
    StreamBuilder& counted(uint32_t type, const std::vector<std::vector<std::string>>& entries) {
        const sync::SectionLayout& layout = sync::SectionCatalogue[type];
        dword(type).dword(static_cast<uint32_t>(entries.size()));
        for (const auto& entry : entries) {
            const std::size_t start = bytes.size();
            fill(layout.entrySize);
            for (std::size_t j = 0; j < layout.textCount; ++j) {
                const std::size_t at = start + layout.textOffsets[j];
                texts[type].push_back(static_cast<uint32_t>(at));
                if (j < entry.size()) {
                    if (entry[j].size() >= layout.textRoom(j)) throw std::length_error(entry[j]);
                    std::copy(entry[j].begin(), entry[j].end(), bytes.begin() + at);
                    bytes[at + entry[j].size()] = 0;
                }
            }
        }
        return *this;
    }

    // A counted section whose entries hold default texts "<type>.<e>.<j>",
    // each with `extra` more letters, so that two builds with different
    // extras give texts of different lengths at the same places.
    StreamBuilder& countedDefault(uint32_t type, uint32_t count, std::size_t extra = 0,
                                  char letter = 'x') {
        const sync::SectionLayout& layout = sync::SectionCatalogue[type];
        std::vector<std::vector<std::string>> entries(count);
        for (uint32_t e = 0; e < count; ++e) {
            for (std::size_t j = 0; j < layout.textCount; ++j) {
                std::string text = std::to_string(type) + "." + std::to_string(e) + "." +
                                   std::to_string(j) + std::string(extra, letter);
                text.resize(std::min<std::size_t>(text.size(), layout.textRoom(j) - 1));
                entries[e].push_back(text);
            }
        }
        return counted(type, entries);
    }

    // Type 15 in the scenario form: 4 unread bytes, `body` more bytes, then
    // the end marker; the next section's type dword (16) must follow.
    StreamBuilder& section15Scenario(std::size_t body) {
        dword(15).fill(4 + body, 0x04);
        return dword(0x056E056D);
    }

    // Type 15 in the save form: the end marker and 0xFF; type 16 follows.
    StreamBuilder& section15Save(std::size_t body) {
        dword(15).fill(4 + body, 0x04);
        return dword(0x056E056D).byte(0xFF);
    }

    // Type 16 with `count` entries and a tail of `tail` bytes.
    StreamBuilder& section16(uint32_t count, const std::vector<uint8_t>& tail) {
        dword(16).dword(count).fill(std::size_t{count} * 78, 0x05);
        bytes.insert(bytes.end(), tail.begin(), tail.end());
        return *this;
    }

    StreamBuilder& end(uint32_t type = 0xFFFFFFFF) { return dword(type); }
};

}  // namespace tw::testing
