// The scenario walk over arbitrary decoded data: it ends, records only text
// positions inside the buffer, whole entries per list, and exactly the
// entries the step-by-step walk finds.
#include <cstddef>
#include <cstdint>
#include <span>

#include "fuzz/fuzz_check.h"
#include "fuzz/reference_walk.h"
#include "sync/collect_scenario_texts.h"

using namespace tw;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const std::span<const uint8_t> scenario(data, size);
    sync::NameTables names;
    const bool regularEnd = sync::CollectScenarioTexts(scenario, names);

    for (uint32_t type = 0; type < sync::kSectionTypeCount; ++type) {
        const sync::SectionLayout& layout = sync::SectionCatalogue[type];
        const auto& list = names.lists[type];
        if (layout.textCount == 0) {
            TW_FUZZ_CHECK(list.empty());
            continue;
        }
        TW_FUZZ_CHECK(list.size() % layout.textCount == 0);
        for (std::size_t k = 0; k < list.size(); ++k) {
            // The text and all of its room lie inside the buffer.
            const uint64_t room = layout.textRoom(k % layout.textCount);
            TW_FUZZ_CHECK(list[k] < size);
            TW_FUZZ_CHECK(uint64_t{list[k]} + room <= size);
        }
    }

    // The same texts, in the same order, as the plain walk.
    const auto first = fuzz::reference::scenarioFirstType(scenario);
    fuzz::reference::Walk expected;
    if (first) expected = fuzz::reference::walk(scenario, *first, fuzz::reference::Form::Scenario);
    TW_FUZZ_CHECK(regularEnd == expected.regularEnd);
    std::size_t next[sync::kSectionTypeCount] = {};
    for (const auto& section : expected.sections) {
        const sync::SectionLayout& layout = sync::SectionCatalogue[section.type];
        const auto& list = names.lists[section.type];
        for (uint32_t e = 0; e < section.count; ++e) {
            for (uint32_t j = 0; j < layout.textCount; ++j) {
                const std::size_t k = next[section.type]++;
                TW_FUZZ_CHECK(k < list.size());
                TW_FUZZ_CHECK(list[k] == section.first + uint64_t{e} * layout.entrySize +
                                             layout.textOffsets[j]);
            }
        }
    }
    for (uint32_t type = 0; type < sync::kSectionTypeCount; ++type) {
        TW_FUZZ_CHECK(next[type] == names.lists[type].size());
    }
    return 0;
}
