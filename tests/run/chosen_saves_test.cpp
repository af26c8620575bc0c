// Saves chosen by the names a player types: a bare name, a path inside the
// folder however it is spelled, the ".n14" ending in any case, and the form
// the human text shows; anything else chooses nothing.
#include "run/chosen_saves.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "package/text_encoding.h"
#include "tests/support/temp_folder.h"

namespace tw::sync {
namespace {

namespace fs = std::filesystem;

// The current folder set for one case and put back after it.
class InFolder {
  public:
    explicit InFolder(const fs::path& folder) : previous_(fs::current_path()) {
        fs::current_path(folder);
    }
    InFolder(const InFolder&) = delete;
    InFolder& operator=(const InFolder&) = delete;
    ~InFolder() { fs::current_path(previous_); }

  private:
    fs::path previous_;
};

class ChosenSaves : public ::testing::Test {
  protected:
    void SetUp() override { fs::create_directories(saves_); }
    tw::testing::TempFolder root_{"tw-chosen-"};
    const fs::path saves_ = root_.path() / "saves";
    // A C1 control and a byte that is no UTF-8 in two of the names.
    const std::vector<std::string> names_ = {"SAVEDATA_000.n14", "SAVEDATA_001.n14",
                                             "SAVEDATA_002.n14",
                                             "c1\xC2\x9B"
                                             "2J.n14",
                                             "bad\xFF.n14"};
};

TEST_F(ChosenSaves, ANameOrAPathInsideTheFolderMeansOneSaveAndNothingElseDoes) {
    const std::string folder = saves_.string();
    const std::string name = saves_.filename().string();
    struct Case {
        std::string given;
        std::string meant;  // empty: no save
    };
    const std::vector<Case> cases = {
        {"SAVEDATA_001.n14", "SAVEDATA_001.n14"},
        {"SAVEDATA_009.n14", ""},
        {"Tarnwell-backups", ""},
        // With case, as this file system compares names, but for the ".n14"
        // ending, which a run finds in any case.
        {"savedata_002.n14", ""},
        {"SAVEDATA_002.N14", "SAVEDATA_002.n14"},
        // A path inside the folder, however it reaches it.
        {folder + "/SAVEDATA_001.n14", "SAVEDATA_001.n14"},
        {folder + "/SAVEDATA_001.N14", "SAVEDATA_001.n14"},
        {folder + "/./SAVEDATA_001.n14", "SAVEDATA_001.n14"},
        {folder + "/../" + name + "/SAVEDATA_002.n14", "SAVEDATA_002.n14"},
        {"saves/SAVEDATA_001.n14", "SAVEDATA_001.n14"},  // from the folder above
        {"./saves/SAVEDATA_000.n14", "SAVEDATA_000.n14"},
        // A path outside the folder, or one that ends in no file name.
        {"../saves/SAVEDATA_002.n14", ""},
        {(root_.path() / "SAVEDATA_001.n14").string(), ""},
        {folder + "/", ""},
        {folder + "/sub/SAVEDATA_001.n14", ""},
        // The form the human text shows, escapes and all.
        {package::shownText("c1\xC2\x9B"
                            "2J.n14"),
         "c1\xC2\x9B"
         "2J.n14"},
        {"bad\\xFF.n14", "bad\xFF.n14"},
        {"c1\\u009B2J.n14",
         "c1\xC2\x9B"
         "2J.n14"},
        {folder + "/bad\\xFF.n14", "bad\xFF.n14"},
        {"bad\\xFE.n14", ""},
    };
    const InFolder above(root_.path());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.given);
        EXPECT_EQ(SaveNameMeant(c.given, names_, folder), c.meant);
        // Without a folder a path names nothing; a bare name is as before.
        EXPECT_EQ(SaveNameMeant(c.given, names_, ""),
                  c.given.find('/') == std::string::npos ? c.meant : "");
    }
}

TEST_F(ChosenSaves, AChoiceTakesEveryNameOrNamesTheFirstThatFitsNone) {
    const std::string folder = saves_.string();
    struct Case {
        std::vector<std::string> given;
        std::set<std::string> chosen;
        std::string unknown;
    };
    const std::vector<Case> cases = {
        {{}, {}, ""},
        {{"SAVEDATA_001.n14", "SAVEDATA_002.N14"}, {"SAVEDATA_001.n14", "SAVEDATA_002.n14"}, ""},
        // The same save twice is one save.
        {{"SAVEDATA_001.n14", folder + "/SAVEDATA_001.n14"}, {"SAVEDATA_001.n14"}, ""},
        {{"SAVEDATA_001.n14", "SAVEDATA_009.n14", "nope"}, {}, "SAVEDATA_009.n14"},
        {{"SAVEDATA_001.n14", "../saves/SAVEDATA_002.n14"}, {}, "../saves/SAVEDATA_002.n14"},
    };
    const InFolder above(root_.path());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.given.empty() ? std::string("none") : c.given.back());
        const SaveChoice choice = ChooseSaves(c.given, names_, folder);
        EXPECT_EQ(choice.chosen, c.chosen);
        EXPECT_EQ(choice.unknown, c.unknown);
    }
}

// The saves of a folder are what a run takes: files ending ".n14" in any
// case, no folder and no copy whose short name would match.
TEST_F(ChosenSaves, TheSavesOfAFolderAreTheFilesARunTakes) {
    for (const char* file : {"A.n14", "B.N14", "C.n14.bak", "notes.txt"})
        std::ofstream(saves_ / file) << "x";
    fs::create_directory(saves_ / "D.n14");
    std::vector<std::string> found = SaveNamesIn(saves_.string());
    std::sort(found.begin(), found.end());
    EXPECT_EQ(found, (std::vector<std::string>{"A.n14", "B.N14"}));
    EXPECT_TRUE(SaveNamesIn((root_.path() / "missing").string()).empty());
}

}  // namespace
}  // namespace tw::sync
