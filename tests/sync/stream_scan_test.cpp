// The fast forward searches of the walks stop exactly where the plain
// step-by-step rules stop, on random data with planted patterns.
#include "sync/stream_scan.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace tw::sync {
namespace {

// Little-endian read; the caller must ensure that p + 4 fits. The last byte is widened first,
// since 0x80 or more shifted by 24 would not fit an int.
uint32_t le32(const std::vector<uint8_t>& b, std::size_t p) {
    return b[p] | b[p + 1] << 8 | b[p + 2] << 16 | static_cast<uint32_t>(b[p + 3]) << 24;
}

// The rules as written: test start, start + step, ... while the window fits.
template <class Test>
std::optional<std::size_t> reference(const std::vector<uint8_t>& b, std::size_t start,
                                     std::size_t step, std::size_t window, Test test) {
    // Adding the window to p, not subtracting it from the size, keeps a buffer shorter than the
    // window from wrapping round: it gets no test at all.
    for (std::size_t p = start; p + window <= b.size(); p += step) {
        if (test(p)) return p;
        // A step of 0 would test the same place forever.
        if (step == 0) break;
    }
    return std::nullopt;
}

// Step 2 passes over a marker at an odd distance from `start`. The window of 8 covers the marker
// and the type dword 16 after it.
std::optional<std::size_t> refScenarioEnd(const std::vector<uint8_t>& b, std::size_t start) {
    return reference(b, start, 2, 8, [&](std::size_t p) {
        return le32(b, p) == 0x056E056D && le32(b, p + 4) == 16;
    });
}
// 0x10FF is the bytes FF 10 00 00: the closing 0xFF and the first three bytes of the type dword
// 16. The fourth lies outside the window and is not tested.
std::optional<std::size_t> refSaveEnd(const std::vector<uint8_t>& b, std::size_t start) {
    return reference(b, start, 1, 8, [&](std::size_t p) {
        return le32(b, p) == 0x056E056D && le32(b, p + 4) == 0x10FF;
    });
}
// A count of 256 is accepted and 257 is not.
std::optional<std::size_t> refTailEnd(const std::vector<uint8_t>& b, std::size_t start,
                                      std::size_t step) {
    return reference(b, start, step, 8,
                     [&](std::size_t p) { return le32(b, p) == 17 && le32(b, p + 4) <= 256; });
}
std::optional<std::size_t> refAnchor(const std::vector<uint8_t>& b) {
    return reference(b, 0, 1, 4, [&](std::size_t p) { return le32(b, p) == 0x00CA1420; });
}

// Random bytes drawn mostly from the patterns' own bytes, with whole and
// broken patterns planted at random places, some running over the end.
std::vector<uint8_t> randomStream(std::mt19937& random) {
    // In order: a scenario end, a save end, a marker followed by 17 that fits neither, a 17 with
    // the largest accepted count, a 17 with 257, the anchor, and an anchor wrong in its last byte.
    const std::vector<std::vector<uint8_t>> plants = {
        {0x6D, 0x05, 0x6E, 0x05, 0x10, 0x00, 0x00, 0x00},
        {0x6D, 0x05, 0x6E, 0x05, 0xFF, 0x10, 0x00, 0x00},
        {0x6D, 0x05, 0x6E, 0x05, 0x11, 0x00, 0x00, 0x00},
        {0x11, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00},
        {0x11, 0x00, 0x00, 0x00, 0x01, 0x01, 0x00, 0x00},
        {0x20, 0x14, 0xCA, 0x00},
        {0x20, 0x14, 0xCA, 0x01},
    };
    const uint8_t alphabet[] = {0x00, 0x05, 0x6D, 0x6E, 0x10, 0x11, 0xFF, 0x20, 0x14, 0xCA, 0x01};
    // Lengths run from 0 to 399. An empty buffer is possible, so the planting loop checks for it
    // before taking a remainder by the size.
    std::vector<uint8_t> b(random() % 400);
    for (auto& x : b) x = alphabet[random() % sizeof alphabet];
    const int count = random() % 6;
    for (int i = 0; i < count && !b.empty(); ++i) {
        const auto& plant = plants[random() % plants.size()];
        const std::size_t at = random() % b.size();
        for (std::size_t k = 0; k < plant.size() && at + k < b.size(); ++k) b[at + k] = plant[k];
    }
    return b;
}

TEST(StreamScan, FastSearchesStopWhereTheStepByStepRulesStop) {
    // The fixed seed lets a failing round be repeated.
    std::mt19937 random(20240611);
    for (int round = 0; round < 3000; ++round) {
        const auto b = randomStream(random);
        const std::span<const uint8_t> s(b);
        ASSERT_EQ(findSaveStreamAnchor(s), refAnchor(b)) << "round " << round;
        // Starts go one past the end, where nothing may be read, and advance by 1 to 7 so that
        // both parities come up.
        for (std::size_t start = 0; start <= b.size() + 1; start += 1 + random() % 7) {
            ASSERT_EQ(findScenarioSectionEnd(s, start), refScenarioEnd(b, start))
                << "round " << round << " start " << start;
            ASSERT_EQ(findSaveSectionEnd(s, start), refSaveEnd(b, start))
                << "round " << round << " start " << start;
            for (std::size_t step : {0, 1, 2, 3, 7, 16, 17, 40, 78, 300}) {
                ASSERT_EQ(findTailEnd(s, start, step), refTailEnd(b, start, step))
                    << "round " << round << " start " << start << " step " << step;
            }
        }
    }
}

TEST(StreamScan, AStepLargerThanTheBufferTestsTheStartOnly) {
    std::vector<uint8_t> b = {0x11, 0, 0, 0, 0x00, 0x01, 0, 0, 0x11, 0, 0, 0, 0, 0, 0, 0};
    // At 0 stand 17 and 256, a match. From 1 the next place is 0x100000000; a sum kept in 32 bits
    // would wrap to 0 and wrongly find that match. From 8 the window ends exactly at byte 16, from
    // 9 it no longer fits.
    EXPECT_EQ(findTailEnd(b, 0, 0xFFFFFFFF), 0u);
    EXPECT_EQ(findTailEnd(b, 1, 0xFFFFFFFF), std::nullopt);
    EXPECT_EQ(findTailEnd(b, 8, 0), 8u);
    EXPECT_EQ(findTailEnd(b, 9, 0), std::nullopt);
}

}  // namespace
}  // namespace tw::sync
