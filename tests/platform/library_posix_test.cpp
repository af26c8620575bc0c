// Dynamic libraries and the executable's folder on POSIX.
#include <gtest/gtest.h>

#include "platform/platform.h"

namespace tw::platform {
namespace {

TEST(LibraryPosix, FindsDecoratedExportsUnderTheirPlainNames) {
    const auto library = loadLibrary(TW_LWCODEC_PATH);
    EXPECT_NE(library->symbol("_LW_MemoryDecode@24"), nullptr);
    EXPECT_NE(library->symbol("_LW_MemoryEncode@24"), nullptr);
    EXPECT_NE(library->symbol("_LW_Free@4"), nullptr);
    EXPECT_EQ(library->symbol("_LW_Missing@4"), nullptr);
}

TEST(LibraryPosix, AMissingLibraryIsAFileErrorWithTheLoadersText) {
    try {
        loadLibrary("/nonexistent/liblwcodec.so");
        FAIL() << "no FileError";
    } catch (const FileError& error) {
        EXPECT_EQ(error.operation(), FileOperation::LoadDynamicLibrary);
        EXPECT_EQ(error.path(), "/nonexistent/liblwcodec.so");
        EXPECT_NE(std::string(error.what()).find("No such file"), std::string::npos)
            << error.what();
    }
}

TEST(LibraryPosix, ExecutableDirectoryEndsInTheSeparator) {
    const std::string folder = executableDirectory();
    ASSERT_FALSE(folder.empty());
    EXPECT_EQ(folder.back(), '/');
    EXPECT_TRUE(isDirectory(folder));
    EXPECT_TRUE(pathExists(folder + "platform_posix_tests"));
}

}  // namespace
}  // namespace tw::platform
