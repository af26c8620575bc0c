// tarnwell-cli --jobs 2 killed with SIGKILL at random moments of a run: each
// save then holds exactly its old or its new bytes, a follow-up run ends as an
// uninterrupted one, and no codec worker outlives the killed process by more
// than a few seconds.
//
// TW_KILL_WORKERS_TEST_KILLS sets the number of kills (default 100).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <optional>
#include <sstream>
#include <thread>

#include "cli_process.h"

namespace tw::reliability {
namespace {

using Clock = std::chrono::steady_clock;

// The saves of a folder, without the backup sets (named after the run's time).
std::map<std::string, Bytes> saveFiles(const fs::path& folder) {
    std::map<std::string, Bytes> files;
    for (const auto& e : fs::directory_iterator(folder)) {
        if (e.is_regular_file()) files[e.path().filename().string()] = readFile(e.path());
    }
    return files;
}

// The running (not yet ended) children of `parent`.
std::vector<pid_t> childrenOf(pid_t parent) {
    std::vector<pid_t> children;
    for (const auto& e : fs::directory_iterator("/proc")) {
        const std::string name = e.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        const std::string stat = readText(e.path() / "stat");
        const auto close = stat.rfind(')');
        if (close == std::string::npos) continue;
        std::istringstream fields(stat.substr(close + 2));
        char state = 0;
        long ppid = 0;
        fields >> state >> ppid;
        if (ppid == parent && state != 'Z') children.push_back(std::stoi(name));
    }
    return children;
}

// True while `pid` runs (a zombie has ended).
bool running(pid_t pid) {
    const std::string stat = readText("/proc/" + std::to_string(pid) + "/stat");
    const auto close = stat.rfind(')');
    return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] != 'Z';
}

class KillWorkersTest : public ::testing::Test {
  protected:
    void SetUp() override {
        const Demo demo = writeSmallDemo(scratch_.path() / "demo");
        game_ = demo.game;
        original_ = scratch_.path() / "original";
        fs::copy(demo.saves, original_, fs::copy_options::recursive);
        work_ = scratch_.path() / "saves";
        old_ = saveFiles(original_);

        // The reference: the shortest of three uninterrupted runs.
        referenceSeconds_ = 1e9;
        for (int i = 0; i < 3; ++i) {
            copyFolder(original_, work_);
            const ProcessResult run = runCli(args(), scratch_.path());
            ASSERT_TRUE(run.exited) << run.err;
            referenceExit_ = run.exitCode;
            new_ = saveFiles(work_);
            referenceSeconds_ = std::min(referenceSeconds_, run.seconds);
        }
        ASSERT_NE(old_, new_) << "the reference run changed nothing";
    }

    std::vector<std::string> args() const {
        std::vector<std::string> a = syncArgs(game_, work_);
        a.push_back("--jobs");
        a.push_back("2");
        return a;
    }

    // Starts the tool, kills it after `delay`, and returns the workers it had
    // at that moment.
    // When the tool ended by itself first, `ranFor` is how long it took.
    std::vector<pid_t> runAndKill(std::chrono::microseconds delay, bool& killed,
                                  std::optional<double>& ranFor) {
        const pid_t pid = ::fork();
        if (pid < 0) throw std::runtime_error("fork failed");
        if (pid == 0) {
            const int null = ::open("/dev/null", O_RDWR);
            if (null < 0) ::_exit(126);
            ::dup2(null, 0);
            ::dup2(null, 1);
            ::dup2(null, 2);
            std::vector<std::string> a = args();
            std::vector<char*> argv{const_cast<char*>(TW_CLI_PATH)};
            for (std::string& s : a) argv.push_back(s.data());
            argv.push_back(nullptr);
            ::execv(TW_CLI_PATH, argv.data());
            ::_exit(127);
        }
        const auto started = Clock::now();
        const auto deadline = started + delay;
        int status = 0;
        killed = false;
        ranFor.reset();
        std::vector<pid_t> workers;
        while (Clock::now() < deadline) {
            if (::waitpid(pid, &status, WNOHANG) == pid) {
                ranFor = std::chrono::duration<double>(Clock::now() - started).count();
                return workers;
            }
            workers = childrenOf(pid);
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
        workers = childrenOf(pid);
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
        killed = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
        return workers;
    }

    ScratchFolder scratch_;
    fs::path game_, original_, work_;
    std::map<std::string, Bytes> old_, new_;
    int referenceExit_ = -1;
    double referenceSeconds_ = 0;
};

TEST_F(KillWorkersTest, SavesAreOldOrNewAndWorkersEndWithTheKilledRun) {
    const char* setting = std::getenv("TW_KILL_WORKERS_TEST_KILLS");
    const unsigned kills = setting && *setting ? std::strtoul(setting, nullptr, 10) : 100;
    KillDelays delays(referenceSeconds_, 1214u);
    std::size_t killed = 0, killsWithWorkers = 0;
    double slowestEnd = 0;
    for (unsigned i = 0; i < kills; ++i) {
        copyFolder(original_, work_);
        const std::chrono::microseconds delay = delays.next();
        const std::string what =
            "kill " + std::to_string(i) + " after " + std::to_string(delay.count()) + " us";
        bool wasKilled = false;
        std::optional<double> ranFor;
        const std::vector<pid_t> workers = runAndKill(delay, wasKilled, ranFor);
        killed += wasKilled;
        if (ranFor) delays.ranToTheEnd(*ranFor);
        if (wasKilled && !workers.empty()) {
            ++killsWithWorkers;
            // The workers' ends: at once (parent-death signal) or, failing
            // that, at the end of their input.
            const auto start = Clock::now();
            for (const pid_t worker : workers) {
                while (running(worker) && Clock::now() - start < std::chrono::seconds(5))
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
                EXPECT_FALSE(running(worker)) << what << ": worker " << worker << " still runs";
            }
            slowestEnd =
                std::max(slowestEnd, std::chrono::duration<double>(Clock::now() - start).count());
        }

        const auto now = saveFiles(work_);
        for (const auto& [name, bytes] : old_) {
            if (name.rfind(".~tw-", 0) == 0) continue;
            ASSERT_TRUE(now.count(name)) << what << ": " << name << " is missing";
            EXPECT_TRUE(now.at(name) == bytes || now.at(name) == new_.at(name))
                << what << ": " << name << " is neither its old nor its new content";
        }
        if (i % 5 == 4) {
            const ProcessResult run = runCli(args(), scratch_.path());
            EXPECT_EQ(run.exitCode, referenceExit_) << what << "\n" << run.err;
            auto after = saveFiles(work_);
            EXPECT_TRUE(after == new_) << what << ": the follow-up run differs";
        }
    }
    std::printf(
        "kill test with two workers: uninterrupted run %.3f s, kills spread over %.3f s, %zu "
        "kills, %zu while workers ran; the slowest end of a killed run's workers took %.3f s\n",
        referenceSeconds_, delays.span(), killed, killsWithWorkers, slowestEnd);
    EXPECT_GE(killed, kills / 2);
    EXPECT_GE(killsWithWorkers, kills / 4);
}

}  // namespace
}  // namespace tw::reliability
