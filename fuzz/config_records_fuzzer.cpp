// ConfigRecordList::parse over arbitrary bytes: refused exactly when the text
// does not begin with U+FEFF (keeping the records it had), every record text
// is a run of units found in the input, and parsing the same bytes again
// gives the same list.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "package/config_record_list.h"

using namespace tw;

namespace {

bool occursIn(const std::u16string& text, const std::u16string& units) {
    if (text.size() > units.size()) return false;
    // A stored text never holds a zero unit: a zero ends it.
    if (text.find(u'\0') != std::u16string::npos) return false;
    return text.empty() || units.find(text) != std::u16string::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const std::span<const uint8_t> bytes(data, size);
    std::u16string units;
    for (std::size_t i = 0; i + 1 < size; i += 2) {
        units.push_back(static_cast<char16_t>(data[i] | (data[i + 1] << 8)));
    }

    // A list that already holds records, to see that a refusal keeps them.
    package::ConfigRecordList list;
    static const std::vector<uint8_t> kOneRecord = [] {
        const std::u16string text =
            u"\xFEFF\x2741\x262F"
            u"7\x262Fx\x262F\x2741\x3294"
            u"a\x3294"
            u"b\x3294\x2741\x32A3..A\r\n\x2741\x32A5..B\r\n\x2741\x329F..C\r\n\x2741\x3295t\x2741."
            u".";
        std::vector<uint8_t> b;
        for (char16_t u : text) {
            b.push_back(static_cast<uint8_t>(u));
            b.push_back(static_cast<uint8_t>(u >> 8));
        }
        return b;
    }();
    TW_FUZZ_CHECK(list.parse(kOneRecord) && list.count() == 1);
    const std::vector<package::ConfigRecord> before = list.records();

    const bool parsed = list.parse(bytes);
    TW_FUZZ_CHECK(parsed == (!units.empty() && units[0] == 0xFEFF));
    if (!parsed) {
        TW_FUZZ_CHECK(list.records() == before);
        return 0;
    }
    TW_FUZZ_CHECK(list.count() == static_cast<int32_t>(list.records().size()));
    // Every record takes at least its opener, four tag pairs and the closing
    // characters from the text.
    TW_FUZZ_CHECK(list.records().size() * 16 <= units.size());
    for (const package::ConfigRecord& record : list.records()) {
        for (const std::u16string* text :
             {&record.label, &record.noteA, &record.noteB, &record.blockA, &record.blockB,
              &record.blockC, &record.trailer}) {
            TW_FUZZ_CHECK(occursIn(*text, units));
        }
    }

    package::ConfigRecordList again;
    TW_FUZZ_CHECK(again.parse(bytes));
    TW_FUZZ_CHECK(again.records() == list.records());
    return 0;
}
