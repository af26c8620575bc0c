// tarnwell-cli.exe --jobs 2 over the demo saves: its worker processes (the
// program started again in its worker mode, with lwcodec.dll) give exactly the
// saves, the report lines and the JSON of a run with one worker; a worker
// whose codec crashes or hangs costs one save; and no worker is left running
// after a run.
#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <map>
#include <optional>
#include <regex>

#include "demo_data.h"
#include "platform/platform.h"
#include "platform/win32/wide.h"
#include "program_run.h"
#include "sync/codec_library.h"
#include "tests/support/files.h"
#include "tests/support/scratch_folder.h"

// The demo data maker encodes through these two functions; here they are the
// ones of the lwcodec.dll beside this test.
namespace {
const tw::sync::LwCodec& demoCodec() {
    static const tw::sync::CodecBinding binding =
        tw::sync::BindCodecLibrary(tw::platform::besideThisTest("lwcodec.dll"));
    if (!binding.bound()) throw std::runtime_error("lwcodec.dll beside the test cannot be bound");
    return binding.codec;
}
}  // namespace

extern "C" int LW_MemoryEncode(const void* data, uint32_t dataLen, void** out, uint32_t* outLen,
                               uint32_t a, uint32_t b) {
    return demoCodec().encode(data, dataLen, out, outLen, a, b);
}
extern "C" int LW_Free(void* buffer) { return demoCodec().free(buffer); }

namespace tw::platform {
namespace {

namespace fs = std::filesystem;
using testing::ScratchFolder;

// The saves of a folder (not the backup sets), by name.
std::map<std::string, std::string> saveFiles(const fs::path& folder) {
    std::map<std::string, std::string> files;
    for (const auto& e : fs::directory_iterator(folder)) {
        if (e.is_regular_file())
            files[e.path().filename().string()] = testing::contentOf(narrow(e.path().wstring()));
    }
    return files;
}

// The run's text with its own save folder (as it is, and escaped as in JSON)
// and its backup set's time replaced.
std::string normalised(std::string text, const std::string& saves) {
    std::string escaped;
    for (const char c : saves) escaped += c == '\\' ? std::string("\\\\") : std::string(1, c);
    for (const std::string& folder : {escaped, saves}) {
        for (std::size_t at = text.find(folder); at != std::string::npos;
             at = text.find(folder, at))
            text.replace(at, folder.size(), "SAVES");
    }
    static const std::regex setName(R"(Tarnwell-backups(\\+)[^\\"\n]+)");
    return std::regex_replace(text, setName, "Tarnwell-backups$1SET");
}

struct Outcome {
    ProgramRun run;
    std::map<std::string, std::string> saves;
    std::string err, json;  // with the save folder and the backup set's time replaced
};

// Sets a variable that the programs the test starts inherit, for one scope.
class ScopedVariable {
  public:
    ScopedVariable(const wchar_t* name, const std::wstring& value) : name_(name) {
        SetEnvironmentVariableW(name, value.c_str());
    }
    ~ScopedVariable() { SetEnvironmentVariableW(name_, nullptr); }

  private:
    const wchar_t* name_;
};

// Waits up to `bound` for `reached` to hold; gives whether it did.
bool waitFor(const std::function<bool()>& reached,
             std::chrono::seconds bound = std::chrono::seconds(60)) {
    const auto until = std::chrono::steady_clock::now() + bound;
    while (!reached()) {
        if (std::chrono::steady_clock::now() >= until) return false;
        Sleep(20);
    }
    return true;
}

// The size of the block a codec is given for this save file.
std::size_t blockLength(const std::string& file) { return file.size() - file.find("LWC\x1A"); }

class ParallelCli : public ::testing::Test {
  protected:
    void SetUp() override {
        root_ = fs::path(widen(scratch_ / "parallel"));
        demo_ = demo::WriteDemo(narrow(root_.wstring() + L"\\demo"), demo::Scale::Small, 14);
        original_ = saveFiles(fs::path(widen(demo_.saveDirectory)));
    }
    void TearDown() override { tw::testing::removeTree(root_); }

    // A run over a fresh copy of the demo saves, in a folder named after `name`.
    Outcome runWith(const std::string& name, const std::string& jobs,
                    const std::string& codec = "lwcodec.dll",
                    const std::function<void(HANDLE, DWORD)>& whileRunning = {}) {
        const fs::path saves = root_ / ("saves-" + name);
        fs::copy(fs::path(widen(demo_.saveDirectory)), saves, fs::copy_options::recursive);
        const std::string savesText = narrow(saves.wstring());
        Outcome o;
        o.run = runProgram(besideThisTest("tarnwell-cli.exe"),
                           {"sync", "--game", demo_.gameDirectory, "--saves", savesText, "--codec",
                            besideThisTest(codec), "--yes", "--json", "--jobs", jobs},
                           scratch_, whileRunning);
        // A run ends its workers before it ends; a killed run's end with it.
        waitFor([&] { return runningWorkersOf(o.run.processId) == 0; }, std::chrono::seconds(10));
        EXPECT_EQ(runningWorkersOf(o.run.processId), 0u) << "a worker outlived its run";
        o.saves = saveFiles(saves);
        o.err = normalised(o.run.err, savesText);
        o.json = normalised(o.run.out, savesText);
        return o;
    }

    ScratchFolder scratch_;
    fs::path root_;
    demo::DemoSummary demo_;
    std::map<std::string, std::string> original_;
};

TEST_F(ParallelCli, TwoWorkersGiveTheSavesAndReportOfOne) {
    const Outcome one = runWith("one", "1");
    const Outcome two = runWith("two", "2");
    EXPECT_EQ(one.run.exitCode, 1u) << one.run.err;  // the demo holds a save without a marker
    EXPECT_EQ(two.run.exitCode, one.run.exitCode) << two.run.err;
    EXPECT_NE(one.saves, original_) << one.run.err;
    EXPECT_TRUE(two.saves == one.saves) << "the saves differ";
    EXPECT_EQ(two.err, one.err);
    EXPECT_EQ(two.json, one.json);
    EXPECT_NE(two.err.find("：已同步（"), std::string::npos) << two.err;
}

// A codec that prints on every call (C runtime and standard handles) changes
// nothing: each worker's channel is a handle of its own.
TEST_F(ParallelCli, ACodecThatPrintsChangesNothing) {
    const Outcome good = runWith("good", "2");
    const ScopedVariable mode(L"TW_TEST_CODEC_MODE", L"print");
    const Outcome printed = runWith("print", "2", "crashing_codec.dll");
    EXPECT_EQ(printed.run.exitCode, good.run.exitCode) << printed.run.err;
    EXPECT_TRUE(printed.saves == good.saves) << "the saves differ";
    EXPECT_EQ(printed.err, good.err);
    EXPECT_EQ(printed.json, good.json);
}

// A worker whose codec crashes (an access violation) or hangs on one save:
// that save fails with the reason and keeps its bytes, the others end as with
// a good codec.
TEST_F(ParallelCli, AWorkerThatCrashesOrHangsCostsOnlyItsSave) {
    const Outcome good = runWith("good", "2");
    const std::string chosen = "SAVEDATA_001.n14";
    const std::string& bytes = original_.at(chosen);
    const std::size_t length = blockLength(bytes);
    const struct {
        std::wstring mode;
        std::string reason;
    } cases[] = {
        {L"crash:" + std::to_wstring(length), " 时压缩库进程意外退出"},
        {L"hang:" + std::to_wstring(length), " 时压缩库进程在 10 秒内没有应答，已被终止"},
    };
    // Short enough for the hung save to end the case soon, long enough that
    // no other save reaches it on a busy machine (a worker started again
    // after the crash, under Wine, can take seconds).
    const ScopedVariable limit(L"TARNWELL_WORKER_TIMEOUT_MS", L"10000");
    for (const auto& c : cases) {
        const ScopedVariable mode(L"TW_TEST_CODEC_MODE", c.mode);
        const Outcome bad = runWith(narrow(c.mode).substr(0, 4), "2", "crashing_codec.dll");
        const std::string what = narrow(c.mode);
        EXPECT_EQ(bad.run.exitCode, 1u) << what;
        const std::string path = "SAVES\\" + chosen;
        EXPECT_NE(bad.err.find(path + "（失败）：处理存档文件 " + path + c.reason),
                  std::string::npos)
            << what << "\n"
            << bad.err;
        EXPECT_EQ(bad.saves.at(chosen), bytes) << what;
        for (const auto& [name, content] : good.saves) {
            if (name != chosen) {
                EXPECT_TRUE(bad.saves.at(name) == content) << what << ": " << name << "\n"
                                                           << bad.err;
            }
        }
    }
}

// The main process killed while one of its workers hangs in the codec: the
// job object ends the workers with it, within seconds.
TEST_F(ParallelCli, WorkersEndWithAKilledMainProcess) {
    const ScopedVariable mode(
        L"TW_TEST_CODEC_MODE",
        L"hang:" + std::to_wstring(blockLength(original_.at("SAVEDATA_000.n14"))));
    const std::string hung = scratch_ / "codec-hung";
    const ScopedVariable mark(L"TW_TEST_CODEC_HANG_MARK", widen(hung));
    std::size_t workersSeen = 0;
    bool stuck = false;
    const Outcome killed =
        runWith("killed", "2", "crashing_codec.dll", [&](HANDLE process, DWORD id) {
            waitFor([&] { return runningWorkersOf(id) >= 2; });
            workersSeen = runningWorkersOf(id);
            // One worker stuck in the codec, where only the job object can
            // end it (the other waits for its next save).
            stuck = waitFor([&] { return pathExists(hung); });
            TerminateProcess(process, 99);
        });
    EXPECT_EQ(killed.run.exitCode, 99u);
    EXPECT_EQ(workersSeen, 2u);  // and runWith saw them end within 10 s
    EXPECT_TRUE(stuck) << "no worker reached the hanging decode";
}

// One writer at a time: a second run on a save folder that a run holds (its
// codec hung on one save) ends at once with exit code 3, names the holder and
// changes nothing; once the holder is killed, the folder is free again.
TEST_F(ParallelCli, ASecondRunOnAHeldFolderIsRefusedUntilTheHolderIsGone) {
    const ScopedVariable mode(
        L"TW_TEST_CODEC_MODE",
        L"hang:" + std::to_wstring(blockLength(original_.at("SAVEDATA_000.n14"))));
    const fs::path saves = root_ / "saves-held";
    const std::string savesText = narrow(saves.wstring());
    const std::string lockFile = savesText + "\\Tarnwell-backups\\tarnwell.lock";
    const auto second = [&] {
        return runProgram(besideThisTest("tarnwell-cli.exe"),
                          {"sync", "--game", demo_.gameDirectory, "--saves", savesText, "--codec",
                           besideThisTest("lwcodec.dll"), "--yes"},
                          scratch_);
    };
    // The saves' sizes and times: read without opening them, which the
    // holder (reading a save with no sharing) could refuse.
    const auto statuses = [&] {
        std::map<std::string, std::pair<uint64_t, int64_t>> found;
        for (const DirectoryEntry& e : findFiles(savesText + "\\*.n14")) {
            const FileStatus status = fileStatus(e.fullPath);
            found[e.name] = {status.size, status.times.lastWrite};
        }
        return found;
    };
    // Reads a file the holder may have open without sharing: nothing then.
    const auto contentNow = [](const std::string& path) -> std::optional<std::string> {
        try {
            return sharedContentOf(path);
        } catch (const std::runtime_error&) {
            return std::nullopt;
        }
    };
    ProgramRun refused;
    std::map<std::string, std::pair<uint64_t, int64_t>> before, during;
    bool held = false, settled = false;
    const Outcome killed =
        runWith("held", "2", "crashing_codec.dll", [&](HANDLE process, DWORD id) {
            const std::string holder = "tarnwell-cli.exe\n" + std::to_string(id) + "\n";
            held = waitFor([&] { return contentNow(lockFile).value_or("").rfind(holder, 0) == 0; });
            // The holder commits in the folder's order, where the hung save
            // comes after AUTOSAVE.N14 alone: once that one is rewritten, the
            // holder changes nothing more.
            settled = waitFor([&] {
                const auto first = contentNow(savesText + "\\AUTOSAVE.N14");
                return first && *first != original_.at("AUTOSAVE.N14");
            });
            before = statuses();
            refused = second();
            during = statuses();
            refused.processId = id;
            TerminateProcess(process, 99);
        });
    EXPECT_EQ(killed.run.exitCode, 99u);
    EXPECT_TRUE(held) << "the first run did not take the folder's lock";
    EXPECT_TRUE(settled) << "the first run did not rewrite AUTOSAVE.N14";
    EXPECT_EQ(refused.exitCode, 3u) << refused.err;
    EXPECT_NE(refused.err.find("存档目录正在被 tarnwell-cli.exe（进程 " +
                               std::to_string(refused.processId) + "，从 "),
              std::string::npos)
        << refused.err;
    EXPECT_NE(refused.err.find("没有改动任何存档"), std::string::npos) << refused.err;
    EXPECT_TRUE(during == before) << "the refused run changed a save";

    // The killed holder's lock went with it; its file stays and counts for nothing.
    const ProgramRun after = second();
    EXPECT_NE(after.exitCode, 3u) << after.err;
    EXPECT_EQ(after.err.find("存档目录正在被"), std::string::npos) << after.err;
    EXPECT_NE(statuses(), before);
}

}  // namespace
}  // namespace tw::platform
