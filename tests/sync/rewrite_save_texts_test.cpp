// The save rewrite over hand-built decoded saves and scenarios.
#include "sync/rewrite_save_texts.h"

#include <gtest/gtest.h>

#include "sync/collect_scenario_texts.h"
#include "tests/sync/stream_builder.h"

namespace tw::sync {
namespace {

using testing::StreamBuilder;

// A scenario with the given type-4 entries (room 13 for text 0, 46 for text 1).
StreamBuilder scenarioOf(uint32_t type, const std::vector<std::vector<std::string>>& entries) {
    StreamBuilder s;
    s.scenarioHeader(2).counted(type, entries).end();
    return s;
}

NameTables collect(const StreamBuilder& scenario) {
    NameTables names;
    EXPECT_TRUE(CollectScenarioTexts(scenario.bytes, names));
    return names;
}

std::vector<uint8_t> bytesOf(std::initializer_list<uint8_t> list) { return list; }

TEST(RewriteSaveTexts, CopyRule) {
    // Old text and new text in the first field of a type-4 entry (room 13);
    // the expected first 14 bytes of the entry afterwards.
    struct Case {
        const char* what;
        std::vector<uint8_t> oldField;  // the first 14 bytes of the entry before
        std::string newText;
        std::vector<uint8_t> expected;
        uint32_t unterminatedOld;
    };
    const uint8_t f = StreamBuilder::kFill;
    const Case cases[] = {
        {"shorter", bytesOf({'A', 'B', 'C', 'D', 'E', 0, f, f, f, f, f, f, f, 'n'}), "XY",
         bytesOf({'X', 'Y', 0, 0, 0, 0, f, f, f, f, f, f, f, 'n'}), 0},
        {"longer", bytesOf({'A', 'B', 0, 'q', 'r', 's', 't', f, f, f, f, f, f, 'n'}), "WXYZ",
         bytesOf({'W', 'X', 'Y', 'Z', 0, 's', 't', f, f, f, f, f, f, 'n'}), 0},
        {"empty", bytesOf({'A', 'B', 'C', 0, f, f, f, f, f, f, f, f, f, 'n'}), "",
         bytesOf({0, 0, 0, 0, f, f, f, f, f, f, f, f, f, 'n'}), 0},
        {"equal", bytesOf({'A', 'B', 'C', 0, 'q', f, f, f, f, f, f, f, f, 'n'}), "ABC",
         bytesOf({'A', 'B', 'C', 0, 'q', f, f, f, f, f, f, f, f, 'n'}), 0},
        {"filling the room", bytesOf({'A', 0, f, f, f, f, f, f, f, f, f, f, f, 'n'}),
         "123456789012",
         bytesOf({'1', '2', '3', '4', '5', '6', '7', '8', '9', '0', '1', '2', 0, 'n'}), 0},
        {"old text without a zero in its room",
         bytesOf({'L', 'L', 'L', 'L', 'L', 'L', 'L', 'L', 'L', 'L', 'L', 'L', 'L', 'n'}), "XY",
         bytesOf({'X', 'Y', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 'n'}), 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const StreamBuilder scenario = scenarioOf(4, {{c.newText, "second"}});
        StreamBuilder save;
        save.saveAnchor(3).counted(4, {{"", "n"}}).end();
        const std::size_t entry = save.texts[4][0];
        std::copy(c.oldField.begin(), c.oldField.end(), save.bytes.begin() + entry);

        // Only the first field has a source, so the byte after its room
        // shows whether anything was written past it.
        NameTables names = collect(scenario);
        names.lists[4].resize(1);
        const RewriteOutcome outcome = RewriteSaveTexts(save.bytes, names, scenario.bytes);
        EXPECT_TRUE(outcome.regularEnd);
        EXPECT_EQ(outcome.texts.rewritten, 1u);
        EXPECT_EQ(outcome.texts.noSource, 1u);
        EXPECT_EQ(outcome.texts.unterminatedOld, c.unterminatedOld);
        EXPECT_EQ(std::vector<uint8_t>(save.bytes.begin() + entry, save.bytes.begin() + entry + 14),
                  c.expected);
    }
}

TEST(RewriteSaveTexts, EverySectionFormTakesItsTextsByPosition) {
    // The scenario: texts of length 9 or more; the save: the same places with
    // shorter texts. Sections in the save's own order and forms.
    StreamBuilder scenario;
    scenario.scenarioHeader(1).countedDefault(2, 3, 6, 's').countedDefault(6, 2, 6, 's');
    scenario.countedDefault(17, 1, 6, 's').countedDefault(14, 1, 6, 's').end();
    const NameTables names = collect(scenario);

    auto buildSave = [](std::size_t extra, char letter) {
        StreamBuilder s;
        s.saveAnchor(5).dword(0).dword(1).countedDefault(2, 2, extra, letter);
        s.countedDefault(7, 3).countedDefault(11, 1);
        s.dword(15).fill(4, 0x04);
        s.dword(0x056E056D).dword(16);  // the scenario form: passed over in a save
        s.dword(0x056E056D).byte(0xFF);
        // Type 16, N = 3, a tail of 6 bytes tested at 0, 3 and 6; offset 0
        // holds 17 followed by 257.
        s.section16(3, {0x11, 0x00, 0x00, 0x00, 0x01, 0x01});
        s.countedDefault(17, 1, extra, letter);
        s.countedDefault(6, 2, extra, letter).countedDefault(6, 1, extra, letter);
        s.countedDefault(14, 1, extra, letter).end();
        return s;
    };
    StreamBuilder save = buildSave(0, 'x');
    // Where the scenario's texts are at least as long, the bytes after each
    // new zero keep their values, so the result is the save built with them.
    const StreamBuilder expected = buildSave(6, 's');

    const RewriteOutcome outcome = RewriteSaveTexts(save.bytes, names, scenario.bytes);
    EXPECT_TRUE(outcome.regularEnd);
    EXPECT_EQ(save.bytes, expected.bytes);
    EXPECT_EQ(outcome.texts.rewritten, 4u + 4u + 2u + 1u + 13u);
    EXPECT_EQ(outcome.texts.leftAlone(), 0u);
}

TEST(RewriteSaveTexts, FieldsWithoutAFittingSourceAreLeftAloneAndCounted) {
    StreamBuilder scenario;
    scenario.scenarioHeader(0).counted(6, {{"ok"}, {std::string(20, 'L')}});
    scenario.counted(9, {{std::string(21, 'T')}}).end();
    NameTables names = collect(scenario);
    names.lists[6].push_back(names.lists[9][0]);  // 22 bytes with its zero, for a room of 21

    StreamBuilder save;
    save.saveAnchor(0).counted(6, {{"a"}, {"b"}, {"c"}, {"d"}, {"e"}}).counted(8, {{"f"}}).end();
    const std::vector<uint8_t> before = save.bytes;
    const RewriteOutcome outcome = RewriteSaveTexts(save.bytes, names, scenario.bytes);
    ASSERT_TRUE(outcome.regularEnd);
    // "ok" and the 20-letter text (21 bytes with its zero: exactly the room)
    // are written; 21 letters do not fit; the last two entries and type 8
    // have no source.
    EXPECT_EQ(outcome.texts.rewritten, 2u);
    EXPECT_EQ(outcome.texts.tooLong, 1u);
    EXPECT_EQ(outcome.texts.noSource, 3u);
    const auto& at = save.texts;
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&save.bytes[at[6][0]])), "ok");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&save.bytes[at[6][1]]), 20),
              std::string(20, 'L'));
    EXPECT_EQ(save.bytes[at[6][1] + 20], 0);
    for (std::size_t from : {at[6][2], at[6][3], at[6][4], at[8][0]}) {
        EXPECT_TRUE(std::equal(before.begin() + from, before.begin() + from + 9,
                               save.bytes.begin() + from));
    }
}

TEST(RewriteSaveTexts, ASourceWithoutZeroBeforeTheScenarioEndIsLeftAlone) {
    StreamBuilder scenario;
    scenario.scenarioHeader(0).counted(6, {{"good"}}).end();
    NameTables names = collect(scenario);
    scenario.bytes.push_back('Z');  // a text at the very end, without its zero
    names.lists[6].push_back(static_cast<uint32_t>(scenario.size() - 1));
    names.lists[6].push_back(static_cast<uint32_t>(scenario.size()));  // past the end

    StreamBuilder save;
    save.saveAnchor(0).counted(6, {{"a"}, {"b"}, {"c"}}).end();
    const RewriteOutcome outcome = RewriteSaveTexts(save.bytes, names, scenario.bytes);
    EXPECT_EQ(outcome.texts.rewritten, 1u);
    EXPECT_EQ(outcome.texts.unterminatedSource, 2u);
    EXPECT_EQ(save.bytes[save.texts[6][1]], 'b');
    EXPECT_EQ(save.bytes[save.texts[6][2]], 'c');
}

TEST(RewriteSaveTexts, TheWalkEndsWhereTheSaveSaysSo) {
    const StreamBuilder scenario = scenarioOf(6, {{"new"}});
    const NameTables names = collect(scenario);
    {
        SCOPED_TRACE("a type above 17 right after the anchor at offset 0");
        StreamBuilder save;
        save.saveAnchor(0).end(18).counted(6, {{"old"}}).end();
        const auto before = save.bytes;
        EXPECT_TRUE(RewriteSaveTexts(save.bytes, names, scenario.bytes).regularEnd);
        EXPECT_EQ(save.bytes, before);
    }
    {
        SCOPED_TRACE("a non-zero byte after FF 10 00 00 makes the next type above 17");
        StreamBuilder save;
        save.saveAnchor(0).dword(15).fill(4).dword(0x056E056D).raw({0xFF, 0x10, 0, 0, 0x01});
        save.counted(6, {{"old"}}).end();
        const auto before = save.bytes;
        const RewriteOutcome outcome = RewriteSaveTexts(save.bytes, names, scenario.bytes);
        EXPECT_TRUE(outcome.regularEnd);
        EXPECT_EQ(outcome.texts.rewritten, 0u);
        EXPECT_EQ(save.bytes, before);
    }
    {
        SCOPED_TRACE("no anchor");
        StreamBuilder save;
        save.fill(100).counted(6, {{"old"}}).end();
        EXPECT_FALSE(RewriteSaveTexts(save.bytes, names, scenario.bytes).regularEnd);
    }
}

TEST(RewriteSaveTexts, EveryTruncationStaysInsideTheBuffer) {
    const StreamBuilder scenario = scenarioOf(2, {{"first", "second"}, {"third", "fourth"}});
    const NameTables names = collect(scenario);
    StreamBuilder save;
    save.saveAnchor(2).dword(1).countedDefault(2, 2).countedDefault(11, 1);
    save.section15Save(3).section16(2, {0, 0}).countedDefault(17, 1).end();
    {
        std::vector<uint8_t> whole = save.bytes;
        ASSERT_TRUE(RewriteSaveTexts(whole, names, scenario.bytes).regularEnd);
    }
    for (std::size_t length = 0; length < save.size(); ++length) {
        SCOPED_TRACE(length);
        std::vector<uint8_t> cut(save.bytes.begin(), save.bytes.begin() + length);
        EXPECT_FALSE(RewriteSaveTexts(cut, names, scenario.bytes).regularEnd);
    }
}

}  // namespace
}  // namespace tw::sync
