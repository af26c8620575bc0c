// The main of a test program that starts codec workers of its own executable
// (test_worker.h): a worker serves its parent, anything else runs the tests.
#include <gtest/gtest.h>

#include "platform/library.h"
#include "tests/support/test_worker.h"

int main(int argc, char** argv) {
    // As in the shipped programs' entry points.
    tw::platform::limitLibrarySearch();
    if (const auto code = tw::testing::RunTestWorkerIfAsked()) return *code;
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
