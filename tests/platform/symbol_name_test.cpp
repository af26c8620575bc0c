#include <gtest/gtest.h>

#include "platform/platform.h"

namespace tw::platform {
namespace {

TEST(UndecoratedSymbolName, MapsStdcallDecorationAndLeavesOtherNames) {
    const struct {
        const char* decorated;
        const char* plain;
    } cases[] = {
        {"_LW_MemoryDecode@24", "LW_MemoryDecode"},
        {"_LW_MemoryEncode@24", "LW_MemoryEncode"},
        {"_LW_Free@4", "LW_Free"},
        {"_X@0", "X"},
        {"LW_Free", "LW_Free"},          // no decoration
        {"_LW_Free", "_LW_Free"},        // no byte count
        {"_LW_Free@", "_LW_Free@"},      // empty byte count
        {"_LW_Free@4x", "_LW_Free@4x"},  // byte count not a number
        {"LW_Free@4", "LW_Free@4"},      // no leading underscore
        {"_@4", "_@4"},                  // nothing between
        {"", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(undecoratedSymbolName(c.decorated), c.plain) << c.decorated;
    }
}

}  // namespace
}  // namespace tw::platform
