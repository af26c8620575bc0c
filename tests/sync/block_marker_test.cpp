// Where the block marker is looked for in a file image.
#include "sync/block_marker.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace tw::sync {
namespace {

// The marker is copied in with no bounds check, so `*at + 4` must not pass `length`; 996 of 1000
// just fits. Without `at`, the fill alone holds no whole marker.
std::vector<uint8_t> fileWithMarkerAt(std::size_t length, std::optional<std::size_t> at) {
    std::vector<uint8_t> file(length, 0x4C);  // many near misses: the marker's first byte
    if (at) std::memcpy(file.data() + *at, kBlockMarker, 4);
    return file;
}

TEST(BlockMarker, IsSearchedAtZeroThenUpToTheLengthMinus256) {
    struct Case {
        std::size_t length;
        std::optional<std::size_t> plantedAt;
        std::optional<std::size_t> found;
    };
    // The limit is length minus 256: with 1000 bytes, 744 is found and 745 is not; 256 bytes leave
    // only offset 0, 257 add offset 1. Files shorter than 256 are still tested at 0, so 4 bytes
    // suffice but 100 of 200 is missed.
    const Case cases[] = {
        {1000, 0, 0},
        {1000, 1, 1},
        {1000, 744, 744},
        {1000, 745, std::nullopt},
        {1000, 996, std::nullopt},
        {256, 0, 0},
        {256, 1, std::nullopt},
        {200, 100, std::nullopt},
        {257, 1, 1},
        {4, 0, 0},
        {3, std::nullopt, std::nullopt},
        {0, std::nullopt, std::nullopt},
        {1000, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "length " << c.length << " planted "
                                          << (c.plantedAt ? int(*c.plantedAt) : -1));
        EXPECT_EQ(findBlockMarker(fileWithMarkerAt(c.length, c.plantedAt)), c.found);
    }
}

TEST(BlockMarker, TheFirstOfTwoMarkersWins) {
    auto file = fileWithMarkerAt(2000, 900);
    // Planted second but lying earlier, so order in the file decides.
    std::memcpy(file.data() + 300, kBlockMarker, 4);
    EXPECT_EQ(findBlockMarker(file), 300u);
}

}  // namespace
}  // namespace tw::sync
