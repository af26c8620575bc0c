#include "package/config_record_list.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "test_files.h"

namespace tw::package {
namespace {

using test::Bytes;

// What a writer puts between the parts of a record; the parser skips it.
struct Filler {
    std::u16string afterLabel = u"\r\n";
    std::u16string afterNotes = u"\r\n";
    std::u16string skipped = u"\r\n";       // the pair passed over unseen after a block tag
    std::u16string afterTrailer = u"\r\n";  // the pair passed over after the closing lead
};

std::u16string recordText(const ConfigRecord& r, std::u16string_view id, const Filler& f = {}) {
    std::u16string t;
    t += u"\u2741\u262F";
    t += id;
    t += u"\u262F" + r.label + u"\u262F" + f.afterLabel;
    t += u"\u2741\u3294" + r.noteA + u"\u3294" + r.noteB + u"\u3294" + f.afterNotes;
    t += u"\u2741\u32A3" + f.skipped + r.blockA;
    t += u"\r\n\u2741\u32A5" + f.skipped + r.blockB;
    t += u"\r\n\u2741\u329F" + f.skipped + r.blockC;
    t += u"\r\n\u2741\u3295" + r.trailer + u"\u2741" + f.afterTrailer;
    return t;
}

ConfigRecord makeRecord(std::int32_t id, std::u16string label, std::u16string blockA = u"A",
                        std::u16string blockB = u"B") {
    ConfigRecord r;
    r.id = id;
    r.label = std::move(label);
    r.noteA = u"na";
    r.noteB = u"nb";
    r.blockA = std::move(blockA);
    r.blockB = std::move(blockB);
    r.blockC = u"C";
    r.trailer = u"T";
    return r;
}

constexpr char16_t kBom[] = u"\uFEFF";

struct ParseCase {
    const char* what;
    std::u16string text;
    std::vector<ConfigRecord> expected;
};

std::vector<ParseCase> parseCases() {
    const ConfigRecord seven = makeRecord(7, u"x");
    const ConfigRecord empty = makeRecord(0, u"");
    const ConfigRecord twelve = makeRecord(12, u"l");
    const ConfigRecord multiLine = makeRecord(3, u"m", u"one line", u"line one\r\nline two");
    ConfigRecord withZero = makeRecord(4, u"z", u"abc");
    ConfigRecord stored = withZero;
    stored.blockA = std::u16string(u"abc") + u'\0' + u"def";
    const ConfigRecord first = makeRecord(1, u"first");
    const ConfigRecord second = makeRecord(1, u"second");
    // A block may hold CR LF, the lead and other tags as long as CR LF is not
    // directly followed by the closing tag pair.
    const ConfigRecord tricky =
        makeRecord(5, u"t", u"a\r\n\u2741\u329Fb", u"\r\n\u2741\u32A5 still B");
    const ConfigRecord big = makeRecord(9, u"big", std::u16string(20000, u'\u4E2D'));

    std::vector<ParseCase> cases = {
        {"byte-order mark only", kBom, {}},
        {"16 bytes holding an opener", std::u16string(kBom) + u"\u2741\u262F7\u262Fx\u262F\r", {}},
        {"id 7 and label x", kBom + recordText(seven, u"7"), {seven}},
        {"empty id and label", kBom + recordText(empty, u""), {empty}},
        {"digits followed by letters", kBom + recordText(twelve, u"12abc"), {twelve}},
        {"negative id", kBom + recordText(makeRecord(-42, u"n"), u"-42"), {makeRecord(-42, u"n")}},
        {"id that is not a number",
         kBom + recordText(makeRecord(0, u"w"), u"abc"),
         {makeRecord(0, u"w")}},
        {"block over two lines", kBom + recordText(multiLine, u"3"), {multiLine}},
        {"tags inside blocks that do not close them", kBom + recordText(tricky, u"5"), {tricky}},
        {"filler between the parts is ignored",
         kBom + std::u16string(u"preamble\r\n") +
             recordText(seven, u"7",
                        {u" ignored \u262F\u3294 ", u"\r\n\u2741x skip\r\n", u"\u2741\u262F",
                         u"\u2741\u262F"}),
         {seven}},
        {"zero unit ends a stored value", kBom + recordText(stored, u"4"), {withZero}},
        {"two records with the same id",
         kBom + recordText(first, u"1") + recordText(second, u"1"),
         {first, second}},
        {"text longer than 16383 characters", kBom + recordText(big, u"9"), {big}},
        {"record cut off by the end is dropped",
         kBom + recordText(seven, u"7") + recordText(twelve, u"12").substr(0, 30),
         {seven}},
        {"opener in the two characters after the trailer is not seen",
         kBom + recordText(seven, u"7", {u"\r\n", u"\r\n", u"\r\n", u""}) +
             recordText(twelve, u"12") + recordText(first, u"1"),
         {seven, first}},
        {"opener in the last 16 bytes is not seen",
         kBom + recordText(seven, u"7") + u"\u2741\u262F1\u262F\u262F\u2741",
         {seven}},
    };
    return cases;
}

TEST(ConfigRecordList, ParsesRecordsAsTheyStand) {
    for (const ParseCase& c : parseCases()) {
        SCOPED_TRACE(c.what);
        ConfigRecordList list;
        ASSERT_TRUE(list.parse(test::utf16Bytes(c.text)));
        EXPECT_EQ(list.count(), static_cast<std::int32_t>(c.expected.size()));
        ASSERT_EQ(list.records().size(), c.expected.size());
        for (std::size_t i = 0; i < c.expected.size(); ++i) {
            EXPECT_EQ(list.records()[i], c.expected[i]) << "record " << i;
        }
    }
}

TEST(ConfigRecordList, ReadsUnitsAsLittleEndianBytesAtAnyAddress) {
    const ConfigRecord seven = makeRecord(7, u"x");
    Bytes shifted = {0xAA};  // the text starts at an odd address
    const Bytes text = test::utf16Bytes(kBom + recordText(seven, u"7"));
    shifted.insert(shifted.end(), text.begin(), text.end());
    shifted.push_back(0x00);  // an odd trailing byte is no unit
    ConfigRecordList list;
    ASSERT_TRUE(list.parse(std::span<const std::uint8_t>(shifted).subspan(1)));
    ASSERT_EQ(list.count(), 1);
    EXPECT_EQ(list.records()[0], seven);

    // A record that starts at an odd byte offset is not on a unit boundary.
    Bytes odd = test::utf16Bytes(kBom);
    odd.push_back(0x20);
    const Bytes record = test::utf16Bytes(recordText(seven, u"7"));
    odd.insert(odd.end(), record.begin(), record.end());
    ASSERT_TRUE(list.parse(odd));
    EXPECT_EQ(list.count(), 0);
}

TEST(ConfigRecordList, RefusesTextWithoutByteOrderMarkAndKeepsItsRecords) {
    ConfigRecordList list;
    const ConfigRecord seven = makeRecord(7, u"x");
    ASSERT_TRUE(list.parse(test::utf16Bytes(kBom + recordText(seven, u"7"))));
    ASSERT_EQ(list.count(), 1);

    const std::vector<std::pair<const char*, Bytes>> refused = {
        {"no mark", test::utf16Bytes(recordText(makeRecord(1, u"a"), u"1"))},
        {"big-endian mark", {0xFE, 0xFF, 0x00, 0x41}},
        {"empty text", {}},
        {"single byte", {0xFF}},
    };
    for (const auto& [what, bytes] : refused) {
        SCOPED_TRACE(what);
        EXPECT_FALSE(list.parse(bytes));
        ASSERT_EQ(list.count(), 1);
        EXPECT_EQ(list.records()[0], seven);
    }

    // A second text with the mark replaces the first one's records.
    const ConfigRecord other = makeRecord(8, u"y");
    ASSERT_TRUE(list.parse(test::utf16Bytes(kBom + recordText(other, u"8"))));
    ASSERT_EQ(list.count(), 1);
    EXPECT_EQ(list.records()[0], other);
    ASSERT_TRUE(list.parse(test::utf16Bytes(kBom)));
    EXPECT_EQ(list.count(), 0);
}

TEST(ConfigRecordList, DecimalConversionOfIds) {
    constexpr auto kMax = std::numeric_limits<std::int32_t>::max();
    constexpr auto kMin = std::numeric_limits<std::int32_t>::min();
    const std::vector<std::pair<std::u16string, std::int32_t>> cases = {
        {u"", 0},
        {u"7", 7},
        {u"12abc", 12},
        {u"+5", 5},
        {u"-42", -42},
        {u"-", 0},
        {u"+-1", 0},
        {u" 1", 0},
        {u"007", 7},
        {u"2147483647", kMax},
        {u"2147483648", kMax},
        {u"99999999999999", kMax},
        {u"-2147483648", kMin},
        {u"-2147483649", kMin},
        {u"\uFF11", 0},  // fullwidth digit
    };
    for (const auto& [text, expected] : cases) {
        SCOPED_TRACE(std::string(text.begin(), text.end()));
        EXPECT_EQ(parseDecimal(text), expected);
    }
}

}  // namespace
}  // namespace tw::package
