// Replays the inputs kept in one folder through a fuzz target's checks. A
// failed check throws here instead of aborting, so every input is reported.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "tests/support/files.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size);

namespace tw::fuzz {

void propertyFailed(const char* condition, const char* file, int line) {
    throw std::runtime_error(std::string(file) + ":" + std::to_string(line) +
                             ": property does not hold: " + condition);
}

}  // namespace tw::fuzz

namespace {

TEST(FuzzRegression, EveryKeptInputPassesTheTargetsChecks) {
    std::vector<std::filesystem::path> inputs;
    for (const auto& entry : std::filesystem::directory_iterator(TW_REGRESSION_INPUTS)) {
        if (entry.is_regular_file()) inputs.push_back(entry.path());
    }
    std::sort(inputs.begin(), inputs.end());
    ASSERT_FALSE(inputs.empty()) << "no inputs in " << TW_REGRESSION_INPUTS;
    for (const auto& path : inputs) {
        SCOPED_TRACE(path.filename().string());
        const std::vector<uint8_t> bytes = tw::testing::readFile(path);
        try {
            LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
        } catch (const std::exception& e) {
            ADD_FAILURE() << e.what();
        }
    }
}

}  // namespace
