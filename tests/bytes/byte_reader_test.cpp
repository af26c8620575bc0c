/*
 * Pins down the range check, the little-endian load, store and append helpers, and the cursor that
 * reads a byte buffer front to back. A refused read leaves the cursor failed, so later reads are
 * refused too. finished() needs both every byte consumed and no failure.
 */
#include "bytes/byte_reader.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <vector>

namespace tw {
namespace {

TEST(ByteReader, FitsCannotWrap) {
    const std::vector<uint8_t> bytes(8);
    constexpr std::size_t kHuge = std::numeric_limits<std::size_t>::max();
    struct Case {
        std::size_t offset, size;
        bool fits;
    };
    // An empty range may start at the end (8, 0) but not beyond it (9, 0). kHuge + 1 wraps to 0,
    // so a check written as offset + size <= 8 would wrongly accept both of those pairs.
    for (const Case& c : {Case{0, 8, true}, Case{8, 0, true}, Case{4, 4, true}, Case{5, 4, false},
                          Case{9, 0, false}, Case{kHuge, 1, false}, Case{1, kHuge, false},
                          Case{kHuge, kHuge, false}}) {
        EXPECT_EQ(fits(bytes, c.offset, c.size), c.fits) << c.offset << " + " << c.size;
    }
}

TEST(ByteReader, LoadsAndStoresAreLittleEndian) {
    std::vector<uint8_t> bytes(8);
    storeLe32(bytes, 0, 0x04030201);
    storeLe16(bytes, 4, 0x0605);
    // Appending grows the vector from 8 to 10 bytes, so the value lands at index 8 and bytes 6 and
    // 7 stay zero.
    appendLe(bytes, 0x0A09, 2);
    EXPECT_EQ(bytes, (std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 0, 0, 9, 10}));
    EXPECT_EQ(loadLe32(bytes, 0), 0x04030201u);
    EXPECT_EQ(loadLe16(bytes, 4), 0x0605u);
    EXPECT_EQ(loadLe64(bytes, 0), 0x0000060504030201u);
}

TEST(ByteReader, CursorFailsForGoodOncePastTheEnd) {
    const std::vector<uint8_t> bytes{1, 0, 0, 0, 2, 3};
    ByteCursor cursor(bytes);
    uint32_t word = 0;
    uint16_t half = 0;
    ASSERT_TRUE(cursor.u32(word));
    EXPECT_EQ(word, 1u);
    EXPECT_EQ(cursor.remaining(), 2u);
    uint32_t untouched = 77;
    EXPECT_FALSE(cursor.u32(untouched));  // two bytes left: refused, value kept
    EXPECT_EQ(untouched, 77u);
    EXPECT_FALSE(cursor.ok());
    // The two bytes that were there are not readable any more, not even
    // an empty run: a parser checks once, at the end.
    EXPECT_FALSE(cursor.u16(half));
    std::span<const uint8_t> part;
    EXPECT_FALSE(cursor.take(0, part));
    EXPECT_FALSE(cursor.finished());
}

TEST(ByteReader, FinishedOnlyWhenEveryByteWasRead) {
    const std::vector<uint8_t> bytes{7, 8, 9};
    ByteCursor cursor(bytes);
    std::span<const uint8_t> part;
    uint8_t last = 0;
    ASSERT_TRUE(cursor.take(2, part));
    EXPECT_EQ(part.size(), 2u);
    EXPECT_FALSE(cursor.finished());
    ASSERT_TRUE(cursor.u8(last));
    EXPECT_EQ(last, 9);
    EXPECT_TRUE(cursor.finished());
    // fail() returns false and marks the cursor failed, which overrides the finished state even
    // though all three bytes were read.
    EXPECT_FALSE(cursor.fail());
    EXPECT_FALSE(cursor.finished());
}

}  // namespace
}  // namespace tw
