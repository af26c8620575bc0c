// tarnwell-cli and the terminal: the progress line on a terminal, and Ctrl+C
// during a run over many saves, which stops once the saves in flight are
// written, exits with 130 and names the saves not reached; every save is
// either its old or its new self.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <thread>

#include "tests/cli/json_schema.h"
#include "tests/support/process.h"
#include "tests/support/temp_folder.h"
#include "texts/message.h"

namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;
using tw::testing::readText;

// A child process with stdin from /dev/null and its output in files.
class Child {
  public:
    // With `terminal`, standard error is that terminal (a pty's other end).
    Child(const std::vector<std::string>& args, const fs::path& scratch,
          const tw::testing::Environment& environment, int terminal = -1)
        : out_(scratch / "child.out"), err_(scratch / "child.err") {
        pid_ = ::fork();
        if (pid_ == 0) {
            for (const auto& [name, value] : environment) ::setenv(name.c_str(), value.c_str(), 1);
            const int in = ::open("/dev/null", O_RDONLY);
            const int out = ::open(out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            const int err =
                terminal >= 0 ? terminal : ::open(err_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (in < 0 || out < 0 || err < 0) ::_exit(126);
            ::dup2(in, 0), ::dup2(out, 1), ::dup2(err, 2);
            std::vector<char*> argv;
            for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
    }
    ~Child() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }

    pid_t pid() const { return pid_; }
    std::string err() const { return readText(err_); }
    std::string out() const { return readText(out_); }

    // The wait status once the child ended within `limit`; it is killed otherwise.
    std::optional<int> wait(std::chrono::seconds limit) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < deadline) {
            int status = 0;
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                return status;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return std::nullopt;
    }

  private:
    fs::path out_, err_;
    pid_t pid_ = -1;
};

std::size_t countOf(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

// `count` copies of one demo save in root/many.
fs::path manySaves(const fs::path& root, int count) {
    const fs::path many = root / "many";
    fs::create_directories(many);
    for (int i = 0; i < count; ++i) {
        fs::copy_file(root / "saves" / "SAVEDATA_000.n14",
                      many / ("SAVEDATA_" + std::to_string(100 + i) + ".n14"));
    }
    return many;
}

// The progress line and the per-save lines in each language.
struct Wording {
    const char* locale;
    std::string progress;  // the progress line's start, for 0 of 4 saves
    std::string synced;    // what follows a synchronised save's path
    std::string done;      // a word of the progress line only
    tw::texts::Language language;
};

void showsProgressAndWholeLines(const Wording& w) {
    tw::testing::TempFolder folder("tw-cli-terminal-");
    const fs::path root = folder.path();
    ASSERT_TRUE(tw::testing::makeDemoFolder(TW_DEMO_PATH, root));
    constexpr int kSaves = 4;
    const fs::path many = manySaves(root, kSaves);

    // A raw terminal: what the program writes arrives byte for byte.
    int terminal = -1, screen = -1;
    struct termios raw {};
    cfmakeraw(&raw);
    ASSERT_EQ(::openpty(&screen, &terminal, nullptr, &raw, nullptr), 0);
    std::string shown;
    int status = 0;
    {
        Child cli(
            {TW_CLI_PATH, "sync", "--yes", "--game", (root / "game").string(), "--saves",
             many.string(), "--codec", TW_SLOW_CODEC_PATH},
            root,
            {{"TMPDIR", root.string()}, {"TW_TEST_CODEC_DELAY_MS", "150"}, {"LC_ALL", w.locale}},
            terminal);
        ::close(terminal);
        char buffer[4096];
        for (ssize_t got; (got = ::read(screen, buffer, sizeof buffer)) > 0;)
            shown.append(buffer, static_cast<std::size_t>(got));
        const std::optional<int> ended = cli.wait(std::chrono::seconds(60));
        ASSERT_TRUE(ended);
        status = *ended;
    }
    ::close(screen);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << shown;

    // The progress line: saves done of all, the time, the save being written.
    EXPECT_NE(shown.find(w.progress), std::string::npos) << shown;
    EXPECT_NE(shown.find("] SAVEDATA_103.n14"), std::string::npos) << shown;
    // Each per-save line is whole once the line it replaced is blanked: what
    // follows the last carriage return of the line.
    std::vector<std::string> lines;
    std::istringstream in(shown);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line.substr(line.rfind('\r') + 1));
    // One whole line per save, numbered in the order the saves were written.
    std::set<std::string> named;
    int number = 0;
    for (const std::string& line : lines) {
        const std::string head = "[" + std::to_string(number + 1) + "/4] ";
        const std::size_t end = line.find(w.synced);
        if (end == std::string::npos) continue;
        ASSERT_EQ(line.rfind(head, 0), 0u) << line;
        named.insert(line.substr(head.size(), end - head.size()));
        ++number;
    }
    EXPECT_EQ(number, kSaves) << shown;
    std::set<std::string> saves;
    for (const auto& e : fs::directory_iterator(many)) {
        if (e.is_regular_file()) saves.insert(e.path().string());
    }
    EXPECT_EQ(named, saves);
    // Gone before the closing message.
    const std::size_t closing =
        shown.find(tw::texts::Render(tw::texts::MessageId::Completion, w.language));
    ASSERT_NE(closing, std::string::npos) << shown;
    EXPECT_EQ(shown.find(w.done, closing), std::string::npos);
}

TEST(Terminal, ProgressLineRedrawsInPlaceAndLeavesThePerSaveLinesWhole) {
    for (const Wording& w : {Wording{"C.UTF-8", "\r[0/4 saves done, 0:0", ": synchronised (",
                                     "saves done", tw::texts::Language::English},
                             Wording{"zh_CN.UTF-8", "\r[已完成 0/4 个存档，0:0", "：已同步（",
                                     "已完成", tw::texts::Language::Chinese}}) {
        SCOPED_TRACE(w.locale);
        showsProgressAndWholeLines(w);
    }
}

TEST(Terminal, CtrlCStopsAfterTheSavesInFlightWithExit130AndNamesTheRest) {
    tw::testing::TempFolder folder("tw-cli-interrupt-");
    const fs::path root = folder.path();
    ASSERT_TRUE(tw::testing::makeDemoFolder(TW_DEMO_PATH, root));
    const fs::path game = root / "game";

    // The new bytes of the save, from a run over a copy of its own.
    const std::string old = readText(root / "saves" / "SAVEDATA_000.n14");
    fs::create_directories(root / "one");
    fs::copy_file(root / "saves" / "SAVEDATA_000.n14", root / "one" / "SAVEDATA_000.n14");
    const auto reference =
        tw::testing::runProcess(TW_CLI_PATH,
                                {"sync", "--yes", "--no-backup", "--game", game.string(), "--saves",
                                 (root / "one").string(), "--codec", TW_CODEC_PATH},
                                {{"TMPDIR", root.string()}}, root);
    ASSERT_EQ(reference.exitCode, 0) << reference.err;
    const std::string synced = readText(root / "one" / "SAVEDATA_000.n14");
    ASSERT_NE(synced, old);

    constexpr int kSaves = 40;
    const fs::path many = manySaves(root, kSaves);

    Child cli(
        {TW_CLI_PATH, "sync", "--yes", "--json", "--game", game.string(), "--saves", many.string(),
         "--codec", TW_SLOW_CODEC_PATH},
        root,
        {{"TMPDIR", root.string()}, {"TW_TEST_CODEC_DELAY_MS", "30"}, {"LC_ALL", "zh_CN.UTF-8"}});
    // Stopped once a few saves are written.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (countOf(cli.err(), "：已同步（") < 3 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_EQ(::kill(cli.pid(), SIGINT), 0);
    const std::optional<int> status = cli.wait(std::chrono::seconds(120));
    ASSERT_TRUE(status) << "tarnwell-cli did not stop after Ctrl+C";
    ASSERT_TRUE(WIFEXITED(*status)) << "ended by signal " << WTERMSIG(*status);
    EXPECT_EQ(WEXITSTATUS(*status), 130) << cli.err();

    const std::string err = cli.err();
    const Json report = Json::parse(cli.out());
    EXPECT_EQ(report["outcome"], "interrupted");
    // The report of an interrupted run keeps its schema, as every outcome's.
    EXPECT_EQ(report["exitCode"], 130);
    EXPECT_EQ(tw::testing::schemaFaults(
                  tw::testing::readSchema(TW_JSON_SCHEMA_DIR "/sync.schema.json"), report),
              std::vector<std::string>{})
        << cli.out();
    const Json& notReached = report["notReached"];
    ASSERT_FALSE(notReached.empty());
    EXPECT_GE(report["saves"].size(), 3u);
    EXPECT_EQ(report["saves"].size() + notReached.size(), static_cast<std::size_t>(kSaves));
    // No progress line when standard error is not a terminal.
    EXPECT_EQ(err.find('\r'), std::string::npos);
    EXPECT_NE(err.find("没有处理的存档"), std::string::npos) << err;
    // Named by file name in the closing text, the folder named once.
    EXPECT_NE(err.find("\n" + fs::path(notReached[0].get<std::string>()).filename().string()),
              std::string::npos);

    std::set<std::string> named;
    for (const Json& save : report["saves"]) {
        const std::string path = save["path"];
        named.insert(path);
        EXPECT_EQ(save["status"], "synchronised") << path;
        EXPECT_TRUE(readText(path) == synced) << path;
        EXPECT_EQ(readText(save["backup"].get<std::string>()), old);
    }
    for (const Json& path : notReached) {
        named.insert(path.get<std::string>());
        EXPECT_TRUE(readText(path.get<std::string>()) == old) << path;
    }
    // Every save is named once, and holds its old or its new bytes; nothing
    // else was left beside them.
    EXPECT_EQ(named.size(), static_cast<std::size_t>(kSaves));
    std::size_t files = 0;
    for (const auto& e : fs::directory_iterator(many)) {
        if (!e.is_regular_file()) continue;
        ++files;
        EXPECT_TRUE(named.count(e.path().string())) << e.path();
        const std::string bytes = readText(e.path());
        EXPECT_TRUE(bytes == old || bytes == synced) << e.path();
    }
    EXPECT_EQ(files, static_cast<std::size_t>(kSaves));
}

}  // namespace
