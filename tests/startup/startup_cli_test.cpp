// tarnwell-cli run as a process with no --codec: the codec comes from the
// record text embedded in the program, loaded from the game folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <nlohmann/json.hpp>
#include <regex>

#include "package/config_record_list.h"
#include "package/text_encoding.h"
#include "tests/support/process.h"
#include "tests/support/temp_folder.h"

namespace {

namespace fs = std::filesystem;

using tw::testing::ProcessResult;
using tw::testing::quote;
using tw::testing::readText;

class StartupCliTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(tw::testing::makeDemoFolder(TW_DEMO_PATH, root_ / "demo"));
        game_ = root_ / "demo" / "game";
        saves_ = root_ / "demo" / "saves";
        temporary_ = root_ / "tmp";
        fs::create_directory(temporary_);
    }

    // Runs `program args` with TMPDIR in the test folder and no terminal.
    ProcessResult run(const std::string& program, const std::string& args) const {
        return tw::testing::runWithShellArguments(program, args, temporary_, root_);
    }

    void installCodec() const {
        fs::copy_file(TW_CODEC_PATH, game_ / "liblwcodec.so", fs::copy_options::overwrite_existing);
    }

    std::map<std::string, std::string> saves() const {
        std::map<std::string, std::string> files;
        for (const auto& e : fs::directory_iterator(saves_)) {
            if (e.is_regular_file()) files[e.path().filename().string()] = readText(e.path());
        }
        return files;
    }

    std::size_t packageFiles() const {
        std::size_t n = 0;
        for (const auto& e : fs::directory_iterator(temporary_)) {
            n += e.path().extension() == ".sogp";
        }
        return n;
    }

    tw::testing::TempFolder folder_{"tw-startup-cli-"};
    const fs::path& root_ = folder_.path();
    fs::path game_, saves_, temporary_;
};

// The demo holds one save without a block marker: a completed run with a
// skipped save ends with exit code 1, a start-up failure with 4 (fix
// something first).
TEST_F(StartupCliTest, SynchronisesWithTheCodecFromTheGameFolder) {
    installCodec();
    const auto before = saves();
    const ProcessResult r = run(TW_CLI_PATH, "sync --yes --game " + quote(game_.string()) +
                                                 " --saves " + quote(saves_.string()));
    EXPECT_EQ(r.exitCode, 1) << r.err;
    EXPECT_NE(saves(), before) << r.err;
    EXPECT_EQ(packageFiles(), 1u);
}

TEST_F(StartupCliTest, TheGameFolderDefaultsToTheProgramsFolder) {
    installCodec();
    const fs::path program = game_ / "tarnwell-cli";
    fs::copy_file(TW_CLI_PATH, program);
    const auto before = saves();
    const ProcessResult r = run(program.string(), "sync --yes --saves " + quote(saves_.string()));
    EXPECT_EQ(r.exitCode, 1) << r.err;
    EXPECT_NE(saves(), before) << r.err;
}

TEST_F(StartupCliTest, AMissingCodecLibraryIsAStartupFailure) {
    const auto before = saves();
    const ProcessResult r = run(TW_CLI_PATH, "sync --yes --game " + quote(game_.string()) +
                                                 " --saves " + quote(saves_.string()));
    EXPECT_EQ(r.exitCode, 4);
    EXPECT_NE(r.err.find((game_ / "liblwcodec.so").string()), std::string::npos) << r.err;
    EXPECT_EQ(saves(), before);
}

TEST_F(StartupCliTest, AboutPrintsTheInformationText) {
    const std::vector<std::uint8_t> bytes = tw::testing::readFile(TW_RECORD_TEXT_PATH);
    tw::package::ConfigRecordList records;
    ASSERT_TRUE(records.parse(bytes));
    ASSERT_GE(records.records().size(), 4u);
    const std::string information = tw::package::utf8FromUtf16(records.records()[3].blockB);
    // The package holds CR LF; the human text ends each line with this
    // system's one line break.
    ASSERT_NE(information.find("\r\n"), std::string::npos);
    const std::string lines = std::regex_replace(information, std::regex("\r\n"), "\n");

    for (const char* args : {"about", "--about"}) {
        const ProcessResult r = run(TW_CLI_PATH, args);
        EXPECT_EQ(r.exitCode, 0) << args << "\n" << r.err;
        // The information text, then the version on a line of its own.
        ASSERT_EQ(r.out.substr(0, lines.size() + 1), lines + "\n") << args;
        EXPECT_TRUE(std::regex_match(r.out.substr(lines.size() + 1),
                                     std::regex("Tarnwell version [0-9]+(\\.[0-9]+)+\n")))
            << r.out;
        EXPECT_EQ(r.out.find('\r'), std::string::npos);
    }
    // The JSON holds the text exact.
    const ProcessResult json = run(TW_CLI_PATH, "about --json");
    EXPECT_EQ(json.exitCode, 0) << json.err;
    const nlohmann::json report = nlohmann::json::parse(json.out, nullptr, false);
    ASSERT_FALSE(report.is_discarded()) << json.out;
    EXPECT_EQ(report["informationText"], information);
}

}  // namespace
