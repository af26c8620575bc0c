// The Chinese and the English table, from the one list of texts: one row
// per MessageId, in the enumeration's order.
#include "texts/table.h"

namespace tw::texts {

namespace {

constexpr Table kChinese = {{
#define TW_MESSAGE(key, chinese, english) {MessageId::key, chinese},
#include "texts/messages.def"
#undef TW_MESSAGE
}};

constexpr Table kEnglish = {{
#define TW_MESSAGE(key, chinese, english) {MessageId::key, english},
#include "texts/messages.def"
#undef TW_MESSAGE
}};

static_assert(coversEveryMessageInOrder(kChinese) && coversEveryMessageInOrder(kEnglish));

}  // namespace

const Table& chineseTable() { return kChinese; }
const Table& englishTable() { return kEnglish; }

}  // namespace tw::texts
