#include "package/config_record_list.h"

#include <limits>
#include <optional>

#include "bytes/byte_reader.h"

namespace tw::package {

namespace {

constexpr char16_t kCR = 0x000D;
constexpr char16_t kLF = 0x000A;

// The text as 16-bit units read from little-endian bytes; every search stops
// at the end of the text and reports "not found" instead of running on.
class UnitText {
  public:
    explicit UnitText(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

    std::size_t size() const { return bytes_.size() / 2; }
    char16_t at(std::size_t i) const { return loadLe16(bytes_, 2 * i); }

    bool pairAt(std::size_t i, char16_t first, char16_t second) const {
        return i < size() && size() - i >= 2 && at(i) == first && at(i + 1) == second;
    }

    // The block terminator: CR LF, the tag lead and `tag`.
    bool blockEndAt(std::size_t i, char16_t tag) const {
        return i < size() && size() - i >= 4 && at(i) == kCR && at(i + 1) == kLF &&
               at(i + 2) == kTagLead && at(i + 3) == tag;
    }

    std::optional<std::size_t> find(std::size_t from, char16_t unit) const {
        for (std::size_t i = from; i < size(); ++i) {
            if (at(i) == unit) return i;
        }
        return std::nullopt;
    }

    std::optional<std::size_t> findPair(std::size_t from, char16_t first, char16_t second) const {
        for (std::size_t i = from; i < size(); ++i) {
            if (pairAt(i, first, second)) return i;
        }
        return std::nullopt;
    }

    std::optional<std::size_t> findBlockEnd(std::size_t from, char16_t tag) const {
        for (std::size_t i = from; i < size(); ++i) {
            if (blockEndAt(i, tag)) return i;
        }
        return std::nullopt;
    }

    // Units [from, to) as a stored value: a zero unit ends it.
    std::u16string value(std::size_t from, std::size_t to) const {
        std::u16string text;
        for (std::size_t i = from; i < to; ++i) {
            const char16_t unit = at(i);
            if (unit == 0) break;
            text.push_back(unit);
        }
        return text;
    }

  private:
    std::span<const std::uint8_t> bytes_;
};

struct RecordRead {
    ConfigRecord record;
    std::size_t next;  // unit position where the scan goes on
};

// Reads the record whose opener stands at unit q; nothing when the text ends
// before the record does.
std::optional<RecordRead> readRecord(const UnitText& text, std::size_t q) {
    ConfigRecord record;

    const auto idEnd = text.find(q + 2, kTagRecord);
    if (!idEnd) return std::nullopt;
    record.id = parseDecimal(text.value(q + 2, *idEnd));

    const auto labelEnd = text.find(*idEnd + 1, kTagRecord);
    if (!labelEnd) return std::nullopt;
    record.label = text.value(*idEnd + 1, *labelEnd);

    const auto notes = text.findPair(*labelEnd, kTagLead, kTagNote);
    if (!notes) return std::nullopt;
    const auto noteAEnd = text.find(*notes + 2, kTagNote);
    if (!noteAEnd) return std::nullopt;
    record.noteA = text.value(*notes + 2, *noteAEnd);
    const auto noteBEnd = text.find(*noteAEnd + 1, kTagNote);
    if (!noteBEnd) return std::nullopt;
    record.noteB = text.value(*noteAEnd + 1, *noteBEnd);

    const auto blockA = text.findPair(*noteBEnd, kTagLead, kTagBlockA);
    if (!blockA) return std::nullopt;
    // The tag pair and the two characters after it are passed over unseen.
    const auto blockAEnd = text.findBlockEnd(*blockA + 4, kTagBlockB);
    if (!blockAEnd) return std::nullopt;
    record.blockA = text.value(*blockA + 4, *blockAEnd);

    const auto blockBEnd = text.findBlockEnd(*blockAEnd + 6, kTagBlockC);
    if (!blockBEnd) return std::nullopt;
    record.blockB = text.value(*blockAEnd + 6, *blockBEnd);

    const auto blockCEnd = text.findBlockEnd(*blockBEnd + 6, kTagTrailer);
    if (!blockCEnd) return std::nullopt;
    record.blockC = text.value(*blockBEnd + 6, *blockCEnd);

    const auto trailerEnd = text.find(*blockCEnd + 4, kTagLead);
    if (!trailerEnd) return std::nullopt;
    record.trailer = text.value(*blockCEnd + 4, *trailerEnd);

    // The closing lead and the two characters after it end the record.
    return RecordRead{std::move(record), *trailerEnd + 3};
}

}  // namespace

std::int32_t parseDecimal(std::u16string_view text) {
    std::size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) {
        negative = text[i] == u'-';
        ++i;
    }
    // Accumulate as a negative number so that the minimum fits exactly.
    constexpr std::int64_t kLow = std::numeric_limits<std::int32_t>::min();
    std::int64_t value = 0;
    for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i) {
        value = value * 10 - (text[i] - u'0');
        if (value < kLow) value = kLow;
    }
    if (negative) return static_cast<std::int32_t>(value);
    return static_cast<std::int32_t>(value == kLow ? std::numeric_limits<std::int32_t>::max()
                                                   : -value);
}

bool ConfigRecordList::parse(std::span<const std::uint8_t> bytes) {
    const UnitText text(bytes);
    if (text.size() == 0 || text.at(0) != kByteOrderMark) return false;

    std::vector<ConfigRecord> records;
    // The scan looks at even byte offsets and stops 16 bytes before the end,
    // so an opener in the last 16 bytes is not seen.
    std::size_t p = 0;
    while (p + 16 < bytes.size()) {
        const std::size_t q = p / 2;
        if (text.pairAt(q, kTagLead, kTagRecord)) {
            std::optional<RecordRead> read = readRecord(text, q);
            // A record cut off by the end of the text is dropped; no later
            // record can be complete either, since each needs the same tags.
            if (!read) break;
            records.push_back(std::move(read->record));
            p = 2 * read->next;
        } else {
            p += 2;
        }
    }
    records_ = std::move(records);
    return true;
}

}  // namespace tw::package
