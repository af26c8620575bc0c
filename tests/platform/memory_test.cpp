// A buffer grown with its pages faulted in at once is the buffer resize
// would give: what it held stays, every new byte is zero (also where the
// buffer's spare room held other bytes before), and shrinking only cuts.
#include "platform/memory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace tw::platform {
namespace {

TEST(ResizeFaultedIn, KeepsWhatTheBufferHeldAndZeroesTheRest) {
    constexpr std::size_t kMiB = std::size_t{1} << 20;
    const struct {
        std::string what;
        std::size_t held;   // bytes of 0x5A before
        std::size_t spare;  // room reserved beyond them, filled with 0xA5 and cut off
        std::size_t size;
    } cases[] = {
        {"empty to a few bytes", 0, 0, 7},
        {"empty to several megabytes", 0, 0, 3 * kMiB + 123},
        {"grown by a few bytes", 1000, 0, 1010},
        {"grown by megabytes", 1000, 0, 2 * kMiB},
        {"grown into room it held other bytes in", 4096, 3 * kMiB, 3 * kMiB},
        {"megabytes grown again", 2 * kMiB, 0, 5 * kMiB + 1},
        {"shrunk", 2 * kMiB, 0, 100},
        {"the same size", 5000, 0, 5000},
    };
    for (const auto& c : cases) {
        std::vector<uint8_t> bytes(c.held + c.spare, 0xA5);
        std::fill(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(c.held), 0x5A);
        bytes.resize(c.held);
        resizeFaultedIn(bytes, c.size);
        ASSERT_EQ(bytes.size(), c.size) << c.what;
        const std::size_t kept = std::min(c.held, c.size);
        EXPECT_TRUE(std::all_of(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(kept),
                                [](uint8_t b) { return b == 0x5A; }))
            << c.what;
        EXPECT_TRUE(std::all_of(bytes.begin() + static_cast<std::ptrdiff_t>(kept), bytes.end(),
                                [](uint8_t b) { return b == 0; }))
            << c.what;
    }
}

}  // namespace
}  // namespace tw::platform
