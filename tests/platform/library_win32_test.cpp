// Dynamic libraries on Windows: loaded by full path, exports looked up by
// their decorated names.
#include <gtest/gtest.h>
#include <windows.h>

#include "platform/platform.h"

namespace tw::platform {
namespace {

// On 32-bit Windows a __stdcall export carries "@<argument bytes>"; 64-bit
// Windows has one calling convention and no decoration.
#if defined(_WIN64)
const char* const kProbeExport = "_TwProbe";
#else
const char* const kProbeExport = "_TwProbe@8";
#endif

TEST(LoadLibraryWin32, FindsExportsByDecoratedNameAndCallsThem) {
    const auto library = loadLibrary(executableDirectory() + "probe.dll");
    void* address = library->symbol(kProbeExport);
    ASSERT_NE(address, nullptr);
    using Probe = int(__stdcall*)(int, int);
    EXPECT_EQ(reinterpret_cast<Probe>(address)(12, 34), 1234);
    EXPECT_EQ(library->symbol("TwProbe"), nullptr);
    EXPECT_EQ(library->symbol("_LW_Free@4"), nullptr);
}

TEST(LoadLibraryWin32, MissingLibraryFailsWithItsPath) {
    const std::string path = executableDirectory() + "no-such-codec.dll";
    try {
        loadLibrary(path);
        FAIL() << "loaded a missing library";
    } catch (const FileError& error) {
        EXPECT_EQ(error.operation(), FileOperation::LoadDynamicLibrary);
        EXPECT_EQ(error.path(), path);
        EXPECT_EQ(error.code(), ERROR_MOD_NOT_FOUND);
    }
}

#if defined(TW_HAVE_LWCODEC)
TEST(LoadLibraryWin32, CodecLibraryExportsTheThreeDecoratedFunctions) {
    const auto codec = loadLibrary(executableDirectory() + "lwcodec.dll");
    for (const char* name : {"_LW_MemoryDecode@24", "_LW_MemoryEncode@24", "_LW_Free@4"}) {
        EXPECT_NE(codec->symbol(name), nullptr) << name;
    }
    EXPECT_EQ(codec->symbol("LW_Free"), nullptr);
}
#endif

}  // namespace
}  // namespace tw::platform
