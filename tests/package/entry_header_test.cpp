#include "package/entry_header.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "package/entry_header_encoder.h"
#include "package/package_entry.h"
#include "test_files.h"

namespace tw::package {
namespace {

using test::Bytes;

Bytes repeat(std::uint8_t byte, std::size_t count) { return Bytes(count, byte); }

Bytes concat(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

struct TokenCase {
    const char* what;
    Bytes code;
    Bytes expectedPrefix;  // the rest of the header must be zero
    std::size_t consumed;
};

TEST(EntryHeaderCode, ExpandsEachTokenKind) {
    const std::vector<TokenCase> cases = {
        {"literal", {0x03, 'a', 'b', 'c', 0x00}, {'a', 'b', 'c'}, 5},
        {"run of four", {0x40, 0x00, 0xAB, 0x00}, repeat(0xAB, 4), 4},
        {"run with high count bits", {0x41, 0x02, 0x11, 0x00}, repeat(0x11, 0x102 + 4), 4},
        {"back-reference", {0x02, 'x', 'y', 0x80, 0x01, 0x00}, {'x', 'y', 'x', 'y', 'x'}, 6},
        {"overlapping back-reference, distance 1 length 18",
         {0x01, 'x', 0xF8, 0x00, 0x00},
         repeat('x', 19),
         5},
        {"back-reference of the largest distance",
         // 'z', 2047 zeros, then distance 2048 length 3 copies 'z' 0 0.
         {0x01, 'z', 0x47, 0xFB, 0x00, 0x87, 0xFF, 0x00},
         concat({{'z'}, repeat(0, 2047), {'z', 0, 0}}),
         8},
        {"literal, run and back-reference together",
         {0x02, 'p', 'q', 0x40, 0x01, '-', 0x90, 0x06, 0x00},
         {'p', 'q', '-', '-', '-', '-', '-', 'p', 'q', '-', '-', '-'},
         9},
    };
    for (const TokenCase& c : cases) {
        SCOPED_TRACE(c.what);
        EntryHeader header;
        header.fill(0x5A);  // decoding must clear what was there
        const auto consumed = decodeEntryHeader(c.code, header);
        ASSERT_TRUE(consumed.has_value());
        EXPECT_EQ(*consumed, c.consumed);
        const Bytes expected =
            concat({c.expectedPrefix, repeat(0, 4096 - c.expectedPrefix.size())});
        EXPECT_EQ(Bytes(header.begin(), header.end()), expected);
    }
}

TEST(EntryHeaderCode, EndTokenAfterHundredBytesCountsTowardsTheLength) {
    const Bytes record = test::pseudoRandomBytes(4096, 7);
    Bytes code = test::literalCode(record, 100);
    code.push_back(0x33);  // first byte of stored data, not read
    EntryHeader header;
    const auto consumed = decodeEntryHeader(code, header);
    ASSERT_TRUE(consumed.has_value());
    EXPECT_EQ(*consumed, 1 + 63 + 1 + 37 + 1);
    EXPECT_TRUE(std::equal(record.begin(), record.begin() + 100, header.begin()));
    EXPECT_TRUE(std::all_of(header.begin() + 100, header.end(), [](auto b) { return b == 0; }));
}

TEST(EntryHeaderCode, HeaderEndsWhenItReachesItsSize) {
    // "ABCD" and a run of 4092 bytes fill exactly 4096: no end token, and the
    // next byte already belongs to the stored data.
    const Bytes full = {0x04, 'A', 'B', 'C', 'D', 0x4F, 0xF8, 0x11, 0x05, 0xEE};
    EntryHeader header;
    auto consumed = decodeEntryHeader(full, header);
    ASSERT_TRUE(consumed.has_value());
    EXPECT_EQ(*consumed, 8u);
    EXPECT_EQ(header[3], 'D');
    EXPECT_EQ(header[4095], 0x11);

    // A token that ends at 4095 bytes also ends the header; the last byte
    // stays zero and the byte after the token is not read as a token.
    const Bytes short1 = {0x04, 'A', 'B', 'C', 'D', 0x4F, 0xF7, 0x11, 0x01, 0xEE};
    consumed = decodeEntryHeader(short1, header);
    ASSERT_TRUE(consumed.has_value());
    EXPECT_EQ(*consumed, 8u);
    EXPECT_EQ(header[4094], 0x11);
    EXPECT_EQ(header[4095], 0x00);
}

TEST(EntryHeaderCode, CorruptCodeIsRefused) {
    Bytes oneByteLiterals;  // 2048 tokens of one byte: 4096 code bytes, 2048 produced
    for (int i = 0; i < 2048; ++i) oneByteLiterals.insert(oneByteLiterals.end(), {0x01, 0x7E});
    const std::vector<std::pair<const char*, Bytes>> cases = {
        {"empty window", {}},
        {"literal longer than the window", {0x0A, 1, 2, 3, 4, 5}},
        {"back-reference without its second byte", {0x01, 'a', 0x80}},
        {"run without its fill byte", {0x40, 0x00}},
        {"window ends before the header does", {0x01, 'a'}},
        {"back-reference at the start", {0x80, 0x00, 0x00}},
        {"back-reference before the start", {0x01, 'a', 0x80, 0x01, 0x00}},
        {"run past 4096 bytes", {0x4F, 0xF8, 0x00, 0x40, 0x01, 0x01}},
        {"literal past 4096 bytes", {0x4F, 0xF8, 0x00, 0x05, 1, 2, 3, 4, 5}},
        {"back-reference past 4096 bytes", {0x4F, 0xFA, 0x00, 0x80, 0x00}},
        {"code longer than 4096 bytes", concat({oneByteLiterals, {0x00}})},
    };
    for (const auto& [what, code] : cases) {
        SCOPED_TRACE(what);
        EntryHeader header;
        EXPECT_FALSE(decodeEntryHeader(code, header).has_value());
    }
}

// Counts the token kinds of a code, to show that the encoder uses them all.
struct TokenKinds {
    int literals = 0, runs = 0, backReferences = 0, ends = 0;
};

TokenKinds tokenKinds(const Bytes& code) {
    TokenKinds kinds;
    for (std::size_t k = 0; k < code.size();) {
        const std::uint8_t t = code[k];
        if (t == 0) {
            ++kinds.ends;
            k += 1;
        } else if (t & 0x80) {
            ++kinds.backReferences;
            k += 2;
        } else if (t & 0x40) {
            ++kinds.runs;
            k += 3;
        } else {
            ++kinds.literals;
            k += 1 + t;
        }
    }
    return kinds;
}

EntryHeader typicalHeader() {
    PackageEntry entry;
    entry.leadingWords = {0x11223344, 0x11223344, 0, 0};
    entry.storedSize = 479;
    entry.size = 820;
    entry.method = 1;
    entry.key = 0xDEADBEEF;
    entry.name = u"dlluse.txt";
    return *makeEntryHeader(entry);
}

TEST(EntryHeaderEncoder, RoundTripsWithBothEndings) {
    std::vector<std::pair<const char*, EntryHeader>> headers;
    headers.emplace_back("typical entry", typicalHeader());
    headers.emplace_back("all zero", EntryHeader{});
    EntryHeader noise{};
    const Bytes random = test::pseudoRandomBytes(2560, 99);
    std::copy(random.begin(), random.end(), noise.begin());
    headers.emplace_back("random bytes in every field", noise);
    EntryHeader pattern{};
    for (std::size_t i = 0; i < 3000; ++i) pattern[i] = "tarnwell"[i % 8];
    headers.emplace_back("repeating text ending before 4095", pattern);
    EntryHeader lastByte = typicalHeader();
    lastByte[4095] = 0x7F;
    headers.emplace_back("non-zero last byte", lastByte);
    EntryHeader byte4094 = typicalHeader();
    byte4094[4094] = 0x01;
    headers.emplace_back("content ends at byte 4094", byte4094);

    for (const auto& [what, header] : headers) {
        for (HeaderEnding ending : {HeaderEnding::EndToken, HeaderEnding::FullSize}) {
            SCOPED_TRACE(std::string(what) +
                         (ending == HeaderEnding::EndToken ? ", end token" : ", full size"));
            Bytes code = encodeEntryHeader(header, ending).value();
            const std::size_t codeLength = code.size();
            ASSERT_LE(codeLength, 4096u);
            code.insert(code.end(), {0x01, 0x02, 0x03});  // stored data follows
            EntryHeader decoded;
            const auto consumed = decodeEntryHeader(code, decoded);
            ASSERT_TRUE(consumed.has_value());
            EXPECT_EQ(*consumed, codeLength);
            EXPECT_EQ(decoded, header);
        }
    }
}

TEST(EntryHeaderEncoder, EndsAsAskedAndUsesEveryTokenKind) {
    const EntryHeader header = typicalHeader();

    const Bytes withEnd = encodeEntryHeader(header, HeaderEnding::EndToken).value();
    ASSERT_FALSE(withEnd.empty());
    EXPECT_EQ(withEnd.back(), 0x00);
    EXPECT_EQ(tokenKinds(withEnd).ends, 1);

    const Bytes bySize = encodeEntryHeader(header, HeaderEnding::FullSize).value();
    const TokenKinds kinds = tokenKinds(bySize);
    EXPECT_EQ(kinds.ends, 0);
    EXPECT_GT(kinds.literals, 0);
    EXPECT_GT(kinds.runs, 0);
    EXPECT_GT(kinds.backReferences, 0);  // word 1 repeats word 0

    // Content reaching byte 4095 leaves no room for an end token.
    EntryHeader full = header;
    full[4095] = 1;
    EXPECT_EQ(tokenKinds(encodeEntryHeader(full, HeaderEnding::EndToken).value()).ends, 0);

    // Bytes that neither repeat nor run all the way cannot be coded in 4096 bytes.
    EntryHeader noise{};
    const Bytes random = test::pseudoRandomBytes(4096, 5);
    std::copy(random.begin(), random.end(), noise.begin());
    EXPECT_FALSE(encodeEntryHeader(noise, HeaderEnding::FullSize).has_value());
    EXPECT_FALSE(encodeEntryHeader(noise, HeaderEnding::EndToken).has_value());
}

TEST(PackageEntryHeader, NameAndFolderWithoutTerminatorAreTakenWhole) {
    EntryHeader header{};
    for (std::size_t i = 1024; i < 2560; i += 2) {
        header[i] = 'n';
    }
    const PackageEntry entry = readEntryHeader(header);
    EXPECT_EQ(entry.name, std::u16string(256, u'n'));
    EXPECT_EQ(entry.folder, std::u16string(512, u'n'));

    PackageEntry tooLong;
    tooLong.name = std::u16string(256, u'n');
    EXPECT_FALSE(makeEntryHeader(tooLong).has_value());
    tooLong.name = std::u16string(255, u'n');
    EXPECT_TRUE(makeEntryHeader(tooLong).has_value());
}

}  // namespace
}  // namespace tw::package
