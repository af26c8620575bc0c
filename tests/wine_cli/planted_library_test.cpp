// A library with a system library's name planted beside the programs is not
// what a bare-name load returns once they have started: tarnwell-cli's own
// start-up, which binds the codec in the main process, and the codec workers
// it starts for its run (the same entry point that starts the command line).
// The probe codec asks for "twsysprobe.dll" by its bare name when it is
// loaded and notes the path it got; one copy of that library lies in the
// system folder, another beside the program. Wine honours
// SetDefaultDllDirectories for later loads as Windows does. A library planted
// as shcore.dll, which Wine's shell32 imports, notes any load of itself: the
// programs load the shell at run time from the system folder, so it is never
// loaded, by the window program either (started as a worker by hand, which
// runs its entry point and then refuses to serve this test).
#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <sstream>

#include "demo_data.h"
#include "platform/process.h"
#include "program_run.h"
#include "workers/codec_worker.h"

namespace tw::platform {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

std::wstring lowered(std::wstring text) {
    for (wchar_t& c : text) c = static_cast<wchar_t>(towlower(c));
    return text;
}

// The lines "loads.txt" holds: UTF-16, one full path per loading process.
std::vector<std::wstring> loadsIn(const std::string& folder) {
    std::vector<std::wstring> lines;
    const std::string path = withSeparator(folder) + "loads.txt";
    if (!pathExists(path)) return lines;
    const std::string bytes = sharedContentOf(path);
    std::wstring text(bytes.size() / sizeof(wchar_t), L'\0');
    std::memcpy(text.data(), bytes.data(), text.size() * sizeof(wchar_t));
    std::wstringstream in(text);
    for (std::wstring line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

TEST(PlantedLibrary, ABareNameLoadsFromTheSystemFolderNotBesideTheProgram) {
    wchar_t system[MAX_PATH] = {};
    const UINT length = GetSystemDirectoryW(system, MAX_PATH);
    ASSERT_GT(length, 0u);
    const std::wstring systemFolder = lowered(std::wstring(system, length) + L"\\");
    // The genuine copy, where the system keeps its own libraries (the test's
    // Wine prefix is its own).
    CopyFileW(widen(besideThisTest("twsysprobe.dll")).c_str(),
              (std::wstring(system, length) + L"\\twsysprobe.dll").c_str(), FALSE);

    testing::ScratchFolder scratch;
    // Each program in a folder of its own with the planted copies beside
    // it, as a download folder may hold them: the probe, and a library that
    // notes its own loading under the name of one that Wine's shell32
    // imports, which a program importing shell32 loads before its first
    // instruction.
    const auto folderWith = [&](const std::string& name, const std::string& program) {
        const std::string folder = scratch / name;
        EXPECT_TRUE(CreateDirectoryW(widen(folder).c_str(), nullptr));
        for (const std::string& file :
             {program, std::string("twsysprobe.dll"), std::string("probe_codec.dll")}) {
            EXPECT_TRUE(CopyFileW(widen(besideThisTest(file)).c_str(),
                                  widen(withSeparator(folder) + file).c_str(), FALSE))
                << file;
        }
        EXPECT_TRUE(CopyFileW(widen(besideThisTest("planted_mark.dll")).c_str(),
                              widen(withSeparator(folder) + "shcore.dll").c_str(), FALSE));
        return folder;
    };
    const auto expectPlantedUnloaded = [](const std::string& folder, const std::string& what) {
        EXPECT_FALSE(pathExists(withSeparator(folder) + "planted-loads.txt"))
            << what << " loaded the shcore.dll beside it";
    };
    const auto expectSystemCopies = [&](const std::string& folder, const std::string& what) {
        const std::vector<std::wstring> loads = loadsIn(folder);
        ASSERT_FALSE(loads.empty()) << what << ": the codec was not loaded";
        for (const std::wstring& line : loads) {
            EXPECT_EQ(lowered(line).rfind(systemFolder, 0), 0u) << what << ": " << narrow(line);
        }
    };

    // The window program as a worker started by this test: it refuses to
    // serve another program, but only after its entry point ran.
    if (pathExists(besideThisTest("Tarnwell.exe"))) {
        const std::string folder = folderWith("window-worker", "Tarnwell.exe");
        std::unique_ptr<ChildProcess> worker =
            startChildProcess(withSeparator(folder) + "Tarnwell.exe", sync::CodecWorkerArguments());
        EXPECT_TRUE(worker->finish(60s));
        worker.reset();
        EXPECT_TRUE(loadsIn(folder).empty()) << "Tarnwell.exe served this test";
        expectPlantedUnloaded(folder, "Tarnwell.exe as a worker");
    }

    // tarnwell-cli's start-up binds the codec in its own process, and the
    // workers of its run load it again, each in a process of its own: the
    // demo's saves with a block marker each go to a worker.
    const std::string folder = folderWith("cli", "tarnwell-cli.exe");
    const demo::DemoSummary demo = demo::WriteDemo(scratch / "demo", demo::Scale::Small, 14);
    const ProgramRun run =
        runProgram(withSeparator(folder) + "tarnwell-cli.exe",
                   {"sync", "--game", demo.gameDirectory, "--saves", demo.saveDirectory, "--codec",
                    withSeparator(folder) + "probe_codec.dll", "--yes", "--jobs", "1"},
                   scratch);
    EXPECT_NE(run.exitCode, 0u);
    EXPECT_GE(loadsIn(folder).size(), 2u) << "no worker of tarnwell-cli loaded the codec";
    expectSystemCopies(folder, "tarnwell-cli's start-up and its workers");
    expectPlantedUnloaded(folder, "tarnwell-cli's start-up and its workers");
    // Its other commands, which read the Documents folder through the shell.
    const ProgramRun listing =
        runProgram(withSeparator(folder) + "tarnwell-cli.exe", {"backups"}, scratch);
    EXPECT_NE(listing.exitCode, 99u);
    expectPlantedUnloaded(folder, "tarnwell-cli backups");
}

}  // namespace
}  // namespace tw::platform
