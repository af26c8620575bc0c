// The save rewrite with a fuzzed scenario and a fuzzed save (input: scenario
// bytes, separator, save bytes). The result must be what the plain
// step-by-step rewrite gives: only bytes inside the text rooms of the save's
// counted sections change, never past a room, every field is counted once,
// and rewriting the result again with the same lists changes nothing.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "fuzz/fuzz_input.h"
#include "fuzz/reference_walk.h"
#include "sync/collect_scenario_texts.h"
#include "sync/rewrite_save_texts.h"

using namespace tw;

namespace {

// The copy rule, field by field, with the same refusals as the real rewrite.
void referenceRewrite(std::vector<uint8_t>& save, const sync::NameTables& names,
                      std::span<const uint8_t> scenario, sync::TextCounts& counts,
                      bool& regularEnd) {
    const auto anchor = fuzz::reference::saveStreamAnchor(save);
    if (!anchor) return;
    const auto walk = fuzz::reference::walk(save, *anchor + 4, fuzz::reference::Form::Save);
    regularEnd = walk.regularEnd;
    for (const auto& section : walk.sections) {
        const sync::SectionLayout& layout = sync::SectionCatalogue[section.type];
        const auto& list = names.lists[section.type];
        std::size_t index = 0;
        for (uint32_t e = 0; e < section.count; ++e) {
            for (uint32_t j = 0; j < layout.textCount; ++j, ++index) {
                const uint64_t field =
                    section.first + uint64_t{e} * layout.entrySize + layout.textOffsets[j];
                const uint32_t room = layout.textRoom(j);
                if (index >= list.size()) {
                    ++counts.noSource;
                    continue;
                }
                const uint64_t source = list[index];
                uint64_t newLength = 0;
                while (source + newLength < scenario.size() && scenario[source + newLength] != 0) {
                    ++newLength;
                }
                if (source + newLength >= scenario.size()) {
                    ++counts.unterminatedSource;
                    continue;
                }
                if (newLength + 1 > room) {
                    ++counts.tooLong;
                    continue;
                }
                uint64_t oldLength = 0;
                while (oldLength < room && save[field + oldLength] != 0) ++oldLength;
                if (oldLength == room) ++counts.unterminatedOld;
                for (uint64_t i = 0; i <= newLength; ++i) save[field + i] = scenario[source + i];
                for (uint64_t i = newLength; i < oldLength; ++i) save[field + i] = 0;
                ++counts.rewritten;
            }
        }
    }
}

bool sameCounts(const sync::TextCounts& a, const sync::TextCounts& b) {
    return a.rewritten == b.rewritten && a.tooLong == b.tooLong &&
           a.unterminatedSource == b.unterminatedSource && a.noSource == b.noSource &&
           a.unterminatedOld == b.unterminatedOld;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const auto [scenario, saveBytes] = fuzz::splitInput({data, size});
    sync::NameTables names;
    sync::CollectScenarioTexts(scenario, names);
    const sync::NameTables namesBefore = names;
    const std::vector<uint8_t> scenarioBefore(scenario.begin(), scenario.end());

    // The save sits in a buffer of exactly its length, so that ASan sees any
    // write past its end.
    std::vector<uint8_t> save(saveBytes.begin(), saveBytes.end());
    const sync::RewriteOutcome outcome = sync::RewriteSaveTexts(save, names, scenario);
    TW_FUZZ_CHECK(save.size() == saveBytes.size());

    std::vector<uint8_t> expected(saveBytes.begin(), saveBytes.end());
    sync::TextCounts expectedCounts;
    bool expectedEnd = false;
    referenceRewrite(expected, names, scenario, expectedCounts, expectedEnd);
    TW_FUZZ_CHECK(save == expected);
    TW_FUZZ_CHECK(outcome.regularEnd == expectedEnd);
    TW_FUZZ_CHECK(sameCounts(outcome.texts, expectedCounts));

    // The lists and the scenario are only read.
    TW_FUZZ_CHECK(names.lists == namesBefore.lists);
    TW_FUZZ_CHECK(
        std::equal(scenario.begin(), scenario.end(), scenarioBefore.begin(), scenarioBefore.end()));

    // Once rewritten, a save is up to date: the same lists change nothing more.
    std::vector<uint8_t> again = save;
    const sync::RewriteOutcome second = sync::RewriteSaveTexts(again, names, scenario);
    TW_FUZZ_CHECK(again == save);
    TW_FUZZ_CHECK(second.regularEnd == outcome.regularEnd);
    TW_FUZZ_CHECK(second.texts.rewritten == outcome.texts.rewritten);
    return 0;
}
