// The scenario walk over hand-built decoded scenario streams.
#include "sync/collect_scenario_texts.h"

#include <gtest/gtest.h>

#include "tests/sync/stream_builder.h"

namespace tw::sync {
namespace {

using testing::StreamBuilder;

// One stream with every section form, repeated types and decoys in the
// scans: type 15's marker followed by something other than 16 and a marker at
// an odd distance; type 16's tail holding a 17 followed by a count above 256.
StreamBuilder everyForm() {
    StreamBuilder s;
    s.scenarioHeader(3).dword(0).dword(1).countedDefault(2, 3).countedDefault(7, 2);
    s.countedDefault(11, 0).countedDefault(6, 2).countedDefault(14, 1);
    s.dword(15).fill(4, 0x04);
    s.dword(0x056E056D).dword(17);             // marker followed by 17, not 16
    s.byte(0x00).dword(0x056E056D).dword(16);  // odd distance from the body: passed over
    s.byte(0x00).dword(0x056E056D);            // even distance: the end
    // Type 16, N = 2, a tail of 10 bytes whose offset 2 holds 17 then 257;
    // tested at 0, 2, 4, 6, 8, then section 17 at 10.
    s.section16(2, {0x00, 0x00, 0x11, 0x00, 0x00, 0x00, 0x01, 0x01, 0x00, 0x00});
    s.countedDefault(17, 2).countedDefault(6, 1).countedDefault(5, 1).end(18);
    return s;
}

TEST(CollectScenarioTexts, RecordsEveryTextInStreamOrderAcrossAllForms) {
    const StreamBuilder s = everyForm();
    NameTables names;
    ASSERT_TRUE(CollectScenarioTexts(s.bytes, names));
    for (uint32_t type = 0; type < kSectionTypeCount; ++type) {
        SCOPED_TRACE(type);
        EXPECT_EQ(names.lists[type], s.texts[type]);
    }
    // Two type-6 sections: the second's texts follow the first's in one list.
    EXPECT_EQ(names.lists[6].size(), 3u);
    EXPECT_EQ(names.lists[2].size(), 6u);
    EXPECT_EQ(names.lists[14].size(), 13u);
    for (uint32_t empty : {0, 1, 7, 11, 15, 16}) EXPECT_TRUE(names.lists[empty].empty());
}

TEST(CollectScenarioTexts, TheHeaderTextLengthPlacesTheFirstSection) {
    for (std::size_t units : {0u, 1u, 5u, 40u}) {
        StreamBuilder s;
        s.scenarioHeader(units).countedDefault(2, 3).end();
        NameTables names;
        ASSERT_TRUE(CollectScenarioTexts(s.bytes, names));
        // First type dword at 24 + 2L, count at 28 + 2L, first entry after it.
        const uint32_t entry = static_cast<uint32_t>(32 + 2 * units);
        EXPECT_EQ(names.lists[2], (std::vector<uint32_t>{entry, entry + 30, entry + 119,
                                                         entry + 149, entry + 238, entry + 268}));
    }
}

TEST(CollectScenarioTexts, AnyTypeAbove17EndsTheStream) {
    for (uint32_t end : {18u, 0x80000000u, 0xFFFFFFFFu}) {
        StreamBuilder s;
        s.scenarioHeader(0).end(end).countedDefault(6, 4);  // not read
        NameTables names;
        EXPECT_TRUE(CollectScenarioTexts(s.bytes, names));
        for (const auto& list : names.lists) EXPECT_TRUE(list.empty());
    }
}

TEST(CollectScenarioTexts, StreamsThatEndTooEarlyAreNotUnderstood) {
    struct Case {
        const char* what;
        StreamBuilder stream;
    };
    std::vector<Case> cases;
    {
        StreamBuilder s;
        s.fill(12).raw({'A', 0, 'B', 0});  // header text without its zero unit
        cases.push_back({"header without zero", s});
    }
    {
        StreamBuilder s;
        s.scenarioHeader(0).dword(6).dword(5).fill(21 * 4);  // one entry short
        s.end();
        cases.push_back({"count passes the end", s});
    }
    {
        StreamBuilder s;
        s.scenarioHeader(0).dword(6).dword(0xFFFFFFFF).end();
        cases.push_back({"huge count", s});
    }
    {
        StreamBuilder s;
        s.scenarioHeader(0).dword(15).fill(40).dword(0x056E056D).dword(17).end();
        cases.push_back({"type 15 without its end marker", s});
    }
    {
        StreamBuilder s;
        s.scenarioHeader(0).dword(16).dword(0).dword(17).dword(257).countedDefault(17, 1).end();
        cases.push_back({"type 16 with N = 0 failing its first test", s});
    }
    {
        StreamBuilder s;
        s.scenarioHeader(0).section16(3, std::vector<uint8_t>(40, 0x11)).end();
        cases.push_back({"type 16 without section 17", s});
    }
    {
        StreamBuilder s;
        s.scenarioHeader(0).countedDefault(6, 1);
        cases.push_back({"no type dword after the last section", s});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<uint8_t> exact = c.stream.bytes;  // no slack after the end
        NameTables names;
        EXPECT_FALSE(CollectScenarioTexts(exact, names));
    }
}

TEST(CollectScenarioTexts, EveryTruncationStaysInsideTheBuffer) {
    const StreamBuilder s = everyForm();
    for (std::size_t length = 0; length < s.size(); ++length) {
        SCOPED_TRACE(length);
        // A heap copy of exactly `length` bytes: a read past it trips ASan.
        const std::vector<uint8_t> cut(s.bytes.begin(), s.bytes.begin() + length);
        NameTables names;
        EXPECT_FALSE(CollectScenarioTexts(cut, names));
        for (uint32_t type = 0; type < kSectionTypeCount; ++type) {
            const auto& got = names.lists[type];
            ASSERT_LE(got.size(), s.texts[type].size());
            EXPECT_TRUE(std::equal(got.begin(), got.end(), s.texts[type].begin()));
            for (uint32_t offset : got) EXPECT_LT(offset, length);
        }
    }
}

}  // namespace
}  // namespace tw::sync
