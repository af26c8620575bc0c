#include "sync/collect_scenario_texts.h"

#include "bytes/byte_reader.h"
#include "sync/section_walk.h"

namespace tw::sync {

namespace {
// The header text (UTF-16LE, zero-terminated) starts here; the first type
// dword follows 10 bytes after its zero unit.
constexpr std::size_t kHeaderTextOffset = 12;
constexpr std::size_t kHeaderTextEndToType = 12;
}  // namespace

bool CollectScenarioTexts(std::span<const uint8_t> scenario, NameTables& names) {
    std::size_t zero = kHeaderTextOffset;
    for (;; zero += 2) {
        if (!fits(scenario, zero, 2)) return false;
        if (loadLe16(scenario, zero) == 0) break;
    }
    return walkSections(
        scenario, zero + kHeaderTextEndToType, StreamForm::Scenario,
        [&](uint32_t type, const SectionLayout& layout, std::size_t first, uint32_t count) {
            auto& list = names.lists[type];
            list.reserve(list.size() + std::size_t{count} * layout.textCount);
            for (uint32_t e = 0; e < count; ++e) {
                const std::size_t entry = first + std::size_t{e} * layout.entrySize;
                for (std::size_t j = 0; j < layout.textCount; ++j) {
                    list.push_back(static_cast<uint32_t>(entry + layout.textOffsets[j]));
                }
            }
        });
}

}  // namespace tw::sync
