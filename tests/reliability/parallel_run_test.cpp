// tarnwell-cli with several codec workers, as a process, against the same run
// with one worker: the same saves byte for byte, the same report lines and
// closing message and the same JSON, in the same order. A worker that crashes
// or hangs on one save costs that save alone, and a file error in the middle
// of a run leaves every later save untouched.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <sstream>

#include "cli_process.h"

namespace tw::reliability {
namespace {

// The backup set's folder is named after the time of the run; two runs
// compare equal once it is replaced by one name.
std::string withoutBackupTime(std::string text) {
    const std::string folder = "Tarnwell-backups/";
    for (auto at = text.find(folder); at != std::string::npos; at = text.find(folder, at)) {
        at += folder.size();
        const auto end = text.find_first_of("/\"\n", at);
        text.replace(at, (end == std::string::npos ? text.size() : end) - at, "SET");
    }
    return text;
}

// The saves of a folder, without the backup sets.
std::map<std::string, Bytes> saveFiles(const fs::path& folder) {
    std::map<std::string, Bytes> files = snapshot(folder);
    std::erase_if(files, [](const auto& f) { return f.first.rfind("Tarnwell-backups", 0) == 0; });
    return files;
}

// The size of the block a codec is given for this file: from the block
// marker to the end.
uint32_t blockLength(const Bytes& file) {
    static const Bytes marker{0x4C, 0x57, 0x43, 0x1A};
    const auto at = std::search(file.begin(), file.end(), marker.begin(), marker.end());
    return static_cast<uint32_t>(file.end() - at);
}

// Processes still running whose command line mentions `text`.
std::vector<std::string> processesMentioning(const std::string& text) {
    std::vector<std::string> found;
    for (const auto& e : fs::directory_iterator("/proc")) {
        const std::string pid = e.path().filename().string();
        if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
        std::string commandLine = readText(e.path() / "cmdline");
        std::replace(commandLine.begin(), commandLine.end(), '\0', ' ');
        const std::string stat = readText(e.path() / "stat");
        const auto close = stat.rfind(')');
        const bool zombie =
            close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'Z';
        if (!zombie && contains(commandLine, text)) found.push_back(pid + " " + commandLine);
    }
    return found;
}

struct RunResult {
    ProcessResult process;
    std::string err, json;  // with the backup set's time replaced
    std::map<std::string, Bytes> saves;
};

class ParallelRun : public ::testing::Test {
  protected:
    void SetUp() override {
        const Demo demo = writeSmallDemo(scratch_.path() / "demo");
        game_ = demo.game;
        original_ = scratch_.path() / "original";
        fs::copy(demo.saves, original_, fs::copy_options::recursive);
        // More saves from the demo's scenarios, so that workers finish out of
        // order and the results still have to come back in the folder's order.
        for (const int number : {3, 7, 12}) {
            const demo::ScenarioGenerator scenario(number, demo::Scale::Small, 14);
            for (uint32_t i = 0; i < 4; ++i) {
                const uint32_t seed = 500u + static_cast<uint32_t>(number) * 10u + i;
                char name[32];
                std::snprintf(name, sizeof name, "EXTRA_%02d_%u.n14", number, i);
                writeFile(
                    original_ / name,
                    scenario.saveFile(scenario.saveStream(false, seed, nullptr, nullptr), seed));
            }
        }
        saves_ = scratch_.path() / "saves";
        // A copy of the codec of our own: the workers started for this test
        // are the processes whose command line names it.
        codec_ = (scratch_.path() / "codec.so").string();
        fs::copy_file(TW_MISBEHAVING_CODEC_PATH, codec_);
    }

    // A run with `jobs` workers over a fresh copy of the original folder, at
    // the same path every time.
    RunResult run(const std::string& jobs, const Environment& environment = {}) {
        copyFolder(original_, saves_);
        std::vector<std::string> args = syncArgs(game_, saves_, codec_);
        for (const char* a : {"--json", "--jobs"}) args.push_back(a);
        args.push_back(jobs);
        RunResult r;
        r.process = runCli(args, scratch_.path(), environment);
        EXPECT_TRUE(r.process.exited) << "--jobs " << jobs << "\n" << r.process.err;
        r.err = withoutBackupTime(r.process.err);
        r.json = withoutBackupTime(r.process.out);
        r.saves = saveFiles(saves_);
        EXPECT_TRUE(processesMentioning(codec_).empty()) << "a worker outlived its run";
        return r;
    }

    std::string savePath(const std::string& name) const { return (saves_ / name).string(); }

    ScratchFolder scratch_;
    fs::path game_, original_, saves_;
    std::string codec_;
};

TEST_F(ParallelRun, SeveralWorkersGiveTheRunOfOne) {
    const RunResult one = run("1");
    EXPECT_EQ(one.process.exitCode, 1);  // the demo holds a save without a marker
    ASSERT_NE(one.saves, saveFiles(original_)) << "the run changed nothing";
    for (const char* jobs : {"2", "3", "8"}) {
        const RunResult many = run(jobs);
        EXPECT_EQ(many.process.exitCode, one.process.exitCode) << jobs;
        EXPECT_TRUE(many.saves == one.saves) << "--jobs " << jobs << ": the saves differ";
        EXPECT_EQ(many.err, one.err) << "--jobs " << jobs;
        EXPECT_EQ(many.json, one.json) << "--jobs " << jobs;
    }
}

// A worker that dies or hangs on one save: that save is reported failed with
// the reason and left as it was, a new worker takes over, and every other
// save ends as in a run with a well-behaved codec.
TEST_F(ParallelRun, AWorkerThatCrashesOrHangsCostsOnlyItsSave) {
    const RunResult good = run("2");
    const std::string chosen = "SAVEDATA_001.n14";
    const Bytes chosenBytes = readFile(original_ / chosen);
    const uint32_t length = blockLength(chosenBytes);
    for (const auto& [name, bytes] : saveFiles(original_)) {
        if (name != chosen) {
            ASSERT_NE(blockLength(bytes), length) << name;
        }
    }
    for (const auto& file : fs::directory_iterator(game_ / "SCENARIO"))
        ASSERT_NE(blockLength(readFile(file.path())), length);

    const struct {
        std::string mode;
        Environment environment;
        std::string reason;
    } cases[] = {
        {"crash:" + std::to_string(length), {}, " 时压缩库进程意外退出"},
        {"hang:" + std::to_string(length),
         {{"TARNWELL_WORKER_TIMEOUT_MS", "1500"}},
         " 时压缩库进程在 1.5 秒内没有应答，已被终止"},
    };
    for (const auto& c : cases) {
        Environment environment = c.environment;
        environment.emplace_back("TW_TEST_CODEC_MODE", c.mode);
        const RunResult bad = run("2", environment);
        EXPECT_EQ(bad.process.exitCode, 1) << c.mode;
        EXPECT_TRUE(contains(bad.err, savePath(chosen) + "（失败）：处理存档文件 " +
                                          savePath(chosen) + c.reason + "\n"))
            << c.mode << "\n"
            << bad.err;
        EXPECT_EQ(bad.saves.at(chosen), chosenBytes) << c.mode;
        for (const auto& [name, bytes] : good.saves) {
            if (name != chosen) {
                EXPECT_EQ(bad.saves.at(name), bytes) << c.mode << ": " << name;
            }
        }
        // The per-save lines of the good run, in its order, but for the chosen
        // save's; the closing message counts one failure more.
        std::istringstream goodLines(good.err), badLines(bad.err);
        for (std::string g, b; std::getline(goodLines, g) && std::getline(badLines, b);) {
            if (g.rfind("同步已经结束", 0) == 0) break;
            if (!contains(g, chosen)) {
                EXPECT_EQ(b, g) << c.mode;
            }
        }
        EXPECT_TRUE(contains(bad.err, "1个被跳过，1个失败。")) << c.mode;
    }
}

// Ctrl+C while a worker hangs on a save: the stop gives the saves in flight a
// short grace, then drops them, so the tool ends within seconds and not at
// the worker's time limit (a minute here). Every save holds its old or its
// new bytes, the hung one is reported not reached, and no worker is left.
TEST_F(ParallelRun, CtrlCWhileTheCodecHangsEndsWithinSeconds) {
    const RunResult good = run("2");
    // The save the run takes first (saves go in name order, letters without
    // case): the stop comes while its worker hangs.
    std::vector<std::string> names;
    for (const auto& [name, bytes] : saveFiles(original_)) names.push_back(name);
    ASSERT_FALSE(names.empty());
    const auto lower = [](std::string text) {
        for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return text;
    };
    const std::string chosen = *std::min_element(
        names.begin(), names.end(),
        [&](const std::string& a, const std::string& b) { return lower(a) < lower(b); });
    const Bytes chosenBytes = readFile(original_ / chosen);
    copyFolder(original_, saves_);
    std::vector<std::string> args = syncArgs(game_, saves_, codec_);
    for (const char* a : {"--jobs", "2"}) args.push_back(a);
    const Environment environment = {
        {"TW_TEST_CODEC_MODE", "hang:" + std::to_string(blockLength(chosenBytes))},
        {"TARNWELL_WORKER_TIMEOUT_MS", "60000"}};
    const ProcessResult stopped =
        runCli(args, scratch_.path(), environment, std::chrono::seconds(2), SIGINT);
    ASSERT_TRUE(stopped.exited) << stopped.err;
    EXPECT_EQ(stopped.exitCode, 130) << stopped.err;
    EXPECT_LT(stopped.seconds, 30.0) << "the stop waited for the hung worker";
    EXPECT_TRUE(contains(stopped.err, "没有处理的存档：\n" + chosen + "\n")) << stopped.err;
    const std::map<std::string, Bytes> old = saveFiles(original_);
    for (const auto& [name, bytes] : saveFiles(saves_)) {
        EXPECT_TRUE(bytes == old.at(name) || bytes == good.saves.at(name))
            << name << " is neither old nor new";
    }
    EXPECT_EQ(readFile(saves_ / chosen), chosenBytes);
    EXPECT_TRUE(processesMentioning(codec_).empty()) << "a worker outlived its run";
}

// A save that names a scenario file that is missing stops the run there, with
// the same report as one worker gives, and every save after it keeps its
// bytes although workers had started on some of them.
TEST_F(ParallelRun, AFileErrorStopsTheRunAndLaterSavesStayUntouched) {
    // The folder's order, from a run that stops nowhere.
    const RunResult whole = run("1");
    std::vector<std::string> order;
    std::istringstream lines(whole.err);
    for (std::string line; std::getline(lines, line);) {
        // "<path>：已同步（...", "<path>（已跳过）：..."
        const auto end = std::min(line.find("："), line.find("（"));
        if (line.rfind(saves_.string(), 0) == 0 && end != std::string::npos)
            order.push_back(fs::path(line.substr(0, end)).filename().string());
    }
    ASSERT_GE(order.size(), 10u);
    const std::string broken = order[order.size() / 2];
    Bytes save = readFile(original_ / broken);
    save[0x105] = 99;  // names SCENARIO/sceda99.n14, which does not exist
    writeFile(original_ / broken, save);

    const RunResult one = run("1");
    const RunResult two = run("2");
    EXPECT_EQ(two.process.exitCode, 1);
    EXPECT_EQ(two.err, one.err);
    EXPECT_EQ(two.json, one.json);
    EXPECT_TRUE(contains(two.err, "同步在 " + savePath(broken) + " 处停止，")) << two.err;
    const auto original = saveFiles(original_);
    bool after = false;
    for (const std::string& name : order) {
        after = after || name == broken;
        if (after) {
            EXPECT_EQ(two.saves.at(name), original.at(name)) << name << " was touched";
        } else {
            EXPECT_EQ(two.saves.at(name), whole.saves.at(name)) << name;
        }
    }
}

}  // namespace
}  // namespace tw::reliability
