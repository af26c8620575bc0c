// The property checks of the fuzz targets. A fuzz build aborts on a failed
// property, so libFuzzer keeps the input as a crash; the regression tests
// report the failure instead.
#pragma once

namespace tw::fuzz {

[[noreturn]] void propertyFailed(const char* condition, const char* file, int line);

}  // namespace tw::fuzz

#define TW_FUZZ_CHECK(condition)                                        \
    do {                                                                \
        if (!(condition)) {                                             \
            ::tw::fuzz::propertyFailed(#condition, __FILE__, __LINE__); \
        }                                                               \
    } while (false)
