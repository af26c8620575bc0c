// The tagged record text that carries the start-up configuration: a UTF-16LE
// text that begins with U+FEFF and holds records, each an integer and seven
// texts set off by pairs of symbol characters:
//
//   ❁☯ id ☯ label ☯ ... ❁㊔ noteA ㊔ noteB ㊔ ... ❁㊣ xx blockA
//   CR LF ❁㊥ xx blockB CR LF ❁㊟ xx blockC CR LF ❁㊕ trailer ❁ xx
//
// "..." is skipped, "xx" stands for two characters that are skipped without
// being examined. The blocks may span lines: each ends only at a CR LF directly
// followed by the next tag pair.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tw::package {

inline constexpr char16_t kByteOrderMark = 0xFEFF;
inline constexpr char16_t kTagLead = 0x2741;     // ❁ leads every tag pair; alone it ends trailer
inline constexpr char16_t kTagRecord = 0x262F;   // ☯ opens a record; ends id and label
inline constexpr char16_t kTagNote = 0x3294;     // ㊔ opens the notes; ends noteA and noteB
inline constexpr char16_t kTagBlockA = 0x32A3;   // ㊣ opens blockA
inline constexpr char16_t kTagBlockB = 0x32A5;   // ㊥ ends blockA, opens blockB
inline constexpr char16_t kTagBlockC = 0x329F;   // ㊟ ends blockB, opens blockC
inline constexpr char16_t kTagTrailer = 0x3295;  // ㊕ ends blockC, opens trailer

struct ConfigRecord {
    std::int32_t id = 0;
    std::u16string label;
    std::u16string noteA;
    std::u16string noteB;
    std::u16string blockA;
    std::u16string blockB;
    std::u16string blockC;
    std::u16string trailer;

    bool operator==(const ConfigRecord&) const = default;
};

// The decimal conversion used for record ids: an optional sign and decimal
// digits, stopping at the first other character; 0 when there are no digits.
// Values beyond the 32-bit range are clamped to it.
std::int32_t parseDecimal(std::u16string_view text);

class ConfigRecordList {
  public:
    // Replaces the records with those of `bytes`, UTF-16LE text. Returns false
    // and keeps the current records when the text does not begin with U+FEFF;
    // true otherwise, however many records were found. A record cut off by the
    // end of the text is dropped.
    bool parse(std::span<const std::uint8_t> bytes);

    std::int32_t count() const { return static_cast<std::int32_t>(records_.size()); }
    const std::vector<ConfigRecord>& records() const { return records_; }

  private:
    std::vector<ConfigRecord> records_;
};

}  // namespace tw::package
