// tarnwell-cli run as a process over generated demo folders.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "sync/user_interface.h"
#include "tests/support/process.h"
#include "tests/support/temp_folder.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

using tw::testing::ProcessResult;
using tw::testing::quote;
using tw::testing::readText;

class CliTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(tw::testing::makeDemoFolder(TW_DEMO_PATH, root_));
        game_ = root_ / "game";
        saves_ = root_ / "saves";
    }

    // Runs tarnwell-cli with stdin from /dev/null (no terminal).
    ProcessResult cli(const std::string& args) const {
        // Each start leaves its package file in TMPDIR: keep them in the test folder.
        return tw::testing::runWithShellArguments(TW_CLI_PATH, args, root_, root_);
    }

    std::string syncArgs() const {
        return "sync --game " + quote(game_.string()) + " --saves " + quote(saves_.string()) +
               " --codec " + quote(TW_CODEC_PATH);
    }

    // Every file under the save folder, with its bytes.
    std::map<std::string, std::string> snapshot() const {
        std::map<std::string, std::string> files;
        for (const auto& e : fs::recursive_directory_iterator(saves_)) {
            if (e.is_regular_file()) files[e.path().string()] = readText(e.path());
        }
        return files;
    }

    // The JSON report parsed by Python: "outcome" on the first line, then
    // "status<TAB>path<TAB>textsRewritten" per save.
    std::vector<std::string> parseReport(const std::string& json) const {
        const fs::path file = root_ / "report.json";
        std::ofstream(file) << json;
        const fs::path parsed = root_ / "parsed.txt";
        const std::string command =
            "python3 -c 'import json,sys; r=json.load(open(sys.argv[1], encoding=\"utf-8\")); "
            "print(r[\"outcome\"]); "
            "[print(s[\"status\"]+\"\\t\"+s[\"path\"]+\"\\t\"+str(s[\"textsRewritten\"])) "
            "for s in r[\"saves\"]]' " +
            quote(file.string()) + " >" + quote(parsed.string());
        if (std::system(command.c_str()) != 0) return {};
        std::vector<std::string> lines;
        std::istringstream in(readText(parsed));
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }

    tw::testing::TempFolder folder_{"tw-cli-"};
    const fs::path& root_ = folder_.path();
    fs::path game_, saves_;
};

TEST_F(CliTest, UsageErrorsExitWithTwoAndHelpWithZero) {
    const ProcessResult help = cli("--help");
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_NE(help.out.find("usage: tarnwell-cli sync"), std::string::npos);

    for (const std::string args :
         {"", "sync --frobnicate", "sync --game", "resync", "sync extra", "sync --yes=1"}) {
        const ProcessResult r = cli(args);
        EXPECT_EQ(r.exitCode, 2) << args;
        EXPECT_NE(r.err.find("usage:"), std::string::npos) << args;
    }
}

TEST_F(CliTest, StartUpFailuresExitWithTwoAndTouchNothing) {
    const auto before = snapshot();
    const std::string saves = " --saves " + quote(saves_.string());
    const struct {
        std::string args;
        std::string message;
    } cases[] = {
        {"sync --yes --game " + quote(saves_.string()) + saves + " --codec " + quote(TW_CODEC_PATH),
         tw::sync::kMissingGameMessage},
        // No --codec: the library the embedded record text names, which the
        // demo game folder does not hold.
        {"sync --yes --game " + quote(game_.string()) + saves, "liblwcodec.so"},
        {"sync --yes --game " + quote(game_.string()) + saves + " --codec " +
             quote((root_ / "none.so").string()),
         "none.so"},
        {"sync --yes --game " + quote(game_.string()) + saves + " --codec " +
             quote(TW_PARTIAL_CODEC_PATH),
         "_LW_MemoryEncode@24"},
        // No terminal to ask the backup question, and no --yes.
        {syncArgs(), "--yes"},
    };
    for (const auto& c : cases) {
        const ProcessResult r = cli(c.args);
        EXPECT_EQ(r.exitCode, 2) << c.args;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << c.args << "\n" << r.err;
        EXPECT_TRUE(r.out.empty());
    }
    EXPECT_EQ(snapshot(), before);
}

TEST_F(CliTest, JsonReportMatchesTheFilesOnDisk) {
    const auto before = snapshot();
    const ProcessResult r = cli(syncArgs() + " --yes --json");
    EXPECT_EQ(r.exitCode, 1) << r.err;  // the demo holds a save without a block marker
    const std::vector<std::string> lines = parseReport(r.out);
    ASSERT_FALSE(lines.empty()) << r.out;
    EXPECT_EQ(lines[0], "completed");

    const auto after = snapshot();
    std::map<std::string, int> statuses;
    for (std::size_t i = 1; i < lines.size(); ++i) {
        std::istringstream fields(lines[i]);
        std::string status, path, rewritten;
        std::getline(fields, status, '\t');
        std::getline(fields, path, '\t');
        std::getline(fields, rewritten, '\t');
        ++statuses[status];
        ASSERT_TRUE(before.count(path)) << path;
        EXPECT_EQ(after.at(path) != before.at(path), status == "synchronised")
            << path << " " << status;
        if (status == "synchronised" || status == "unchanged") {
            EXPECT_NE(rewritten, "0") << path;
        }
        if (status == "skipped") {
            EXPECT_NE(r.err.find(std::string(tw::sync::kMissingMarkerMessage) + ": " + path),
                      std::string::npos);
        }
    }
    EXPECT_EQ(statuses["synchronised"], 5);
    EXPECT_EQ(statuses["unchanged"], 2);
    EXPECT_EQ(statuses["skipped"], 1);
    EXPECT_EQ(lines.size() - 1, 8u);
    // The folder named like a save and the other file are not touched.
    const std::string inner = (saves_ / "old.n14" / "SAVEDATA_000.n14").string();
    EXPECT_EQ(after.at(inner), before.at(inner));
    EXPECT_NE(r.err.find("1个被跳过"), std::string::npos) << r.err;

    // Once synchronised, nothing is left to change; without the save that has
    // no marker, the run is a success.
    fs::remove(saves_ / "SAVEDATA_005.n14");
    const auto synced = snapshot();
    const ProcessResult again = cli(syncArgs() + " --yes --json");
    EXPECT_EQ(again.exitCode, 0) << again.err;
    const std::vector<std::string> second = parseReport(again.out);
    ASSERT_EQ(second.size(), 8u);
    for (std::size_t i = 1; i < second.size(); ++i)
        EXPECT_EQ(second[i].rfind("unchanged\t", 0), 0u) << second[i];
    EXPECT_EQ(snapshot(), synced);
    EXPECT_NE(again.err.find(tw::sync::kCompletionMessage), std::string::npos);
}

TEST_F(CliTest, DryRunChangesNoByte) {
    const auto before = snapshot();
    const auto readOnly = fs::status(saves_ / "SAVEDATA_006.n14").permissions();
    const ProcessResult r = cli(syncArgs() + " --yes --dry-run --json");
    EXPECT_EQ(r.exitCode, 1) << r.err;
    const std::vector<std::string> lines = parseReport(r.out);
    ASSERT_EQ(lines.size(), 9u) << r.out;
    int wouldChange = 0;
    for (const std::string& line : lines) wouldChange += line.rfind("synchronised\t", 0) == 0;
    EXPECT_EQ(wouldChange, 5);
    EXPECT_EQ(snapshot(), before);
    EXPECT_EQ(fs::status(saves_ / "SAVEDATA_006.n14").permissions(), readOnly);
}

TEST_F(CliTest, FolderProblemsAndFileErrorsAreNotSuccess) {
    // A save folder that does not exist: exit 2; one without saves: exit 1.
    ProcessResult r = cli("sync --yes --game " + quote(game_.string()) + " --codec " +
                          quote(TW_CODEC_PATH) + " --saves " + quote((root_ / "missing").string()));
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_EQ(r.err.find(tw::sync::kCompletionMessage), std::string::npos);
    fs::create_directories(root_ / "empty");
    r = cli("sync --yes --json --game " + quote(game_.string()) + " --codec " +
            quote(TW_CODEC_PATH) + " --saves " + quote((root_ / "empty").string()));
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(parseReport(r.out), std::vector<std::string>{"no-saves"});

    // A save naming a scenario that is not installed stops the run.
    for (const auto& e : fs::directory_iterator(saves_)) {
        if (e.is_regular_file() && e.path().filename() != "SAVEDATA_000.n14") fs::remove(e.path());
    }
    std::fstream save(saves_ / "SAVEDATA_000.n14", std::ios::in | std::ios::out | std::ios::binary);
    save.seekp(0x105);
    save.put(static_cast<char>(99));
    save.close();
    const auto before = snapshot();
    r = cli(syncArgs() + " --yes --json");
    EXPECT_EQ(r.exitCode, 1);
    const std::vector<std::string> lines = parseReport(r.out);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], "stopped-by-file-error");
    EXPECT_NE(r.err.find("sceda99.n14"), std::string::npos) << r.err;
    EXPECT_EQ(snapshot(), before);
}

}  // namespace
