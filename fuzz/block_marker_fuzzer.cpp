// The block marker search equals the plain one: offset 0, then every offset
// from 1 up to the file length minus 256.
#include <cstddef>
#include <cstdint>
#include <span>

#include "fuzz/fuzz_check.h"
#include "fuzz/reference_walk.h"
#include "sync/block_marker.h"

using namespace tw;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const std::span<const uint8_t> file(data, size);
    const auto found = sync::findBlockMarker(file);
    const auto expected = fuzz::reference::blockMarker(file);
    TW_FUZZ_CHECK(found.has_value() == expected.has_value());
    if (found) {
        TW_FUZZ_CHECK(*found == *expected);
        TW_FUZZ_CHECK(*found + 4 <= size);
    }
    return 0;
}
