// The forward scans of the walks equal their step-by-step forms for any
// start and step. The first bytes of the input choose the start and the
// step; the rest is the stream.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "fuzz/reference_walk.h"
#include "sync/stream_scan.h"

using namespace tw;

namespace {

bool same(const std::optional<std::size_t>& found, const std::optional<uint64_t>& expected) {
    if (found.has_value() != expected.has_value()) return false;
    return !found || *found == *expected;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    FuzzedDataProvider provider(data, size);
    // Starts up to a little past the end, to test the refusal there too; a
    // few huge ones to test that nothing wraps.
    const bool huge = provider.ConsumeIntegralInRange<uint8_t>(0, 15) == 0;
    std::size_t start = provider.ConsumeIntegralInRange<std::size_t>(0, 4096 + 16);
    if (huge) start = SIZE_MAX - provider.ConsumeIntegralInRange<std::size_t>(0, 16);
    std::size_t step = provider.ConsumeIntegralInRange<std::size_t>(0, 300);
    if (provider.ConsumeBool()) step = provider.ConsumeIntegral<uint32_t>();
    const std::vector<uint8_t> bytes = provider.ConsumeRemainingBytes<uint8_t>();
    const std::span<const uint8_t> stream(bytes);

    TW_FUZZ_CHECK(same(sync::findScenarioSectionEnd(stream, start),
                       fuzz::reference::scenarioSectionEnd(stream, start)));
    TW_FUZZ_CHECK(same(sync::findSaveSectionEnd(stream, start),
                       fuzz::reference::saveSectionEnd(stream, start)));
    TW_FUZZ_CHECK(same(sync::findTailEnd(stream, start, step),
                       fuzz::reference::tailEnd(stream, start, step)));
    TW_FUZZ_CHECK(
        same(sync::findSaveStreamAnchor(stream), fuzz::reference::saveStreamAnchor(stream)));
    return 0;
}
