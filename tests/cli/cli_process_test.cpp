// tarnwell-cli run as a process over generated demo folders.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <regex>
#include <set>
#include <sstream>

#include "backup/folder_lock.h"
#include "cli/command_line.h"
#include "package/text_encoding.h"
#include "platform/file_error.h"
#include "run/synchronisation_run.h"
#include "run/user_interface.h"
#include "tests/cli/json_schema.h"
#include "tests/support/process.h"
#include "tests/support/temp_folder.h"
#include "texts/message.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

using Json = nlohmann::json;
using tw::testing::Environment;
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

    // Runs tarnwell-cli with stdin from /dev/null (no terminal), in English
    // unless told.
    ProcessResult cli(const std::string& args,
                      const Environment& language = tw::testing::kEnglish) const {
        // Each start leaves its package file in TMPDIR: keep them in the test folder.
        return tw::testing::runWithShellArguments(TW_CLI_PATH, args, root_, root_, language);
    }

    std::string syncArgs() const {
        return "sync --game " + quote(game_.string()) + " --saves " + quote(saves_.string()) +
               " --codec " + quote(TW_CODEC_PATH);
    }

    // Every file under the save folder, with its bytes.
    // The files below the save folder with their bytes; the folder's lock
    // file, which every command takes, tells only who took it last.
    std::map<std::string, std::string> snapshot() const {
        std::map<std::string, std::string> files;
        for (const auto& e : fs::recursive_directory_iterator(saves_)) {
            if (e.is_regular_file() && e.path().filename() != tw::backup::kLockFileName)
                files[e.path().string()] = readText(e.path());
        }
        return files;
    }

    // No backup set below the save folder (its lock file may be there).
    bool noBackupSet() const {
        const fs::path backups = saves_ / "Tarnwell-backups";
        if (!fs::exists(backups)) return true;
        for (const auto& e : fs::directory_iterator(backups))
            if (e.path().filename() != tw::backup::kLockFileName) return false;
        return true;
    }

    // The JSON report: "outcome" on the first line, then
    // "status<TAB>path<TAB>textsRewritten" per save. Empty when it is not JSON.
    std::vector<std::string> parseReport(const std::string& json) const {
        const Json report = Json::parse(json, nullptr, false);
        if (report.is_discarded()) return {};
        std::vector<std::string> lines = {report["outcome"]};
        for (const Json& s : report["saves"]) {
            lines.push_back(s["status"].get<std::string>() + "\t" + s["path"].get<std::string>() +
                            "\t" + std::to_string(s["textsRewritten"].get<unsigned>()));
        }
        return lines;
    }

    // The saves directly in the save folder, with their bytes.
    std::map<std::string, std::string> saveFiles() const {
        std::map<std::string, std::string> files;
        for (const auto& e : fs::directory_iterator(saves_)) {
            if (e.is_regular_file()) files[e.path().string()] = readText(e.path());
        }
        return files;
    }

    tw::testing::TempFolder folder_{"tw-cli-"};
    const fs::path& root_ = folder_.path();
    fs::path game_, saves_;
};

TEST_F(CliTest, UsageErrorsExitWithTwoAndHelpWithZero) {
    for (const char* asked : {"--help", "-h", "sync -h"}) {
        const ProcessResult help = cli(asked);
        EXPECT_EQ(help.exitCode, 0) << asked;
        EXPECT_NE(help.out.find("usage: tarnwell-cli sync"), std::string::npos) << asked;
    }
    const ProcessResult help = cli("--help");
    for (const char* line : {"tarnwell-cli restore [--saves DIR] [--from SET]",
                             "tarnwell-cli backups [--saves DIR] [--json]",
                             "tarnwell-cli backups [--saves DIR] --delete SET [-y|--yes]",
                             "tarnwell-cli backups [--saves DIR] --show SET [--json]",
                             "--only NAME", "--no-backup", "--jobs N", "-y, --yes", "-h, --help",
                             "--version", "--quiet", "TARNWELL_WORKER_TIMEOUT_MS",
                             // The exit codes, one table for every command.
                             "  3    try again later", "  4    fix something first",
                             "  5    not confirmed", "  130  stopped by Ctrl+C"}) {
        EXPECT_NE(help.out.find(line), std::string::npos) << line;
    }
    // The version, alone and in `about`; it wins over a command as --help does.
    for (const char* asked : {"--version", "-V", "sync --version", "restore -V"}) {
        const ProcessResult version = cli(asked);
        EXPECT_EQ(version.exitCode, 0) << asked;
        EXPECT_TRUE(std::regex_match(version.out, std::regex("tarnwell-cli [0-9]+(\\.[0-9]+)+\n")))
            << asked << "\n"
            << version.out;
    }
    const std::string number = cli("--version").out.substr(13);
    EXPECT_NE(cli("about").out.find("Tarnwell version " + number), std::string::npos);

    for (const std::string args :
         {"", "sync --frobnicate", "sync --game", "resync", "sync extra", "sync --yes=1",
          "sync --jobs 0", "sync --jobs", "sync --jobs two", "sync --saves ''", "sync --force",
          "restore --codec x",
          // The codec is loaded by the absolute path of
          // an existing file: never a bare name looked
          // for along the system's search order.
          "sync --codec no-such-codec.so", "sync --codec /", "restore --from", "restore extra",
          "restore --force=1", "backups --yes", "backups extra", "backups --json=1",
          "backups --delete", "backups --show", "backups --show a --delete a", "sync --only",
          "restore --only",
          // An option is never another option's value.
          "sync --saves --json", "sync --only --dry-run", "restore --from -y", "sync --jobs --json",
          // After --, no word is an option.
          "sync -- --json", "about extra"}) {
        const ProcessResult r = cli(args);
        EXPECT_EQ(r.exitCode, 2) << args;
        EXPECT_NE(r.err.find("usage:"), std::string::npos) << args;
        // JSON only when --json was an option: a word of its own before any "--".
        const bool json = std::regex_search(args, std::regex("^(?:(?!-- ).)*--json( |$)"));
        EXPECT_EQ(!r.out.empty(), json) << args << "\n" << r.out;
    }
    // "--" alone ends the options and leaves the command as it was.
    EXPECT_EQ(cli("--version --").exitCode, 0);
}

// Tarnwell-backups (or the lock file in it) replaced by a link: a writing
// command is refused with the reason and nothing is written where the link
// points, nor to the saves.
TEST_F(CliTest, ABackupFolderOrLockFileThatIsALinkIsRefusedAndNothingIsWrittenThroughIt) {
    const fs::path elsewhere = root_ / "elsewhere";
    fs::create_directories(elsewhere);
    const fs::path backups = saves_ / "Tarnwell-backups";
    const std::map<std::string, std::string> saves = saveFiles();
    const auto nothingElsewhere = [&elsewhere] {
        return fs::directory_iterator(elsewhere) == fs::directory_iterator();
    };

    fs::create_directory_symlink(elsewhere, backups);
    for (const std::string& args : {syncArgs() + " --yes", syncArgs() + " --yes --no-backup"}) {
        const ProcessResult r = cli(args);
        EXPECT_EQ(r.exitCode, 4) << args << "\n" << r.err;
        EXPECT_NE(r.err.find(backups.string() + " is a link or a junction"), std::string::npos)
            << args << "\n"
            << r.err;
        EXPECT_TRUE(nothingElsewhere()) << args;
        EXPECT_EQ(saveFiles(), saves) << args;
    }

    // A real folder whose lock file is a link to a file elsewhere.
    fs::remove(backups);
    fs::create_directory(backups);
    const fs::path target = elsewhere / "target";
    { std::ofstream(target) << "untouched"; }
    fs::create_symlink(target, backups / tw::backup::kLockFileName);
    const ProcessResult r = cli(syncArgs() + " --yes");
    EXPECT_EQ(r.exitCode, 4) << r.err;
    EXPECT_NE(r.err.find("is a link; nothing is read or written through it"), std::string::npos)
        << r.err;
    EXPECT_EQ(readText(target), "untouched");
    EXPECT_EQ(saveFiles(), saves);
    EXPECT_TRUE(noBackupSet() || fs::directory_iterator(backups) == fs::directory_iterator());
}

// A file outside the save folder as the tests look at it: its bytes, its
// mode and its last write, which any chmod, utimes or write through a link
// to it would change.
struct OutsideFile {
    std::string bytes;
    mode_t mode = 0;
    int64_t lastWrite = 0;  // nanoseconds
    bool operator==(const OutsideFile&) const = default;
};

OutsideFile lookAt(const fs::path& file) {
    struct stat st {};
    EXPECT_EQ(::stat(file.c_str(), &st), 0) << file;
    return {readText(file), st.st_mode,
            static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
}

// Things planted in the save folder that point out of it (a set, a copy, a
// save or the lock file that is a symbolic or hard link), and folders in
// Tarnwell-backups that are no sets, one named to sort after every set.
// After a run made a genuine set, each case plants its thing and runs its
// commands: each ends with its exit code and says what it found, and the
// file outside (read-only, a stamp of 2001) keeps its bytes, mode and time.
TEST_F(CliTest, PlantedLinksAndFoldersThatAreNoSetsChangeNothingOutside) {
    struct Command {
        std::string args;  // "{set}": the genuine set's name, "{path}": its path
        int exitCode;
        std::string said;  // in the command's output
    };
    enum class Plant {
        SetLink,
        ManifestSymlink,
        CopySymlink,
        CopyHardLink,
        SaveSymlink,
        SaveHardLink,
        LockHardLink,
        NotASet
    };
    const struct {
        const char* what;
        Plant plant;
        std::vector<Command> commands;
    } cases[] = {
        {"a set that is a link to a folder outside, named as the newest set",
         Plant::SetLink,
         {{"backups --yes --delete 20991231-235959Z", 2,
           "is a link or a junction, not a backup set"},
          {"backups --yes --delete {root}/20991231-235959Z", 2,
           "is a link or a junction, not a backup set"},
          {"restore --yes --from 20991231-235959Z", 2, "is a link or a junction, not a backup set"},
          {"backups --show {root}/20991231-235959Z/", 2,
           "is a link or a junction, not a backup set"},
          {"backups", 0, "20991231-235959Z  not a backup set: a link or a junction"},
          {"restore --yes --json", 0, "\"set\": \"{path}\""}}},
        {"a manifest that is a symbolic link to a file outside holding the manifest's bytes",
         Plant::ManifestSymlink,
         {{"backups", 0, "manifest.json is a link; nothing is read or written through it"},
          {"backups --show {set}", 4, "manifest.json is a link; nothing is read or written"},
          {"restore --yes --from {set}", 4, "manifest.json is a link; nothing is read or written"},
          {"backups --yes --delete {set}", 4,
           "manifest.json is a link; nothing is read or written"}}},
        {"a copy that is a symbolic link to a file outside holding the copy's bytes",
         Plant::CopySymlink,
         {{"backups --show {set}", 0, "the backup copy is a link"},
          {"restore --yes --from {set}", 1, "is a link; nothing is read or written through it"},
          {"backups --yes --delete {set}", 0, "deleted"}}},
        {"a copy that is a hard link to a file outside holding the copy's bytes",
         Plant::CopyHardLink,
         {{"backups --show {set}", 0, "the backup copy is a link or has more than one name"},
          {"restore --yes --from {set}", 1, "has more than one name (a hard link)"},
          {"backups --yes --delete {set}", 0, "deleted"}}},
        {"a read-only save that is a symbolic link to a file outside",
         Plant::SaveSymlink,
         {{"{sync} --yes", 1, "is a link or has more than one name"},
          {"backups --show {set}", 0, "is a link or has more than one name"},
          {"restore --yes --from {set}", 1, "is a link or has more than one name"}}},
        {"a read-only save that is a hard link to a file outside",
         Plant::SaveHardLink,
         {{"{sync} --yes", 1, "is a link or has more than one name"},
          {"restore --yes --from {set}", 1, "is a link or has more than one name"}}},
        {"the lock file as a hard link to a file outside",
         Plant::LockHardLink,
         {{"{sync} --yes", 4, "has more than one name (a hard link)"},
          {"restore --yes", 4, "has more than one name (a hard link)"},
          {"backups --yes --delete {set}", 4, "has more than one name (a hard link)"}}},
        {"folders that are no sets, named to sort after every set",
         Plant::NotASet,
         {{"restore --yes --json", 0, "\"set\": \"{path}\""},
          {"restore --yes --from zz-planted", 2, "zz-planted is not a backup set"},
          {"restore --yes --from 99991399-000000Z", 2, "is not a backup set"},
          {"backups --show zz-planted", 2, "is not a backup set"},
          {"backups --yes --delete {root}/zz-planted", 2, "is not a backup set"},
          {"backups", 0, "zz-planted  not a backup set: its name is not one Tarnwell gives"},
          {"backups --json", 0, "\"folder\": \"{set}\""}}},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path here = root_ / ("case" + std::to_string(n++));
        ASSERT_TRUE(tw::testing::makeDemoFolder(TW_DEMO_PATH, here));
        game_ = here / "game";
        saves_ = here / "saves";
        ASSERT_EQ(cli(syncArgs() + " --yes").exitCode, 1);
        const fs::path backups = saves_ / "Tarnwell-backups";
        const Json sets =
            Json::parse(cli("backups --json --saves " + quote(saves_.string())).out)["items"];
        ASSERT_EQ(sets.size(), 1u);
        const std::string setName = sets[0]["folder"];
        const fs::path set = backups / setName;
        const fs::path save = saves_ / "SAVEDATA_000.n14";
        const fs::path copy = set / "SAVEDATA_000.n14.bak";

        // Outside the save folder: a copy of the set, and one file.
        const fs::path outside = here / "outside";
        fs::create_directories(outside);
        fs::copy(set, outside / "set", fs::copy_options::recursive);
        const fs::path target = outside / "target";
        const auto makeTarget = [&](const fs::path& from) {
            fs::copy_file(from, target);
            fs::permissions(target, fs::perms::owner_read | fs::perms::group_read);
            const struct timespec old[2] = {{978307200, 0}, {978307200, 0}};
            ASSERT_EQ(::utimensat(AT_FDCWD, target.c_str(), old, 0), 0);
        };
        switch (c.plant) {
            case Plant::SetLink:
                makeTarget(copy);
                fs::create_directory_symlink(outside / "set", backups / "20991231-235959Z");
                break;
            case Plant::ManifestSymlink:
                makeTarget(set / "manifest.json");
                fs::remove(set / "manifest.json");
                fs::create_symlink(target, set / "manifest.json");
                break;
            case Plant::CopySymlink:
            case Plant::CopyHardLink:
                makeTarget(copy);
                fs::remove(copy);
                if (c.plant == Plant::CopySymlink)
                    fs::create_symlink(target, copy);
                else
                    fs::create_hard_link(target, copy);
                break;
            case Plant::SaveSymlink:
            case Plant::SaveHardLink:
                // The save as the run left it, so that only the link stands
                // in the way of a restore.
                makeTarget(save);
                fs::remove(save);
                if (c.plant == Plant::SaveSymlink)
                    fs::create_symlink(target, save);
                else
                    fs::create_hard_link(target, save);
                break;
            case Plant::LockHardLink:
                makeTarget(copy);
                fs::permissions(target, fs::perms::owner_write, fs::perm_options::add);
                fs::remove(backups / tw::backup::kLockFileName);
                fs::create_hard_link(target, backups / tw::backup::kLockFileName);
                break;
            case Plant::NotASet:
                makeTarget(copy);
                fs::copy(set, backups / "zz-planted", fs::copy_options::recursive);
                fs::copy(set, backups / "99991399-000000Z", fs::copy_options::recursive);
                break;
        }
        const OutsideFile before = lookAt(target);
        const auto outsideSet = [&] {
            std::map<std::string, std::string> files;
            for (const auto& e : fs::recursive_directory_iterator(outside / "set"))
                files[e.path().string()] = readText(e.path());
            return files;
        };
        const auto setBefore = outsideSet();
        const auto planted = [&] {
            std::map<std::string, std::string> files;
            for (const char* name : {"zz-planted", "99991399-000000Z"}) {
                if (!fs::exists(backups / name)) continue;
                for (const auto& e : fs::recursive_directory_iterator(backups / name))
                    files[e.path().string()] = readText(e.path());
            }
            return files;
        };
        const auto plantedBefore = planted();
        const auto filled = [&](std::string text) {
            for (const auto& [from, to] : {std::pair<std::string, std::string>{
                                               "{sync}", "sync --game " + quote(game_.string()) +
                                                             " --codec " + quote(TW_CODEC_PATH)},
                                           {"{root}", backups.string()},
                                           {"{path}", set.string()},
                                           {"{set}", setName}}) {
                for (std::size_t at; (at = text.find(from)) != std::string::npos;)
                    text.replace(at, from.size(), to);
            }
            return text;
        };
        for (const Command& command : c.commands) {
            const std::string args = filled(command.args);
            const ProcessResult r = cli(args + " --saves " + quote(saves_.string()));
            EXPECT_TRUE(r.exited) << args;
            EXPECT_EQ(r.exitCode, command.exitCode) << args << "\n" << r.out << r.err;
            EXPECT_NE((r.out + r.err).find(filled(command.said)), std::string::npos)
                << args << "\n"
                << r.out << r.err;
            EXPECT_EQ(lookAt(target), before) << args;
            EXPECT_EQ(outsideSet(), setBefore) << args;
            EXPECT_EQ(planted(), plantedBefore) << args;
        }
        // A save that is a link is still that link.
        if (c.plant == Plant::SaveSymlink) {
            EXPECT_TRUE(fs::is_symlink(save));
        } else if (c.plant == Plant::SaveHardLink) {
            EXPECT_EQ(fs::hard_link_count(save), 2u);
        } else if (c.plant == Plant::CopySymlink || c.plant == Plant::CopyHardLink) {
            // Deleted with its set: the link's own name, and that alone.
            EXPECT_FALSE(fs::exists(fs::symlink_status(copy)));
            EXPECT_TRUE(fs::exists(target));
        }
    }
}

TEST_F(CliTest, StartUpFailuresExitWithFourAndTouchNothing) {
    // A file that is no library where --codec points (a name that is no file
    // at all is a usage error).
    { std::ofstream(root_ / "none.so") << "not a library"; }
    const auto before = snapshot();
    const std::string saves = " --saves " + quote(saves_.string());
    const struct {
        std::string args;
        std::string message;
    } cases[] = {
        {"sync --yes --game " + quote(saves_.string()) + saves + " --codec " + quote(TW_CODEC_PATH),
         "NOBU14.exe was not found"},
        // No --codec: the library the embedded record text names, which the
        // demo game folder does not hold.
        {"sync --yes --game " + quote(game_.string()) + saves, "liblwcodec.so"},
        {"sync --yes --game " + quote(game_.string()) + saves + " --codec " +
             quote((root_ / "none.so").string()),
         "none.so"},
        {"sync --yes --game " + quote(game_.string()) + saves + " --codec " +
             quote(TW_PARTIAL_CODEC_PATH),
         "_LW_MemoryEncode@24"},
    };
    for (const auto& c : cases) {
        const ProcessResult r = cli(c.args);
        EXPECT_EQ(r.exitCode, 4) << c.args;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << c.args << "\n" << r.err;
        EXPECT_TRUE(r.out.empty());
    }
    EXPECT_EQ(snapshot(), before);
}

// A stand-in game (a copy of sleep, named as the game and started from the
// game folder) is running: the run changes nothing, says so, and exits with
// 3 (try again later); once it has ended, the same command synchronises.
TEST_F(CliTest, NothingChangesWhileTheGameRuns) {
    const fs::path game = game_ / "NOBU14.exe";
    fs::copy_file("/bin/sleep", game, fs::copy_options::overwrite_existing);
    fs::permissions(game, fs::perms::owner_all);
    pid_t standIn = 0;
    char* const argv[] = {const_cast<char*>("NOBU14.exe"), const_cast<char*>("120"), nullptr};
    ASSERT_EQ(posix_spawn(&standIn, game.c_str(), nullptr, nullptr, argv, environ), 0);

    const auto before = snapshot();
    const ProcessResult refused = cli(syncArgs() + " --yes --json", tw::testing::kChinese);
    kill(standIn, SIGKILL);
    waitpid(standIn, nullptr, 0);
    EXPECT_EQ(refused.exitCode, 3) << refused.err;
    const Json report = Json::parse(refused.out);
    EXPECT_EQ(tw::testing::schemaFaults(
                  tw::testing::readSchema(TW_JSON_SCHEMA_DIR "/sync.schema.json"), report),
              std::vector<std::string>{});
    EXPECT_EQ(report["reason"]["key"], "GameRunning");
    EXPECT_EQ(report["exitCode"], 3);
    for (const std::string& part :
         {"游戏正在运行：NOBU14.exe（进程 " + std::to_string(standIn), game.string(),
          std::string("请先关闭游戏"), std::string("没有改动任何存档")})
        EXPECT_NE(refused.err.find(part), std::string::npos) << part << "\n" << refused.err;
    EXPECT_EQ(parseReport(refused.out), std::vector<std::string>{"game-running"});
    EXPECT_EQ(snapshot(), before);
    EXPECT_FALSE(fs::exists(saves_ / "Tarnwell-backups"));

    const ProcessResult ran = cli(syncArgs() + " --yes");
    EXPECT_EQ(ran.exitCode, 1) << ran.err;  // the demo holds a save without a block marker
    EXPECT_NE(snapshot(), before);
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
            EXPECT_NE(r.err.find("error! no block marker found: " + path), std::string::npos);
        }
    }
    EXPECT_EQ(statuses["synchronised"], 5);
    EXPECT_EQ(statuses["unchanged"], 2);
    EXPECT_EQ(statuses["skipped"], 1);
    EXPECT_EQ(lines.size() - 1, 8u);
    // The folder named like a save and the other file are not touched.
    const std::string inner = (saves_ / "old.n14" / "SAVEDATA_000.n14").string();
    EXPECT_EQ(after.at(inner), before.at(inner));
    EXPECT_NE(r.err.find("8 saves, 1 skipped, 0 failed."), std::string::npos) << r.err;

    // Each rewritten save has its old bytes in the run's backup set; the
    // others have no copy.
    const Json report = Json::parse(r.out);
    ASSERT_TRUE(report["backupSet"].is_string()) << r.out;
    const fs::path set = report["backupSet"].get<std::string>();
    EXPECT_EQ(set.parent_path(), saves_ / "Tarnwell-backups");
    EXPECT_NE(r.err.find(set.string()), std::string::npos);
    EXPECT_TRUE(report["notReached"].empty());
    for (const Json& save : report["saves"]) {
        const std::string path = save["path"];
        SCOPED_TRACE(path);
        if (save["status"] == "synchronised") {
            ASSERT_TRUE(save["backup"].is_string());
            const fs::path copy = save["backup"].get<std::string>();
            EXPECT_EQ(copy.parent_path(), set);
            EXPECT_EQ(readText(copy), before.at(path));
            EXPECT_NE(r.err.find(path + ": synchronised"), std::string::npos);
            EXPECT_NE(r.err.find("(backup: " + copy.string() + ")"), std::string::npos);
            EXPECT_GT(save["textsChanged"].get<unsigned>(), 0u);
            EXPECT_LE(save["textsChanged"], save["textsRewritten"]);
            // The text report gives the same counts: changed, and already
            // matching before the run.
            const unsigned changed = save["textsChanged"];
            const unsigned matched = save["textsRewritten"].get<unsigned>() - changed;
            EXPECT_NE(r.err.find(path + ": synchronised (" + std::to_string(changed) +
                                 " texts changed, " + std::to_string(matched) +
                                 " already matched the scenario, "),
                      std::string::npos)
                << r.err;
        } else {
            EXPECT_TRUE(save["backup"].is_null());
        }
        if (save["status"] == "unchanged") {
            EXPECT_EQ(save["textsChanged"], 0);
        }
        if (save["status"] != "skipped") {
            EXPECT_TRUE(fs::is_regular_file(save["scenario"].get<std::string>()));
        }
    }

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
    EXPECT_NE(again.err.find(tw::texts::English(tw::texts::MessageId::Completion)),
              std::string::npos);
}

TEST_F(CliTest, DryRunsAndRunsWithoutBackupKeepNoCopies) {
    const auto readOnly = fs::status(saves_ / "SAVEDATA_006.n14").permissions();
    for (const bool dryRun : {true, false}) {
        SCOPED_TRACE(dryRun ? "--dry-run" : "--no-backup");
        const auto before = snapshot();
        const ProcessResult r =
            cli(syncArgs() + " --yes --json " + (dryRun ? "--dry-run" : "--no-backup"));
        EXPECT_EQ(r.exitCode, 1) << r.err;
        const std::vector<std::string> lines = parseReport(r.out);
        ASSERT_EQ(lines.size(), 9u) << r.out;
        int wouldChange = 0;
        for (const std::string& line : lines) wouldChange += line.rfind("synchronised\t", 0) == 0;
        EXPECT_EQ(wouldChange, 5);

        const Json report = Json::parse(r.out);
        EXPECT_EQ(report["dryRun"], dryRun);
        EXPECT_TRUE(report["backupSet"].is_null());
        for (const Json& save : report["saves"]) EXPECT_TRUE(save["backup"].is_null());
        EXPECT_TRUE(noBackupSet());
        if (dryRun) {
            EXPECT_EQ(snapshot(), before);
            EXPECT_EQ(fs::status(saves_ / "SAVEDATA_006.n14").permissions(), readOnly);
        } else {
            EXPECT_NE(snapshot(), before);
        }
    }
}

TEST_F(CliTest, FolderProblemsAndFileErrorsAreNotSuccess) {
    // A save folder that does not exist: exit 4; one without saves: exit 1.
    ProcessResult r = cli("sync --yes --game " + quote(game_.string()) + " --codec " +
                          quote(TW_CODEC_PATH) + " --saves " + quote((root_ / "missing").string()));
    EXPECT_EQ(r.exitCode, 4);
    EXPECT_NE(r.err.find("The save folder was not found"), std::string::npos) << r.err;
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

TEST_F(CliTest, RestorePutsBackTheSavesOfTheNewestSetByteForByte) {
    const auto original = saveFiles();
    const std::string saves = " --saves " + quote(saves_.string());

    // No set yet: nothing to restore.
    ProcessResult r = cli("restore --yes" + saves);
    EXPECT_EQ(r.exitCode, 4);
    EXPECT_NE(r.err.find("no backup set in"), std::string::npos) << r.err;

    ASSERT_EQ(cli(syncArgs() + " --yes").exitCode, 1);
    const auto synced = saveFiles();
    ASSERT_NE(synced, original);

    // Without a terminal and without --yes it refuses; a dry run asks nothing
    // and writes nothing.
    r = cli("restore" + saves);
    EXPECT_EQ(r.exitCode, 5);
    EXPECT_NE(r.err.find("--yes"), std::string::npos) << r.err;
    r = cli("restore --dry-run --json" + saves);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(saveFiles(), synced);
    Json report = Json::parse(r.out);
    EXPECT_EQ(report["saves"].size(), 5u);
    for (const Json& save : report["saves"]) EXPECT_EQ(save["status"], "restored");

    r = cli("restore --yes --json" + saves);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(saveFiles(), original);
    report = Json::parse(r.out);
    EXPECT_EQ(fs::path(report["set"].get<std::string>()).parent_path(),
              saves_ / "Tarnwell-backups");
    for (const Json& save : report["saves"]) {
        EXPECT_EQ(save["status"], "restored");
        EXPECT_EQ(readText(save["copy"].get<std::string>()),
                  original.at(save["path"].get<std::string>()));
        EXPECT_EQ(save["message"], "");
    }
    EXPECT_EQ(fs::status(saves_ / "SAVEDATA_006.n14").permissions() & fs::perms::owner_write,
              fs::perms::none);
    // Restoring again finds every save as backed up.
    r = cli("restore --yes --json" + saves);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    report = Json::parse(r.out);
    for (const Json& save : report["saves"]) EXPECT_EQ(save["status"], "already-restored");
}

TEST_F(CliTest, RestoreLeavesASaveChangedSinceUnlessForcedAndNeverUsesADamagedCopy) {
    const auto original = saveFiles();
    const std::string saves = " --saves " + quote(saves_.string());
    ASSERT_EQ(cli(syncArgs() + " --yes").exitCode, 1);
    const std::string played = (saves_ / "SAVEDATA_000.n14").string();
    std::ofstream(played, std::ios::binary) << "saved again by the player";

    ProcessResult r = cli("restore --yes --json" + saves);
    EXPECT_EQ(r.exitCode, 1) << r.err;
    EXPECT_EQ(readText(played), "saved again by the player");
    Json report = Json::parse(r.out);
    EXPECT_FALSE(report["complete"]);
    for (const Json& save : report["saves"]) {
        const std::string path = save["path"];
        if (path == played) {
            EXPECT_EQ(save["status"], "changed-since");
            EXPECT_NE(save["message"].get<std::string>().find("--force"), std::string::npos);
        } else {
            EXPECT_EQ(save["status"], "restored") << path;
            EXPECT_EQ(readText(path), original.at(path));
        }
    }
    EXPECT_NE(r.err.find(played + ": left alone (changed-since)"), std::string::npos) << r.err;

    r = cli("restore --yes --force" + saves);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(saveFiles(), original);

    // A copy that no longer matches the manifest is not used.
    const std::string set = report["set"];
    std::ofstream(fs::path(set) / "SAVEDATA_001.n14.bak", std::ios::binary) << "damaged";
    std::ofstream(played, std::ios::binary) << "saved again by the player";
    r = cli("restore --yes --force --json" + saves);
    EXPECT_EQ(r.exitCode, 1) << r.err;
    report = Json::parse(r.out);
    for (const Json& save : report["saves"]) {
        if (save["path"] == (saves_ / "SAVEDATA_001.n14").string()) {
            EXPECT_EQ(save["status"], "damaged-copy");
        }
    }
    EXPECT_EQ(readText(saves_ / "SAVEDATA_001.n14"),
              original.at((saves_ / "SAVEDATA_001.n14").string()));
    EXPECT_EQ(readText(played), original.at(played));
}

TEST_F(CliTest, BackupsListsTheSetsNewestFirstAndRestoreTakesOneByName) {
    const std::string saves = " --saves " + quote(saves_.string());
    ProcessResult r = cli("backups" + saves);
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_NE(r.out.find("no backup sets in " + (saves_ / "Tarnwell-backups").string()),
              std::string::npos)
        << r.out;
    r = cli("backups --saves " + quote((root_ / "missing").string()));
    EXPECT_EQ(r.exitCode, 4);

    // Two runs: the first rewrites five saves; after the player saved over
    // one of them, the second rewrites that one alone.
    const auto original = saveFiles();
    ASSERT_EQ(cli(syncArgs() + " --yes").exitCode, 1);
    const std::string played = (saves_ / "SAVEDATA_001.n14").string();
    std::ofstream(played, std::ios::binary) << original.at(played);
    ASSERT_EQ(cli(syncArgs() + " --yes").exitCode, 1);

    r = cli("backups --json" + saves);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    const Json sets = Json::parse(r.out)["items"];
    ASSERT_EQ(sets.size(), 2u) << r.out;
    EXPECT_GT(sets[0]["folder"].get<std::string>(), sets[1]["folder"].get<std::string>());
    EXPECT_EQ(sets[0]["saves"], 1);
    EXPECT_EQ(sets[0]["bytes"], original.at(played).size());
    EXPECT_EQ(sets[1]["saves"], 5);
    for (const Json& set : sets) {
        EXPECT_TRUE(fs::is_directory(set["path"].get<std::string>()));
        EXPECT_EQ(set["time"].get<std::string>().size(), 20u);  // 2026-12-14T11:30:05Z
        EXPECT_TRUE(set["problem"].is_null());
    }
    r = cli("backups" + saves);
    const std::string newest = sets[0]["folder"], older = sets[1]["folder"];
    EXPECT_LT(r.out.find("\n" + newest + " "), r.out.find("\n" + older + " ")) << r.out;

    // The older set, by name and by path: it puts back every save of the
    // first run, the played one included (its bytes are the first run's).
    for (const std::string& from : {older, sets[1]["path"].get<std::string>()}) {
        r = cli("restore --yes --dry-run --json --from " + quote(from) + saves);
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(Json::parse(r.out)["set"], sets[1]["path"]);
    }
    r = cli("restore --yes --from " + quote(older) + saves);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(saveFiles(), original);
    r = cli("restore --yes --from 20000101-000000Z" + saves);
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_NE(r.err.find("20000101-000000Z"), std::string::npos);
}

TEST_F(CliTest, BackupsDeleteRemovesOnlyWhatTheSetsManifestNames) {
    const std::string saves = " --saves " + quote(saves_.string());
    ASSERT_EQ(cli(syncArgs() + " --yes").exitCode, 1);
    const Json sets = Json::parse(cli("backups --json" + saves).out)["items"];
    ASSERT_EQ(sets.size(), 1u);
    const std::string name = sets[0]["folder"];
    const fs::path set = sets[0]["path"].get<std::string>();
    // A file the player put into the set folder is not the set's.
    std::ofstream(set / "notes.txt") << "mine";
    const auto before = snapshot();

    // Not confirmed (no terminal, no --yes), also with a report: 5; the
    // command line wrong: 2.
    const struct {
        std::string args;
        int exitCode;
    } refusals[] = {{"--delete " + name, 5},
                    {"--delete " + name + " --json", 5},
                    {"--delete 20000101-000000Z --yes", 2}};
    for (const auto& [args, exitCode] : refusals) {
        const ProcessResult r = cli("backups " + args + saves);
        EXPECT_EQ(r.exitCode, exitCode) << args;
        EXPECT_EQ(snapshot(), before) << args;
    }

    const ProcessResult r = cli("backups --yes --delete " + name + saves);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.err.find("its folder stays"), std::string::npos) << r.err;
    auto after = before;
    std::erase_if(after, [&](const auto& file) {
        return fs::path(file.first).parent_path() == set &&
               fs::path(file.first).filename() != "notes.txt";
    });
    EXPECT_LT(after.size(), before.size() - 1);
    EXPECT_EQ(snapshot(), after);
    // What is left is no set of ours: deleting it again touches nothing.
    EXPECT_EQ(cli("backups --yes --delete " + quote(set.string()) + saves).exitCode, 4);
    EXPECT_EQ(snapshot(), after);
}

// The advice on a save left alone for its newer play names the set and the
// save (and the save folder, not being the default one); following it
// restores that save alone and keeps the newer play in a set the restore
// made, which `backups` shows and which brings the newer play back.
TEST_F(CliTest, TheAdviceOnASaveLeftAloneRestoresItAndKeepsTheNewerPlay) {
    const std::string saves = " --saves " + quote(saves_.string());
    const auto original = saveFiles();
    ASSERT_EQ(cli(syncArgs() + " --yes").exitCode, 1);
    const std::string played = (saves_ / "SAVEDATA_000.n14").string();
    std::ofstream(played, std::ios::binary) << "newer play";
    const std::string runSet = Json::parse(cli("backups --json" + saves).out)["items"][0]["folder"];

    // Quiet or not, the save left alone is named with the command that
    // restores it (the second restore finds the others restored already).
    ProcessResult r;
    std::smatch advice;
    std::string err;
    for (const char* quiet : {" --quiet", ""}) {
        SCOPED_TRACE(quiet);
        r = cli("restore --yes" + std::string(quiet) + saves);
        EXPECT_EQ(r.exitCode, 1) << r.err;
        EXPECT_EQ(readText(played), "newer play");
        err = r.err;
        ASSERT_TRUE(std::regex_search(
            err, advice,
            std::regex(
                "tarnwell-cli (restore --from ([^ ]+) --only ([^ ]+) --force --saves ([^\n]+))")))
            << err;
        EXPECT_EQ(advice[2].str(), runSet);
        EXPECT_EQ(advice[3].str(), "SAVEDATA_000.n14");
        EXPECT_EQ(advice[4].str(), saves_.string());
    }

    r = cli(advice[1].str() + " --yes --json");
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(saveFiles(), original);
    const Json report = Json::parse(r.out);
    ASSERT_TRUE(report["keptIn"].is_string()) << r.out;
    const fs::path keptIn = report["keptIn"].get<std::string>();
    ASSERT_EQ(report["saves"].size(), 1u);
    EXPECT_EQ(readText(report["saves"][0]["kept"].get<std::string>()), "newer play");
    EXPECT_NE(r.err.find(keptIn.string()), std::string::npos) << r.err;

    // The run's set and the two the restores made, each saying what made it.
    const Json sets = Json::parse(cli("backups --json" + saves).out)["items"];
    ASSERT_EQ(sets.size(), 3u) << sets.dump();
    for (const Json& set : sets) {
        const bool isRun = set["folder"] == runSet;
        EXPECT_EQ(set["madeBy"], isRun ? "run" : "restore") << set.dump();
        EXPECT_EQ(set["restoredFrom"], isRun ? Json(nullptr) : Json(runSet)) << set.dump();
    }
    r = cli("backups" + saves);
    EXPECT_NE(r.out.find("made by"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("restore of " + runSet), std::string::npos) << r.out;

    r = cli("restore --yes --only SAVEDATA_000.n14 --from " + keptIn.filename().string() + saves);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(readText(played), "newer play");
}

// --from, --delete and --show take sets of the --saves folder only, by name
// or by a path that resolves inside its backup folder: a set of another
// save folder, or any other folder, is a usage error that changes nothing.
// (Which paths name which set is the core's: FindNamedSet in tests/backup.)
TEST_F(CliTest, ASetOfAnotherSaveFolderIsAUsageError) {
    ASSERT_EQ(cli(syncArgs() + " --yes").exitCode, 1);
    const fs::path other = root_ / "other";
    fs::copy(saves_, other, fs::copy_options::recursive);
    const std::string set = Json::parse(
        cli("backups --json --saves " + quote(saves_.string())).out)["items"][0]["folder"];
    const std::string foreign = quote((saves_ / "Tarnwell-backups" / set).string());
    auto files = [](const fs::path& folder) {
        std::map<std::string, std::string> all;
        for (const auto& e : fs::recursive_directory_iterator(folder)) {
            if (e.is_regular_file() && e.path().filename() != tw::backup::kLockFileName)
                all[e.path().string()] = readText(e.path());
        }
        return all;
    };
    const auto mine = files(saves_), theirs = files(other);
    const std::string inOther = " --saves " + quote(other.string());
    for (const std::string& args :
         {"restore --yes --from " + foreign,
          "restore --yes --force --only SAVEDATA_000.n14 --from " + foreign,
          "backups --yes --delete " + foreign, "backups --show " + foreign,
          "backups --yes --delete " + quote((other / "Tarnwell-backups").string())}) {
        const ProcessResult r = cli(args + inOther);
        EXPECT_EQ(r.exitCode, 2) << args << "\n" << r.err;
        EXPECT_EQ(files(saves_), mine) << args;
        EXPECT_EQ(files(other), theirs) << args;
    }
    // Its own set, by a path that reaches it another way.
    const ProcessResult r =
        cli("restore --yes --dry-run --json --from " +
            quote((other / "Tarnwell-backups" / ".." / "Tarnwell-backups" / set).string() + "/") +
            inOther);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(Json::parse(r.out)["set"], (other / "Tarnwell-backups" / set).string());
}

// --only: a run or a restore over chosen saves leaves every other save byte
// for byte with its time; a name that is not a save of the folder, or not in
// the set, is a usage error that changes nothing.
TEST_F(CliTest, OnlyTheChosenSavesAreSynchronisedAndRestored) {
    const std::string saves = " --saves " + quote(saves_.string());
    // Three saves that a run would rewrite.
    for (const auto& e : fs::directory_iterator(saves_)) {
        const std::string name = e.path().filename().string();
        if (name != "SAVEDATA_000.n14" && name != "SAVEDATA_001.n14" && name != "SAVEDATA_002.n14")
            fs::remove_all(e.path());
    }
    auto times = [&] {
        std::map<std::string, fs::file_time_type> t;
        for (const auto& e : fs::directory_iterator(saves_))
            if (e.is_regular_file()) t[e.path().string()] = fs::last_write_time(e.path());
        return t;
    };
    const auto original = saveFiles();
    const auto originalTimes = times();

    // Which names choose which saves is the core's (ChosenSaves in
    // tests/run); here a name that chooses none changes nothing.
    for (const std::string& bad :
         {std::string(" --only SAVEDATA_009.n14"),
          std::string(" --only SAVEDATA_001.n14 --only ../saves/SAVEDATA_002.n14"),
          std::string(" --only ''")}) {
        const ProcessResult r = cli(syncArgs() + " --yes" + bad);
        EXPECT_EQ(r.exitCode, 2) << bad << "\n" << r.err;
        EXPECT_EQ(saveFiles(), original) << bad;
        EXPECT_FALSE(fs::exists(saves_ / "Tarnwell-backups")) << bad;
    }

    // The check names each save's scenario file, in text and JSON.
    ProcessResult r = cli(syncArgs() + " --yes --dry-run --json");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const Json checked = Json::parse(r.out);
    for (const Json& save : checked["saves"]) {
        const std::string file = save["scenarioFile"];
        EXPECT_EQ(fs::path(save["scenario"].get<std::string>()).filename(), file);
        EXPECT_NE(r.err.find(save["path"].get<std::string>() + ": would be synchronised"),
                  std::string::npos);
        EXPECT_NE(r.err.find(" (scenario file " + file + ")"), std::string::npos) << r.err;
    }

    // The ".n14" ending in any case, as the run finds saves.
    r = cli(syncArgs() + " --yes --json --only SAVEDATA_002.N14");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::string chosen = (saves_ / "SAVEDATA_002.n14").string();
    EXPECT_EQ(
        parseReport(r.out),
        (std::vector<std::string>{
            "completed",
            "synchronised\t" + chosen + "\t" +
                std::to_string(Json::parse(r.out)["saves"][0]["textsRewritten"].get<unsigned>())}));
    auto synced = saveFiles();
    for (const auto& [path, bytes] : original) {
        EXPECT_EQ(synced.at(path) != bytes, path == chosen) << path;
        if (path != chosen) {
            EXPECT_EQ(times().at(path), originalTimes.at(path)) << path;
        }
    }
    const fs::path set = Json::parse(r.out)["backupSet"].get<std::string>();
    std::vector<std::string> inSet;
    for (const auto& e : fs::directory_iterator(set)) inSet.push_back(e.path().filename());
    std::sort(inSet.begin(), inSet.end());
    EXPECT_EQ(inSet, (std::vector<std::string>{"SAVEDATA_002.n14.bak", "manifest.json"}));

    // Then all three: a second set with the other two.
    ASSERT_EQ(cli(syncArgs() + " --yes").exitCode, 0);
    synced = saveFiles();
    const Json sets = Json::parse(cli("backups --json" + saves).out)["items"];
    ASSERT_EQ(sets.size(), 2u);
    const std::string newest = sets[0]["folder"];
    for (const Json& each : sets) EXPECT_EQ(each["integrity"]["state"], "complete");

    // Restore: a name not in the set changes nothing.
    r = cli("restore --yes --only SAVEDATA_002.n14" + saves);
    EXPECT_EQ(r.exitCode, 2) << r.err;
    EXPECT_NE(r.err.find("SAVEDATA_002.n14"), std::string::npos) << r.err;
    EXPECT_EQ(saveFiles(), synced);
    // One of the newest set's two saves, by name; the other stays as it is.
    const auto syncedTimes = times();
    r = cli("restore --yes --json --only SAVEDATA_000.n14 --from " + newest + saves);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    const Json restored = Json::parse(r.out);
    ASSERT_EQ(restored["saves"].size(), 1u) << r.out;
    EXPECT_EQ(restored["saves"][0]["path"], (saves_ / "SAVEDATA_000.n14").string());
    for (const auto& [path, bytes] : saveFiles()) {
        const bool isChosen = fs::path(path).filename() == "SAVEDATA_000.n14";
        EXPECT_EQ(bytes, isChosen ? original.at(path) : synced.at(path)) << path;
        if (!isChosen) {
            EXPECT_EQ(times().at(path), syncedTimes.at(path)) << path;
        }
    }

    // backups --show: the newest set after a copy was damaged and the
    // chosen save restored.
    std::ofstream(fs::path(sets[0]["path"].get<std::string>()) / "SAVEDATA_001.n14.bak",
                  std::ios::binary)
        << "damaged";
    r = cli("backups --json --show " + newest + saves);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const Json shown = Json::parse(r.out);
    EXPECT_EQ(shown["integrity"]["state"], "damaged-copies");
    EXPECT_EQ(shown["integrity"]["damagedCopies"], 1);
    std::map<std::string, std::string> outlook;
    for (const Json& save : shown["saves"]) outlook[save["file"]] = save["restore"];
    EXPECT_EQ(outlook,
              (std::map<std::string, std::string>{{"SAVEDATA_001.n14", "damaged-copy"},
                                                  {"SAVEDATA_000.n14", "already-restored"}}));
    r = cli("backups --show " + newest + saves, tw::testing::kChinese);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    for (const char* part :
         {"有副本损坏", "SAVEDATA_001.n14  副本损坏：", "SAVEDATA_000.n14  已是备份中的版本"})
        EXPECT_NE(r.out.find(part), std::string::npos) << part << "\n" << r.out;
    r = cli("backups" + saves, tw::testing::kChinese);
    EXPECT_NE(r.out.find("有副本损坏"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("完整"), std::string::npos) << r.out;
    EXPECT_EQ(cli("backups --show 20000101-000000Z" + saves).exitCode, 2);
}

TEST_F(CliTest, ClosingTextNamesTheFolderOnceAndEachSaveNotSynchronisedByItsName) {
    // The demo skips SAVEDATA_005 (no block marker); a copy of a save with a
    // damaged block fails.
    std::string bytes = readText(saves_ / "SAVEDATA_000.n14");
    for (std::size_t i = bytes.size() - 200; i < bytes.size() - 100; ++i) bytes[i] ^= 0x5A;
    std::ofstream(saves_ / "SAVEDATA_010.n14", std::ios::binary) << bytes;
    const ProcessResult r = cli(syncArgs() + " --yes", tw::testing::kChinese);
    EXPECT_EQ(r.exitCode, 1) << r.err;
    // The closing text: from its first line to the end.
    const std::size_t start = r.err.find("同步已经结束");
    ASSERT_NE(start, std::string::npos) << r.err;
    const std::string closing = r.err.substr(start);
    auto count = [&](const std::string& part) {
        std::size_t n = 0;
        for (std::size_t at = closing.find(part); at != std::string::npos;
             at = closing.find(part, at + 1))
            ++n;
        return n;
    };
    // Once where the list begins, once in the restore hint (the folder is
    // not the default one).
    EXPECT_EQ(count(saves_.string()), 2u) << closing;
    EXPECT_NE(closing.find("tarnwell-cli restore --saves \"" + saves_.string() + "\""),
              std::string::npos)
        << closing;
    EXPECT_NE(closing.find("\n存档目录：" + saves_.string() + "\n"), std::string::npos) << closing;
    for (const char* line : {"\nSAVEDATA_005.n14（已跳过）：没有找到压缩标志：存档文件\n",
                             "\nSAVEDATA_010.n14（失败）："}) {
        EXPECT_NE(closing.find(line), std::string::npos) << line << "\n" << closing;
    }
    EXPECT_EQ(count("SAVEDATA_005.n14"), 1u) << closing;
    EXPECT_EQ(count("SAVEDATA_010.n14"), 1u) << closing;
}

// Names of saves and sets and the texts of a manifest come from files that
// anyone can write: the human text shows each control character, DEL, C1
// control, direction override and byte that is no UTF-8 escaped, so none
// reaches the terminal; the JSON holds the names exact (a byte that is no
// UTF-8 as \xHH), and --only takes a name in its shown form back.
TEST_F(CliTest, NamesAndTextsFromFilesAreShownEscaped) {
    const std::string source = readText(saves_ / "SAVEDATA_000.n14");
    const struct {
        std::string name;   // as stored
        std::string shown;  // as the human text shows it
    } saves[] = {
        {"title\x1b]0;owned\x07.n14", "title\\x1B]0;owned\\x07.n14"},
        {"rtl\xE2\x80\xAE"
         "41n.n14",
         "rtl\\u202E41n.n14"},
        {"c1\xC2\x9B"
         "2J.n14",
         "c1\\u009B2J.n14"},
        {"line\nfake.n14", "line\\x0Afake.n14"},
        {"gbk\xB4\xE6.n14", "gbk\\xB4\\xE6.n14"},
    };
    for (const auto& save : saves) std::ofstream(saves_ / save.name, std::ios::binary) << source;

    // Nothing a terminal acts on, and valid UTF-8 throughout.
    const auto clean = [](const std::string& text) {
        for (const char c : text) {
            const auto u = static_cast<unsigned char>(c);
            if (u < 0x20 && c != '\n') return false;
            if (u == 0x7F) return false;
        }
        return text.find("\xC2\x9B") == std::string::npos &&
               text.find("\xE2\x80\xAE") == std::string::npos &&
               text == tw::package::shownBytes(text);
    };
    const ProcessResult check = cli(syncArgs() + " --dry-run");
    EXPECT_TRUE(clean(check.err)) << check.err;
    for (const auto& save : saves)
        EXPECT_NE(check.err.find(save.shown), std::string::npos) << save.shown << "\n" << check.err;

    // --only takes the shown form; the JSON names the save exactly.
    for (const auto& save : saves) {
        const ProcessResult only =
            cli(syncArgs() + " --dry-run --json --only " + quote(save.shown));
        EXPECT_NE(only.exitCode, 2) << save.shown << "\n" << only.err;
        const Json report = Json::parse(only.out, nullptr, false);
        ASSERT_FALSE(report.is_discarded()) << only.out;
        ASSERT_EQ(report["items"].size(), 1u) << only.out;
        EXPECT_EQ(report["items"][0]["path"],
                  tw::package::shownBytes((saves_ / save.name).string()));
        EXPECT_TRUE(clean(only.err)) << only.err;
    }
    // A name that is no save, echoed in the refusal.
    const ProcessResult refused = cli(syncArgs() + " --dry-run --only " + quote("no\x1b[2J.n14"));
    EXPECT_EQ(refused.exitCode, 2);
    EXPECT_TRUE(clean(refused.err)) << refused.err;
    EXPECT_NE(refused.err.find("no\\x1B[2J.n14"), std::string::npos) << refused.err;

    // A set whose manifest names a restore of a set with escapes in its
    // name and was written at a "time" that is none.
    ASSERT_EQ(cli(syncArgs() + " --yes").exitCode, 1);
    fs::path set;
    for (const auto& e : fs::directory_iterator(saves_ / "Tarnwell-backups"))
        if (e.is_directory()) set = e.path();
    ASSERT_FALSE(set.empty());
    Json manifest = Json::parse(readText(set / "manifest.json"));
    manifest["madeBy"] = "restore";
    manifest["restoredFrom"] = "20270101-000000Z\x1b[31m\xE2\x80\xAE";
    std::ofstream(set / "manifest.json", std::ios::binary | std::ios::trunc) << manifest.dump();
    // A folder beside it with escapes in its name.
    fs::create_directory(saves_ / "Tarnwell-backups" / "planted\x1b[2J\x07");
    const ProcessResult listed = cli("backups --saves " + quote(saves_.string()));
    EXPECT_TRUE(clean(listed.out)) << listed.out;
    EXPECT_TRUE(clean(listed.err)) << listed.err;
    EXPECT_NE(listed.out.find("20270101-000000Z\\x1B[31m\\u202E"), std::string::npos) << listed.out;
    const ProcessResult shown = cli("backups --saves " + quote(saves_.string()) + " --show " +
                                    quote(set.filename().string()));
    EXPECT_TRUE(clean(shown.out)) << shown.out;
    // The set holds the saves whose names a manifest takes (those with C0
    // controls or bytes that are no UTF-8 fail their backup, and the run
    // leaves them alone).
    for (const char* name : {"rtl\\u202E41n.n14", "c1\\u009B2J.n14"})
        EXPECT_NE(shown.out.find(name), std::string::npos) << name << "\n" << shown.out;
    // The JSON keeps the manifest's text exact.
    const Json sets = Json::parse(cli("backups --json --saves " + quote(saves_.string())).out);
    bool found = false;
    for (const Json& item : sets["items"])
        found = found || item["restoredFrom"] == manifest["restoredFrom"];
    EXPECT_TRUE(found) << sets.dump();
}

// Every outcome a script can meet, in both languages: the exit code of the
// one table, the JSON report on standard output kept to its documented
// schema, the reason's key, and the same JSON whichever language the human
// text is in.
class Outcomes : public CliTest {
  protected:
    struct Case {
        std::string name;
        // Readies the folders (the demo's, fresh for each case and language)
        // and gives the arguments.
        std::function<std::string()> prepare;
        int exitCode;
        std::string outcome;
        std::string schema;     // docs/json/<schema>.schema.json
        std::string reasonKey;  // empty: no reason (or not looked at)
        // More to check in the report; nothing when empty.
        std::function<void(const Json&)> check = {};
        // Variables set for the command beside its language.
        Environment environment = {};
    };

    // A fresh demo folder in place of the last one.
    void freshDemo() {
        for (const auto& e : fs::directory_iterator(root_)) fs::remove_all(e.path());
        ASSERT_TRUE(tw::testing::makeDemoFolder(TW_DEMO_PATH, root_));
    }

    std::string savesArg() const { return " --saves " + quote(saves_.string()); }

    // One run of tarnwell-cli before the case, to have a backup set.
    void makeASet() { ASSERT_EQ(cli(syncArgs() + " --yes").exitCode, 1); }

    // The name of the one backup set there is.
    std::string theSet() const {
        std::string set;
        for (const auto& e : fs::directory_iterator(saves_ / "Tarnwell-backups"))
            if (e.is_directory()) set = e.path().filename().string();
        return set;
    }

    // The save folder's lock file as a second name of a file outside: every
    // command that writes refuses to take it.
    void plantLockLink() {
        const fs::path backups = saves_ / "Tarnwell-backups";
        fs::create_directories(backups);
        std::ofstream(root_ / "outside") << "not the lock";
        fs::remove(backups / tw::backup::kLockFileName);
        fs::create_hard_link(root_ / "outside", backups / tw::backup::kLockFileName);
    }

    // What stays the same between two runs of a case: everything but the
    // names and times the moment gives (backup sets, the folder lock's
    // holder) and the texts that hold them.
    static Json comparable(Json j) {
        for (const char* key :
             {"backupSet", "closingMessage", "holder", "keptIn", "set", "summary", "time"})
            j.erase(key);
        if (j["reason"].is_object()) j["reason"] = j["reason"]["key"];
        for (const char* list : {"items", "saves"}) {
            if (!j.contains(list) || !j[list].is_array()) continue;
            for (Json& item : j[list]) {
                for (const char* key : {"backup", "copy", "folder", "kept", "path", "time"})
                    item.erase(key);
            }
        }
        // Sets made by the two runs carry their own times in their names.
        static const std::regex stamp("[0-9]{8}-[0-9]{6}Z");
        return Json::parse(std::regex_replace(j.dump(), stamp, "SET"));
    }
};

TEST_F(Outcomes, ExitCodeAndJsonOfEveryOutcomeInBothLanguages) {
    const std::string codec = " --codec " + quote(TW_CODEC_PATH);
    const std::string gameAndCodec = " --game " + quote(game_.string()) + codec;
    std::unique_ptr<tw::platform::FileLock> held;
    using namespace std::string_literals;
    const Environment noDocuments = {{"XDG_DOCUMENTS_DIR", ""}, {"HOME", ""}};
    const std::vector<Case> cases = {
        {"sync, every save synchronised",
         [&] {
             fs::remove(saves_ / "SAVEDATA_005.n14");  // the save without a block marker
             return syncArgs() + " --yes --json";
         },
         0, "completed", "sync", ""},
        {"sync, a save skipped", [&] { return syncArgs() + " --yes --json"; }, 1, "completed",
         "sync", ""},
        {"sync check, nothing asked", [&] { return syncArgs() + " --dry-run --json"; }, 1,
         "completed", "sync", ""},
        {"sync, no saves",
         [&] {
             fs::create_directories(root_ / "empty");
             return "sync --yes --json" + gameAndCodec + " --saves " +
                    quote((root_ / "empty").string());
         },
         1, "no-saves", "sync", "NoSaves"},
        {"sync, save folder missing",
         [&] {
             return "sync --yes --json" + gameAndCodec + " --saves " +
                    quote((root_ / "missing").string());
         },
         4, "folder-missing", "sync", "FolderMissing"},
        {"sync, no NOBU14.exe",
         [&] { return "sync --yes --json --game " + quote(saves_.string()) + savesArg() + codec; },
         4, "startup-failed", "end", "MissingGame"},
        {"sync, codec that is no library",
         [&] {
             std::ofstream(root_ / "none.so") << "not a library";
             return "sync --yes --json --game " + quote(game_.string()) + savesArg() + " --codec " +
                    quote((root_ / "none.so").string());
         },
         4, "startup-failed", "end", "StartupCannotLoadCodec"},
        {"sync, --codec names no file",
         [&] {
             return "sync --yes --json --game " + quote(game_.string()) + savesArg() + " --codec " +
                    quote((root_ / "missing.so").string());
         },
         2, "usage-error", "end", "CliCodecNotAFile"},
        {"sync, no terminal and no --yes", [&] { return syncArgs() + " --json"; }, 5, "declined",
         "end", "CliNoTerminalForSync"},
        {"sync, folder busy",
         [&] {
             held = tw::backup::LockSaveFolder(saves_.string()).lock;
             return syncArgs() + " --yes --json";
         },
         3, "folder-busy", "sync", "FolderBusy",
         [](const Json& j) {
             EXPECT_EQ(j["holder"]["pid"], getpid());
             EXPECT_EQ(j["holder"]["program"], "cli_test");
             EXPECT_TRUE(std::regex_match(j["holder"]["since"].get<std::string>(),
                                          std::regex("[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9:]{8}Z")));
         }},
        {"sync, usage error", [&] { return syncArgs() + " --json --jobs 0"; }, 2, "usage-error",
         "end", "CliJobsOutOfRange"},
        {"sync, --only not a save",
         [&] { return syncArgs() + " --yes --json --only SAVEDATA_099.n14"; }, 2, "usage-error",
         "end", "CliOnlyNotInFolder"},
        {"no command, usage error", [&] { return std::string("frobnicate --json"); }, 2,
         "usage-error", "end", "CliUnknownCommand",
         [](const Json& j) { EXPECT_TRUE(j["command"].is_null()); }},
        {"sync check, usage error", [&] { return syncArgs() + " --dry-run --json --jobs 0"; }, 2,
         "usage-error", "end", "CliJobsOutOfRange",
         [](const Json& j) { EXPECT_EQ(j["command"], "sync"); }},
        {"sync, an option as a value", [&] { return std::string("sync --saves --json"); }, 2,
         "usage-error", "end", "CliOptionNeedsValue"},
        {"sync, stopped by a file error",
         [&] {
             // The third save names a scenario that is not installed.
             std::fstream save(saves_ / "SAVEDATA_002.n14",
                               std::ios::in | std::ios::out | std::ios::binary);
             save.seekp(0x105);
             save.put(static_cast<char>(99));
             return syncArgs() + " --yes --json";
         },
         1, "stopped-by-file-error", "sync", "",
         [&](const Json& j) {
             // Items and notReached together name every save, the one it
             // stopped at among those not reached.
             std::vector<std::string> named;
             for (const Json& item : j["items"]) named.push_back(item["path"]);
             for (const Json& path : j["notReached"]) named.push_back(path);
             std::sort(named.begin(), named.end());
             std::vector<std::string> all;
             for (const auto& e : fs::directory_iterator(saves_))
                 if (e.is_regular_file() && tw::sync::IsSaveFileName(e.path().filename().string()))
                     all.push_back(e.path().string());
             std::sort(all.begin(), all.end());
             EXPECT_EQ(named, all);
             EXPECT_EQ(j["notReached"][0], j["error"]["save"]);
             EXPECT_TRUE(j["error"]["message"].get<std::string>().find("sceda99") !=
                         std::string::npos)
                 << j["error"];
             // The message in Chinese in both languages; the system's own
             // words and code apart.
             EXPECT_EQ(j["error"]["message"].get<std::string>().rfind("无法打开文件：", 0), 0u)
                 << j["error"];
             EXPECT_EQ(j["error"]["code"], ENOENT) << j["error"];
             EXPECT_EQ(j["error"]["systemText"], tw::platform::systemErrorText(ENOENT))
                 << j["error"];
         }},
        {"about", [&] { return std::string("about --json"); }, 0, "completed", "about", ""},
        {"restore, done",
         [&] {
             makeASet();
             return "restore --yes --json" + savesArg();
         },
         0, "completed", "restore", ""},
        {"restore, a save changed since",
         [&] {
             makeASet();
             std::ofstream(saves_ / "SAVEDATA_000.n14", std::ios::binary) << "saved again";
             return "restore --yes --json" + savesArg();
         },
         1, "completed", "restore", ""},
        {"restore check, nothing asked",
         [&] {
             makeASet();
             return "restore --dry-run --json" + savesArg();
         },
         0, "completed", "restore", ""},
        {"restore, no backup set", [&] { return "restore --yes --json" + savesArg(); }, 4,
         "no-backup-set", "end", "CliNoSetIn"},
        {"restore check, save folder missing",
         [&] {
             return "restore --yes --dry-run --json --saves " + quote((root_ / "missing").string());
         },
         4, "folder-missing", "end", "CliNoSaveFolder"},
        {"restore, no terminal and no --yes",
         [&] {
             makeASet();
             return "restore --json" + savesArg();
         },
         5, "declined", "end", "CliNoTerminalForRestore"},
        {"restore, folder busy",
         [&] {
             makeASet();
             held = tw::backup::LockSaveFolder(saves_.string()).lock;
             return "restore --yes --json" + savesArg();
         },
         3, "folder-busy", "end", "FolderBusy",
         [](const Json& j) {
             EXPECT_EQ(j["holder"]["pid"], getpid());
             EXPECT_EQ(j["holder"]["program"], "cli_test");
             EXPECT_TRUE(std::regex_match(j["holder"]["since"].get<std::string>(),
                                          std::regex("[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9:]{8}Z")));
         }},
        {"backups --delete, an unknown option",
         [&] { return "backups --delete 20000101-000000Z --frobnicate --json" + savesArg(); }, 2,
         "usage-error", "end", "CliUnexpectedArgument",
         [](const Json& j) { EXPECT_EQ(j["command"], "backups-delete"); }},
        {"restore, no such set",
         [&] { return "restore --yes --json --from 20000101-000000Z" + savesArg(); }, 2,
         "usage-error", "end", "CliNoSuchSet"},
        {"backups, listed",
         [&] {
             makeASet();
             return "backups --json" + savesArg();
         },
         0, "completed", "backups", ""},
        {"backups, save folder missing",
         [&] { return "backups --json --saves " + quote((root_ / "missing").string()); }, 4,
         "folder-missing", "end", "CliNoSaveFolder"},
        {"backups --show, shown",
         [&] {
             makeASet();
             std::string set;
             for (const auto& e : fs::directory_iterator(saves_ / "Tarnwell-backups"))
                 if (e.is_directory()) set = e.path().filename().string();
             return "backups --json --show " + set + savesArg();
         },
         0, "completed", "backups-show", ""},
        {"backups --show, no such set",
         [&] { return "backups --json --show 20000101-000000Z" + savesArg(); }, 2, "usage-error",
         "end", "CliNoSuchSet"},
        {"backups --show, a value missing", [&] { return "backups --json --show"s; }, 2,
         "usage-error", "end", "CliOptionNeedsValue",
         [](const Json& j) { EXPECT_EQ(j["command"], "backups-show"); }},
        {"backups --delete, deleted",
         [&] {
             makeASet();
             return "backups --json --yes --delete " + theSet() + savesArg();
         },
         0, "completed", "backups-delete", "",
         [&](const Json& j) {
             EXPECT_FALSE(fs::exists(j["set"].get<std::string>()));
             EXPECT_GT(j["copiesRemoved"], 0);
             EXPECT_EQ(j["folderRemoved"], true);
             EXPECT_TRUE(j["stayedIn"].is_null());
             EXPECT_TRUE(j["stayed"].empty());
         }},
        {"backups --delete, no such set",
         [&] { return "backups --json --yes --delete 20000101-000000Z" + savesArg(); }, 2,
         "usage-error", "end", "CliNoSuchSet"},
        {"backups --delete, a value missing", [&] { return "backups --json --delete"s; }, 2,
         "usage-error", "end", "CliOptionNeedsValue",
         [](const Json& j) { EXPECT_EQ(j["command"], "backups-delete"); }},
        {"backups --delete, no terminal and no --yes",
         [&] {
             makeASet();
             return "backups --json --delete " + theSet() + savesArg();
         },
         5, "declined", "end", "CliNoTerminalForDelete"},
        {"backups --delete, folder busy",
         [&] {
             makeASet();
             held = tw::backup::LockSaveFolder(saves_.string()).lock;
             return "backups --json --yes --delete " + theSet() + savesArg();
         },
         3, "folder-busy", "end", "FolderBusy",
         [](const Json& j) { EXPECT_EQ(j["holder"]["pid"], getpid()); }},
        {"backups --delete, set unreadable",
         [&] {
             makeASet();
             std::ofstream(saves_ / "Tarnwell-backups" / theSet() / "manifest.json") << "{";
             return "backups --json --yes --delete " + theSet() + savesArg();
         },
         4, "set-unreadable", "end", ""},
        {"backups --delete, save folder missing",
         [&] {
             return "backups --json --yes --delete 20000101-000000Z --saves " +
                    quote((root_ / "missing").string());
         },
         4, "folder-missing", "end", "CliNoSaveFolder"},
        // The lock file cannot be taken: every command that writes is refused.
        {"sync, write refused",
         [&] {
             plantLockLink();
             return syncArgs() + " --yes --json";
         },
         4, "write-refused", "sync", ""},
        {"restore, write refused",
         [&] {
             makeASet();
             plantLockLink();
             return "restore --yes --json" + savesArg();
         },
         4, "write-refused", "end", "WriteRefused"},
        {"backups --delete, write refused",
         [&] {
             makeASet();
             plantLockLink();
             return "backups --json --yes --delete " + theSet() + savesArg();
         },
         4, "write-refused", "end", "WriteRefused"},
        // No --saves and no Documents folder to find the default one in.
        {"sync, no documents folder",
         [&] { return "sync --yes --json" + gameAndCodec; },
         4,
         "no-documents-folder",
         "end",
         "CliNoDocumentsFolder",
         {},
         noDocuments},
        {"restore, no documents folder",
         [&] { return "restore --yes --json"s; },
         4,
         "no-documents-folder",
         "end",
         "CliNoDocumentsFolder",
         {},
         noDocuments},
        {"backups, no documents folder",
         [&] { return "backups --json"s; },
         4,
         "no-documents-folder",
         "end",
         "CliNoDocumentsFolder",
         {},
         noDocuments},
        {"backups --show, no documents folder",
         [&] { return "backups --json --show 20000101-000000Z"s; },
         4,
         "no-documents-folder",
         "end",
         "CliNoDocumentsFolder",
         {},
         noDocuments},
        {"backups --delete, no documents folder",
         [&] { return "backups --json --yes --delete 20000101-000000Z"s; },
         4,
         "no-documents-folder",
         "end",
         "CliNoDocumentsFolder",
         {},
         noDocuments},
    };
    std::map<std::string, Json> schemas;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (!schemas.count(c.schema))
            schemas[c.schema] =
                tw::testing::readSchema(TW_JSON_SCHEMA_DIR "/" + c.schema + ".schema.json");
        std::map<std::string, Json> reports;
        for (const auto& [language, environment] : {std::pair{"English", tw::testing::kEnglish},
                                                    std::pair{"Chinese", tw::testing::kChinese}}) {
            SCOPED_TRACE(language);
            freshDemo();
            const std::string args = c.prepare();
            Environment variables = environment;
            variables.insert(variables.end(), c.environment.begin(), c.environment.end());
            const ProcessResult r = cli(args, variables);
            held.reset();
            EXPECT_EQ(r.exitCode, c.exitCode) << args << "\n" << r.err;
            const Json report = Json::parse(r.out, nullptr, false);
            ASSERT_FALSE(report.is_discarded()) << args << "\n" << r.out;
            EXPECT_EQ(tw::testing::schemaFaults(schemas[c.schema], report),
                      std::vector<std::string>{})
                << r.out;
            EXPECT_EQ(report["outcome"], c.outcome) << r.out;
            EXPECT_EQ(report["exitCode"], c.exitCode);
            EXPECT_EQ(report["success"], c.exitCode == 0);
            if (!c.reasonKey.empty()) {
                EXPECT_EQ(report["reason"]["key"], c.reasonKey) << r.out;
            }
            if (c.outcome == "completed") {
                EXPECT_TRUE(report["reason"].is_null()) << r.out;
            }
            // The check as given, also when the command line is wrong.
            EXPECT_EQ(report["dryRun"], args.find("--dry-run") != std::string::npos) << args;
            if (c.check) c.check(report);
            // Standard error holds the human text, never JSON.
            EXPECT_EQ(r.err.find("\"schemaVersion\""), std::string::npos);
            reports[language] = comparable(report);
        }
        EXPECT_EQ(reports["English"], reports["Chinese"]);
    }
}

// The documented schemas hold a report to its shape: a report that breaks
// one is caught, so the table above would catch a report that strays.
TEST(JsonSchema, ReportsThatStrayAreCaught) {
    const Json schema = tw::testing::readSchema(TW_JSON_SCHEMA_DIR "/backups.schema.json");
    const Json good = Json::parse(R"({
        "schemaVersion": 1, "command": "backups", "outcome": "completed", "exitCode": 0,
        "success": true, "dryRun": false, "reason": null, "backupFolder": "/s/Tarnwell-backups",
        "items": [{"folder": "20261215-021853Z", "path": "/s/Tarnwell-backups/20261215-021853Z",
                   "time": "2026-12-15T02:18:53Z", "saves": 1, "bytes": 10, "problem": null,
                   "problemKey": null,
                   "integrity": {"state": "complete", "text": "完整", "damagedCopies": 0,
                                 "unreadableCopies": 0}}]})");
    EXPECT_EQ(tw::testing::schemaFaults(schema, good), std::vector<std::string>{});
    const struct {
        const char* what;
        std::function<void(Json&)> stray;
    } strays[] = {
        {"the bare array of old", [](Json& j) { j = j["items"]; }},
        {"no schemaVersion", [](Json& j) { j.erase("schemaVersion"); }},
        {"an exit code off the table", [](Json& j) { j["exitCode"] = 7; }},
        {"a local time", [](Json& j) { j["items"][0]["time"] = "2026-12-15 10:18:53"; }},
        {"a reason without its key",
         [](Json& j) {
             j["reason"] = Json{{"text", "x"}};
         }},
        {"an unknown integrity", [](Json& j) { j["items"][0]["integrity"]["state"] = "fine"; }},
        {"a count as text", [](Json& j) { j["items"][0]["saves"] = "1"; }},
    };
    for (const auto& s : strays) {
        Json report = good;
        s.stray(report);
        EXPECT_FALSE(tw::testing::schemaFaults(schema, report).empty()) << s.what;
    }
}

// docs/json.md and its schemas agree with each other: every example is valid
// JSON that keeps the schema of its command (so the table above, which holds
// the program to the schemas, holds it to the examples' shape too), every
// outcome of its table has an example with an exit code of that row, every
// outcome a schema allows is in the table, and every field a schema names
// is documented.
TEST(JsonDocs, ExamplesKeepTheSchemasAndEveryOutcomeAndFieldIsDocumented) {
    const std::string doc = readText(TW_JSON_SCHEMA_DIR "/../json.md");
    std::map<std::string, Json> schemas;
    for (const char* name :
         {"sync", "restore", "backups", "backups-show", "backups-delete", "about", "end"})
        schemas[name] =
            tw::testing::readSchema(TW_JSON_SCHEMA_DIR "/" + std::string(name) + ".schema.json");

    // The outcome table: `outcome` | exit codes | commands.
    std::map<std::string, std::vector<int>> exits;
    static const std::regex row("\n\\| `([a-z-]+)` \\| ([0-9][0-9 or]*) \\|");
    for (auto m = std::sregex_iterator(doc.begin(), doc.end(), row); m != std::sregex_iterator();
         ++m) {
        std::vector<int>& codes = exits[(*m)[1]];
        const std::string text = (*m)[2];
        static const std::regex number("[0-9]+");
        for (auto n = std::sregex_iterator(text.begin(), text.end(), number);
             n != std::sregex_iterator(); ++n)
            codes.push_back(std::stoi(n->str()));
    }
    ASSERT_GE(exits.size(), 10u) << "the outcome table was not found";

    std::set<std::string> shown;
    static const std::regex block("```json\n([\\s\\S]*?)```");
    const std::set<std::string> shared = {"schemaVersion", "command", "outcome",
                                          "exitCode",      "success", "dryRun",
                                          "reason",        "holder",  "items"};
    for (auto m = std::sregex_iterator(doc.begin(), doc.end(), block); m != std::sregex_iterator();
         ++m) {
        const std::string text = (*m)[1];
        const Json example = Json::parse(text, nullptr, false);
        ASSERT_FALSE(example.is_discarded()) << text;
        // A report of a command that ended early holds the shared fields only.
        bool early = true;
        for (const auto& [key, value] : example.items()) early = early && shared.count(key);
        const std::string schema = early ? "end" : example["command"].get<std::string>();
        ASSERT_TRUE(schemas.count(schema)) << text;
        EXPECT_EQ(tw::testing::schemaFaults(schemas[schema], example), std::vector<std::string>{})
            << text;
        const std::string outcome = example["outcome"];
        shown.insert(outcome);
        ASSERT_TRUE(exits.count(outcome)) << outcome << " is not in the outcome table";
        const std::vector<int>& codes = exits[outcome];
        EXPECT_NE(std::find(codes.begin(), codes.end(), example["exitCode"].get<int>()),
                  codes.end())
            << text;
    }
    for (const auto& [outcome, codes] : exits)
        EXPECT_TRUE(shown.count(outcome)) << "no example of " << outcome;

    // Every outcome and field a schema knows, documented.
    std::function<void(const Json&)> documented = [&](const Json& schema) {
        if (schema.is_object()) {
            if (schema.contains("properties")) {
                for (const auto& [key, sub] : schema["properties"].items())
                    EXPECT_NE(doc.find("`" + key + "`"), std::string::npos)
                        << "the field " << key << " is not in docs/json.md";
                if (schema["properties"].contains("outcome") &&
                    schema["properties"]["outcome"].contains("enum")) {
                    for (const Json& outcome : schema["properties"]["outcome"]["enum"])
                        EXPECT_TRUE(exits.count(outcome.get<std::string>())) << outcome;
                }
            }
            for (const auto& [key, sub] : schema.items()) documented(sub);
        } else if (schema.is_array()) {
            for (const Json& sub : schema) documented(sub);
        }
    };
    for (const auto& [name, schema] : schemas) documented(schema);
}

// Every command line that the README and the usage text show is one the
// program takes, in both languages of the usage text: none names an option
// the command does not have.
TEST(UsageDocs, EveryCommandLineTheReadmeAndTheUsageTextShowIsTaken) {
    std::vector<std::string> lines;
    const std::string readme = readText(TW_JSON_SCHEMA_DIR "/../../README.md");
    static const std::regex shown("(?:^|\n)\\s*(?:\\$ )?(?:demo/game/)?tarnwell-cli ([^\n#`]*)");
    for (auto m = std::sregex_iterator(readme.begin(), readme.end(), shown);
         m != std::sregex_iterator(); ++m)
        lines.push_back((*m)[1]);
    for (const tw::texts::Language language :
         {tw::texts::Language::English, tw::texts::Language::Chinese}) {
        const std::string usage(tw::texts::Template(tw::texts::MessageId::CliUsage, language));
        static const std::regex synopsis(
            "tarnwell-cli ((?:sync|restore|backups|about)[^\n]*"
            "(?:\n {20,}\\[[^\n]*)?)");
        for (auto m = std::sregex_iterator(usage.begin(), usage.end(), synopsis);
             m != std::sregex_iterator(); ++m)
            lines.push_back((*m)[1]);
    }
    ASSERT_GE(lines.size(), 15u);
    for (std::string line : lines) {
        // Optional parts taken, alternatives at their first, repeats once.
        line = std::regex_replace(line, std::regex("\\[|\\]|\\.\\.\\.|\n"), " ");
        line = std::regex_replace(line, std::regex("\\|[^ ]*"), "");
        std::istringstream words(line);
        std::vector<std::string> args;
        for (std::string word; words >> word;) {
            if (word.front() == '"') word = word.substr(1, word.size() - 2);
            args.push_back(word);
        }
        // --only, --show and --delete once each, as a command takes them.
        tw::texts::Message error;
        const tw::cli::CommandLine parsed = tw::cli::ParseCommandLine(args, error);
        const bool refusedByRule = error.id == tw::texts::MessageId::CliShowWithDelete ||
                                   error.id == tw::texts::MessageId::CliYesWithoutDelete ||
                                   error.id == tw::texts::MessageId::CliCodecNotAFile ||
                                   error.id == tw::texts::MessageId::CliJobsOutOfRange;
        EXPECT_TRUE(error.empty() || refusedByRule) << line << ": " << tw::texts::English(error);
        (void)parsed;
    }
}

// A mistake the option library finds is told in our words, naming the
// option as it was given: a flag with a value, an option left last without
// its value, an option taken once given twice; any other is a line that
// cannot be read.
TEST(CommandLine, EachMistakeOfTheLibraryNamesItsOption) {
    using tw::texts::Message;
    using tw::texts::MessageId;
    const struct {
        std::vector<std::string> args;
        Message error;
    } cases[] = {
        {{"sync", "--yes=1"}, Message(MessageId::CliOptionTakesNoValue, {"--yes"})},
        {{"restore", "--force=no"}, Message(MessageId::CliOptionTakesNoValue, {"--force"})},
        {{"backups", "--json=1"}, Message(MessageId::CliOptionTakesNoValue, {"--json"})},
        {{"--version=2"}, Message(MessageId::CliOptionTakesNoValue, {"--version"})},
        {{"sync", "--game"}, Message(MessageId::CliOptionNeedsValue, {"--game"})},
        {{"sync", "--saves", "a", "--jobs"}, Message(MessageId::CliOptionNeedsValue, {"--jobs"})},
        {{"sync", "--only", "a", "--only"}, Message(MessageId::CliOptionNeedsValue, {"--only"})},
        {{"restore", "--from"}, Message(MessageId::CliOptionNeedsValue, {"--from"})},
        {{"backups", "--delete"}, Message(MessageId::CliOptionNeedsValue, {"--delete"})},
        {{"sync", "--saves", "a", "--saves", "b"},
         Message(MessageId::CliOptionGivenTwice, {"--saves"})},
        {{"sync", "--saves=a", "--dry-run", "--saves=b"},
         Message(MessageId::CliOptionGivenTwice, {"--saves"})},
        {{"backups", "--show", "a", "--show", "a"},
         Message(MessageId::CliOptionGivenTwice, {"--show"})},
        {{"sync", "--jobs", "2", "--jobs", "3"},
         Message(MessageId::CliOptionGivenTwice, {"--jobs"})},
        // Options given again that take more than once are no mistake.
        {{"sync", "--only", "a", "--only", "b", "--yes", "--yes"}, Message()},
    };
    for (const auto& c : cases) {
        std::string line;
        for (const std::string& arg : c.args) line += arg + " ";
        tw::texts::Message error;
        (void)tw::cli::ParseCommandLine(c.args, error);
        EXPECT_EQ(error, c.error) << line << ": " << tw::texts::English(error);
    }
}

// A check asks nothing and needs no --yes, works without a terminal, ends
// with the summary in the window's words, and says nowhere that anything
// was synchronised or restored.
TEST_F(CliTest, ChecksAskNothingAndSayWhatTheyWouldDo) {
    const auto before = snapshot();
    const struct {
        const char* locale;
        Environment environment;
        std::string summary;
        std::vector<std::string> neverSaid;
    } languages[] = {
        {"English",
         tw::testing::kEnglish,
         "8 saves: 5 need a sync, 2 are up to date, 1 would be skipped, 0 cannot be "
         "synchronised. The check changed no save.",
         {": synchronised", "Every save has been synchronised", "[y/N]", "Answer y"}},
        {"Chinese",
         tw::testing::kChinese,
         "共8个存档：5个需要同步，2个已是最新，1个将跳过，0个无法同步。检查没有改动任何存档。",
         {"已同步（", "所有同步已经完成", "[y/N]", "备份询问"}},
    };
    for (const auto& l : languages) {
        SCOPED_TRACE(l.locale);
        const ProcessResult r = cli(syncArgs() + " --dry-run", l.environment);
        EXPECT_EQ(r.exitCode, 1) << r.err;  // the save without a block marker
        EXPECT_NE(r.err.find(l.summary), std::string::npos) << r.err;
        for (const std::string& claim : l.neverSaid)
            EXPECT_EQ(r.err.find(claim), std::string::npos) << claim << "\n" << r.err;
        // --quiet: the closing summary stays, the per-save lines go.
        const ProcessResult quiet = cli(syncArgs() + " --dry-run --quiet", l.environment);
        EXPECT_EQ(quiet.exitCode, 1);
        EXPECT_NE(quiet.err.find(l.summary), std::string::npos) << quiet.err;
        EXPECT_EQ(quiet.err.find("SAVEDATA_000.n14"), std::string::npos) << quiet.err;
    }
    EXPECT_EQ(snapshot(), before);
    EXPECT_TRUE(noBackupSet());
    // Without the save that would be skipped, the check finds nothing wrong.
    fs::remove(saves_ / "SAVEDATA_005.n14");
    EXPECT_EQ(cli(syncArgs() + " --dry-run").exitCode, 0);

    // The same for restore: after a run, and after the player saved over
    // one save, a check of the set says what a restore would do with each.
    ASSERT_EQ(cli(syncArgs() + " --yes").exitCode, 0);
    std::ofstream(saves_ / "SAVEDATA_000.n14", std::ios::binary) << "saved again";
    const auto synced = snapshot();
    const struct {
        Environment environment;
        std::string summary;
        std::vector<std::string> neverSaid;
    } restoreLanguages[] = {
        {tw::testing::kEnglish,
         "holds 5 saves: 4 can be restored, 0 are as backed up already, 1 were saved again since "
         "the run, 0 have a damaged copy, 0 cannot be restored. The check changed no save.",
         {": restored", "[y/N]"}},
        {tw::testing::kChinese,
         "中共有5个存档：4个可以恢复，0个已是备份中的版本，1个同步后又保存过，0个副本损坏，"
         "0个无法恢复。检查没有改动任何存档。",
         {"已恢复", "[y/N]"}},
    };
    for (const auto& l : restoreLanguages) {
        const ProcessResult r =
            cli("restore --dry-run --saves " + quote(saves_.string()), l.environment);
        EXPECT_EQ(r.exitCode, 1) << r.err;  // the save saved over would be left alone
        EXPECT_NE(r.err.find(l.summary), std::string::npos) << r.err;
        for (const std::string& claim : l.neverSaid)
            EXPECT_EQ(r.err.find(claim), std::string::npos) << claim << "\n" << r.err;
    }
    EXPECT_EQ(snapshot(), synced);
}

// After a run on a folder other than the default one, the way back names
// that folder; the lists come in name order; --only takes a path inside
// the folder and names compared as the file system does.
TEST_F(CliTest, RestoreHintNamesTheFolderAndListsComeInNameOrder) {
    const ProcessResult r = cli(syncArgs() + " --yes --json", tw::testing::kChinese);
    ASSERT_EQ(r.exitCode, 1) << r.err;
    EXPECT_NE(r.err.find("tarnwell-cli restore --saves \"" + saves_.string() + "\""),
              std::string::npos)
        << r.err;
    std::vector<std::string> names;
    const Json report = Json::parse(r.out);
    for (const Json& save : report["items"])
        names.push_back(fs::path(save["path"].get<std::string>()).filename());
    EXPECT_TRUE(std::is_sorted(names.begin(), names.end())) << r.out;
    EXPECT_EQ(names.size(), 8u);

    std::string set;
    for (const auto& e : fs::directory_iterator(saves_ / "Tarnwell-backups"))
        if (e.is_directory()) set = e.path().filename().string();
    const Json shown =
        Json::parse(cli("backups --json --show " + set + " --saves " + quote(saves_.string())).out);
    std::vector<std::string> files;
    for (const Json& save : shown["items"]) files.push_back(save["file"]);
    EXPECT_TRUE(std::is_sorted(files.begin(), files.end())) << shown.dump();
    EXPECT_EQ(files.size(), 5u);

    // A path inside the save folder, relative or whole, names its save; the
    // ".n14" ending in any case.
    for (const std::string& only :
         {std::string("saves/SAVEDATA_001.n14"), (saves_ / "SAVEDATA_001.N14").string()}) {
        // Run from the folder above the save folder, as a player's prompt.
        const ProcessResult restored = tw::testing::runProcess(
            "/bin/sh",
            {"-c", "cd " + quote(root_.string()) + " && exec " + quote(TW_CLI_PATH) +
                       " restore --yes --dry-run --json --only " + quote(only) + " --saves " +
                       quote(saves_.string())},
            {{"TMPDIR", root_.string()}, {"LC_ALL", "C.UTF-8"}}, root_);
        ASSERT_EQ(restored.exitCode, 0) << only << "\n" << restored.err;
        const Json items = Json::parse(restored.out)["items"];
        ASSERT_EQ(items.size(), 1u) << only;
        EXPECT_EQ(items[0]["path"], (saves_ / "SAVEDATA_001.n14").string());
        if (only.front() == '/') {
            const ProcessResult checked =
                cli(syncArgs() + " --dry-run --json --only " + quote(only));
            ASSERT_EQ(checked.exitCode, 0) << only << "\n" << checked.err;
            EXPECT_EQ(Json::parse(checked.out)["items"].size(), 1u) << only;
        }
    }
    // A path outside the folder names none of its saves.
    EXPECT_EQ(cli("restore --yes --dry-run --only " + quote((root_ / "SAVEDATA_001.n14").string()) +
                  " --saves " + quote(saves_.string()))
                  .exitCode,
              2);
}

// The default save folder spelled another way is the default folder for
// sync and restore alike: neither's way back names it with --saves.
TEST_F(CliTest, TheDefaultFolderSpelledAnotherWayIsNamedByNeitherAdvice) {
    const fs::path documents = root_ / "Documents";
    const fs::path savedata = documents / "TecmoKoei" / "NOBU14" / "savedata";
    fs::create_directories(savedata.parent_path());
    fs::rename(saves_, savedata);
    Environment environment = tw::testing::kEnglish;
    environment.emplace_back("XDG_DOCUMENTS_DIR", documents.string());
    const std::string saves =
        " --saves " + quote((documents / "TecmoKoei" / "NOBU14" / "." / "savedata" / "").string());
    ProcessResult r = cli(
        "sync --yes --game " + quote(game_.string()) + " --codec " + quote(TW_CODEC_PATH) + saves,
        environment);
    ASSERT_EQ(r.exitCode, 1) << r.err;
    EXPECT_NE(r.err.find("tarnwell-cli restore"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("--saves"), std::string::npos) << r.err;

    std::ofstream(savedata / "SAVEDATA_000.n14", std::ios::binary) << "newer play";
    r = cli("restore --yes" + saves, environment);
    EXPECT_EQ(r.exitCode, 1) << r.err;
    std::smatch advice;
    const std::string err = r.err;
    ASSERT_TRUE(std::regex_search(
        err, advice,
        std::regex("tarnwell-cli restore --from [^ ]+ --only SAVEDATA_000\\.n14 --force(.*)")))
        << err;
    EXPECT_EQ(advice[1].str(), "") << err;
}

// Everything the command line says is in one language: English lines hold
// no Chinese at all, and Chinese lines no English word other than names
// (paths, file names, options, commands, programs).
class OneLanguage : public CliTest {
  protected:
    // The output of a sync with a skipped and a failed save, a usage error,
    // a check of one chosen save and a name that is no save, `backups` and
    // `backups --show`, and `restore` (a name the set does not hold, a dry
    // run, then one that leaves a save alone).
    std::vector<std::string> linesOfEveryCommand(const Environment& language) {
        // The demo skips SAVEDATA_005 (no block marker); a copy of a save
        // with a damaged block fails.
        std::string bytes = readText(saves_ / "SAVEDATA_000.n14");
        for (std::size_t i = bytes.size() - 200; i < bytes.size() - 100; ++i) bytes[i] ^= 0x5A;
        std::ofstream(saves_ / "SAVEDATA_010.n14", std::ios::binary) << bytes;
        const std::string saves = " --saves " + quote(saves_.string());
        std::vector<ProcessResult> runs;
        runs.push_back(cli(syncArgs() + " --yes", language));
        EXPECT_EQ(runs.back().exitCode, 1) << runs.back().err;
        EXPECT_NE(runs.back().err.find("SAVEDATA_010.n14"), std::string::npos);
        runs.push_back(cli("sync --jobs 0", language));
        EXPECT_EQ(runs.back().exitCode, 2);
        runs.push_back(cli(syncArgs() + " --yes --dry-run --only SAVEDATA_001.n14", language));
        EXPECT_EQ(runs.back().exitCode, 0) << runs.back().err;
        runs.push_back(cli(syncArgs() + " --yes --only SAVEDATA_099.n14", language));
        EXPECT_EQ(runs.back().exitCode, 2) << runs.back().err;
        runs.push_back(cli("restore --yes --from 20000101-000000Z" + saves, language));
        runs.push_back(cli("restore --yes --only SAVEDATA_099.n14" + saves, language));
        EXPECT_EQ(runs.back().exitCode, 2) << runs.back().err;
        runs.push_back(cli("backups" + saves, language));
        std::string newest;
        for (const auto& e : fs::directory_iterator(saves_ / "Tarnwell-backups")) {
            if (e.is_directory()) newest = std::max(newest, e.path().filename().string());
        }
        runs.push_back(cli("backups --show " + newest + saves, language));
        EXPECT_EQ(runs.back().exitCode, 0) << runs.back().err;
        runs.push_back(cli("restore --dry-run" + saves, language));
        std::ofstream(saves_ / "SAVEDATA_000.n14", std::ios::binary) << "saved again";
        runs.push_back(cli("restore --yes" + saves, language));
        EXPECT_EQ(runs.back().exitCode, 1) << runs.back().err;
        std::vector<std::string> lines;
        for (const ProcessResult& r : runs) {
            for (const std::string* stream : {&r.out, &r.err}) {
                std::istringstream in(*stream);
                for (std::string line; std::getline(in, line);) lines.push_back(line);
            }
        }
        return lines;
    }

    // `line` without the names it may hold in any language.
    std::string withoutNames(std::string line) const {
        for (std::size_t at; (at = line.find(root_.string())) != std::string::npos;) {
            std::size_t end = at;
            while (end < line.size() && line[end] != ' ' &&
                   static_cast<unsigned char>(line[end]) < 0x80)
                ++end;
            line.erase(at, end - at);
        }
        static const std::regex names(
            R"((--?[a-z-]+)|([A-Za-z0-9_*]+\.(n14|N14|bak|exe|txt))|tarnwell-cli|\b(sync|restore|)"
            R"(backups|about|DIR|FILE|SET|N|NAME|JSON|SCENARIO|Ctrl\+C|Tarnwell-backups|Documents|)"
            R"(TecmoKoei|NOBU14|savedata|Tarnwell|y/N|UTC|TARNWELL_WORKER_TIMEOUT_MS)\b)");
        return std::regex_replace(line, names, "");
    }
};

TEST_F(OneLanguage, EnglishOutputHoldsNoChinese) {
    for (const std::string& line : linesOfEveryCommand(tw::testing::kEnglish)) {
        for (const char c : line) ASSERT_LT(static_cast<unsigned char>(c), 0x80) << line;
    }
}

TEST_F(OneLanguage, ChineseOutputHoldsNoEnglishWords) {
    const std::regex word("[A-Za-z]{2,}");
    std::size_t chinese = 0;
    for (const std::string& line : linesOfEveryCommand(tw::testing::kChinese)) {
        const std::string rest = withoutNames(line);
        EXPECT_FALSE(std::regex_search(rest, word)) << line << "\n" << rest;
        chinese += std::any_of(line.begin(), line.end(),
                               [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
    }
    // The per-save lines, the closing message, the usage text, the reports.
    EXPECT_GT(chinese, 40u);
}

}  // namespace
