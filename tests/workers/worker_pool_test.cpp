// The worker pool with real worker processes (this test program in its
// worker mode, test_worker.h, as a worker serves only a process of its own
// program): results come back in submission order and equal to the codec work
// done in this process; a worker that crashes, hangs, cannot load the codec
// or cannot be started costs the job it was given and nothing else; a discard
// and the pool's end leave no worker running. tarnwell-cli started by hand
// (by this program, or with a file, a pipe or a socket of someone else's as
// its channel) loads nothing.
#include "workers/worker_pool.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "demo_data.h"
#include "linked_lwcodec.h"
#include "sync/scenario_cache.h"
#include "tests/support/temp_folder.h"
#include "tests/support/test_worker.h"
#include "workers/codec_worker.h"
#include "workers/worker_protocol.h"

namespace tw::sync {
namespace {

using Bytes = std::vector<uint8_t>;
using namespace std::chrono_literals;

const LwCodec kCodec = demo::LinkedLwCodec();

// True while the process runs (a zombie has ended).
bool running(long pid) {
    const std::string stat = tw::testing::readText("/proc/" + std::to_string(pid) + "/stat");
    const auto close = stat.rfind(')');
    return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] != 'Z';
}

// Sets a variable that the workers inherit, for one test.
class ScopedVariable {
  public:
    ScopedVariable(const char* name, const std::string& value) : name_(name) {
        ::setenv(name, value.c_str(), 1);
    }
    ~ScopedVariable() { ::unsetenv(name_); }

  private:
    const char* name_;
};

// Saves of the demo's three scenarios (old texts, so each needs the encoder),
// the scenario files they name, and the codec work on each done here.
struct Saves {
    std::vector<std::pair<Bytes, Bytes>> files;  // save, scenario
    std::vector<ComputedSave> expected;
    std::vector<SaveJob> jobs;

    explicit Saves(std::size_t count) {
        std::vector<demo::ScenarioGenerator> scenarios;
        for (const int number : {3, 7, 12}) scenarios.emplace_back(number, demo::Scale::Small, 14);
        for (std::size_t i = 0; i < count; ++i) {
            const demo::ScenarioGenerator& sc = scenarios[i % scenarios.size()];
            const uint32_t seed = 100u + static_cast<uint32_t>(i);
            files.emplace_back(sc.saveFile(sc.saveStream(false, seed, nullptr, nullptr), seed),
                               sc.scenarioFile());
        }
        ScenarioCache cache;
        for (std::size_t i = 0; i < count; ++i) {
            jobs.push_back(SaveJob{"save " + std::to_string(i), "scenario " + std::to_string(i % 3),
                                   files[i].first, files[i].second});
            expected.push_back(ComputeSave(jobs.back(), kCodec, cache));
            EXPECT_EQ(expected.back().result.status, SaveStatus::Synchronised);
        }
    }

    // The size of the block the codec is given for save `i` or its scenario.
    static uint32_t blockLength(const Bytes& f) {
        static const Bytes marker{0x4C, 0x57, 0x43, 0x1A};
        return static_cast<uint32_t>(f.end() -
                                     std::search(f.begin(), f.end(), marker.begin(), marker.end()));
    }
    uint32_t saveBlockLength(std::size_t i) const { return blockLength(files[i].first); }
    uint32_t scenarioBlockLength(std::size_t i) const { return blockLength(files[i].second); }
};

void expectSame(const ComputedSave& got, const ComputedSave& want, const std::string& what) {
    EXPECT_EQ(got.result.path, want.result.path) << what;
    EXPECT_EQ(got.result.status, want.result.status) << what;
    EXPECT_EQ(texts::Chinese(got.result.reason), texts::Chinese(want.result.reason)) << what;
    EXPECT_EQ(got.result.scenarioPath, want.result.scenarioPath) << what;
    EXPECT_EQ(got.result.texts.rewritten, want.result.texts.rewritten) << what;
    EXPECT_EQ(got.result.texts.changed, want.result.texts.changed) << what;
    EXPECT_EQ(got.newBlock, want.newBlock) << what;
}

WorkerPoolOptions options(std::size_t workers, std::chrono::milliseconds timeout = 60s,
                          const std::string& codec = TW_MISBEHAVING_CODEC_PATH) {
    // The workers are this program's own.
    return WorkerPoolOptions{codec, workers, timeout, {}};
}

// Hands the jobs over as the run does (never more than the capacity ahead of
// the oldest result) and takes every result in order.
std::vector<ComputedSave> runAll(WorkerPool& pool, const std::vector<SaveJob>& jobs) {
    std::vector<ComputedSave> results;
    std::size_t submitted = 0;
    while (results.size() < jobs.size()) {
        while (submitted < jobs.size() && submitted - results.size() < pool.capacity())
            pool.submit(jobs[submitted++]);
        results.push_back(pool.takeNext());
    }
    return results;
}

class WorkerPoolTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { saves_ = new Saves(12); }
    static void TearDownTestSuite() { delete saves_; }
    static Saves* saves_;
};
Saves* WorkerPoolTest::saves_ = nullptr;

TEST_F(WorkerPoolTest, ResultsComeBackInSubmissionOrderAsComputedHere) {
    for (const std::size_t workers : {1u, 3u}) {
        WorkerPool pool(options(workers));
        const std::vector<ComputedSave> results = runAll(pool, saves_->jobs);
        for (std::size_t i = 0; i < results.size(); ++i)
            expectSame(results[i], saves_->expected[i],
                       std::to_string(workers) + " workers, job " + std::to_string(i));
        const std::size_t started = pool.workerIds().size();
        EXPECT_GE(started, 1u);
        EXPECT_LE(started, workers);
    }
}

// A codec library that prints on every call (through the C library and
// straight to descriptors 1 and 2) changes nothing: the channel is the
// worker's own.
TEST_F(WorkerPoolTest, ACodecThatPrintsChangesNothing) {
    const ScopedVariable mode("TW_TEST_CODEC_MODE", "print");
    WorkerPool pool(options(2, 20s));
    const std::vector<ComputedSave> results = runAll(pool, saves_->jobs);
    for (std::size_t i = 0; i < results.size(); ++i)
        expectSame(results[i], saves_->expected[i], "job " + std::to_string(i));
}

// At the pool's end each worker is let go: it ends on its own and gives back
// every buffer the codec handed it (its scenario cache's included), which the
// codec counts and writes down as it is unloaded. A killed worker writes
// nothing.
TEST_F(WorkerPoolTest, AtItsEndEveryWorkerEndsOnItsOwnAndGivesBackEveryBuffer) {
    const tw::testing::TempFolder folder("tw-ledger-");
    const std::string ledger = folder.file("ledger");
    const ScopedVariable count("TW_TEST_CODEC_LEDGER", ledger);
    std::vector<long> ids;
    {
        WorkerPool pool(options(3));
        runAll(pool, saves_->jobs);
        ids = pool.workerIds();
        ASSERT_FALSE(ids.empty());
    }
    std::map<long, long> notGivenBack;
    std::ifstream in(ledger);
    for (long pid = 0, buffers = 0; in >> pid >> buffers;) notGivenBack[pid] = buffers;
    for (const long id : ids) {
        ASSERT_TRUE(notGivenBack.count(id)) << "worker " << id << " did not end on its own";
        EXPECT_EQ(notGivenBack[id], 0) << "buffers worker " << id << " did not give back";
    }
}

// The chosen job fails with the reason; every other job, including those
// after it on the same slot, comes back as computed here.
TEST_F(WorkerPoolTest, AWorkerThatCrashesOrHangsCostsOneJob) {
    const std::size_t chosen = 4;
    const std::string length = std::to_string(saves_->saveBlockLength(chosen));
    const struct {
        std::string mode;
        std::string message;
    } cases[] = {
        {"crash:" + length, "处理存档文件 save 4 时压缩库进程意外退出"},
        {"hang:" + length, "处理存档文件 save 4 时压缩库进程在 3 秒内没有应答，已被终止"},
    };
    for (const auto& c : cases) {
        const ScopedVariable mode("TW_TEST_CODEC_MODE", c.mode);
        // Long enough that a healthy job on a busy machine (a worker started
        // under the sanitizers beside other builds) is never taken for a hang.
        WorkerPool pool(options(2, 3s));
        const std::vector<ComputedSave> results = runAll(pool, saves_->jobs);
        for (std::size_t i = 0; i < results.size(); ++i) {
            if (i != chosen) {
                expectSame(results[i], saves_->expected[i], c.mode + ", job " + std::to_string(i));
                continue;
            }
            EXPECT_EQ(results[i].result.status, SaveStatus::Failed) << c.mode;
            EXPECT_EQ(texts::Chinese(results[i].result.reason), c.message);
            EXPECT_EQ(results[i].result.path, "save 4");
            EXPECT_TRUE(results[i].newBlock.empty());
        }
    }
}

// A reply whose frame claims far more bytes than the job can produce is
// refused as garbled at once (not waited for, not allocated): that job fails
// and the others come back as computed here.
TEST_F(WorkerPoolTest, AReplyLongerThanTheJobCanProduceCostsOneJob) {
    std::vector<SaveJob> jobs = saves_->jobs;
    jobs[4].savePath = "save 4, long reply";
    const ScopedVariable longReply(testing::kLongReplyVariable, "1");
    WorkerPool pool(options(2, 5s));
    const std::vector<ComputedSave> results = runAll(pool, jobs);
    for (std::size_t i = 0; i < results.size(); ++i) {
        if (i != 4) {
            expectSame(results[i], saves_->expected[i], "job " + std::to_string(i));
            continue;
        }
        EXPECT_EQ(results[i].result.status, SaveStatus::Failed);
        EXPECT_EQ(texts::Chinese(results[i].result.reason),
                  "处理存档文件 save 4, long reply 时压缩库进程的应答无法识别，已被终止");
    }
}

// Workers that cannot do the work at all: every job fails with the reason.
TEST_F(WorkerPoolTest, AWorkerThatCannotStartOrLoadTheCodecFailsEachJobWithTheReason) {
    const std::vector<SaveJob> jobs(saves_->jobs.begin(), saves_->jobs.begin() + 3);
    const struct {
        WorkerPoolOptions options;
        std::string start;
        std::string reason;  // the system's part, in the player's words
    } cases[] = {
        {options(2, 60s, "/nonexistent/liblwcodec.so"),
         "压缩库进程无法载入压缩库 /nonexistent/liblwcodec.so：", ""},
        {WorkerPoolOptions{TW_MISBEHAVING_CODEC_PATH, 2, 60s, "/nonexistent/tarnwell-cli"},
         "无法启动压缩库进程来处理存档文件 save ", "无法启动程序：/nonexistent/tarnwell-cli"},
    };
    for (const auto& c : cases) {
        WorkerPool pool(c.options);
        for (const ComputedSave& r : runAll(pool, jobs)) {
            EXPECT_EQ(r.result.status, SaveStatus::Failed);
            EXPECT_EQ(texts::Chinese(r.result.reason).rfind(c.start, 0), 0u)
                << texts::Chinese(r.result.reason);
            EXPECT_NE(texts::Chinese(r.result.reason).find(c.reason), std::string::npos)
                << texts::Chinese(r.result.reason);
        }
    }
}

// Waiting for a result gives up when the caller says so (a stop's grace is
// over), the discard that follows ends the hung worker, and the pool then
// serves new jobs.
TEST_F(WorkerPoolTest, WaitingForAResultGivesUpWhenAsked) {
    const ScopedVariable mode("TW_TEST_CODEC_MODE",
                              "hang:" + std::to_string(saves_->saveBlockLength(0)));
    ASSERT_NE(saves_->saveBlockLength(1), saves_->saveBlockLength(0));
    WorkerPool pool(options(1, 60s));
    pool.submit(saves_->jobs[0]);
    int asked = 0;
    EXPECT_FALSE(pool.takeNext([&] { return ++asked >= 5; }));
    EXPECT_EQ(asked, 5);
    const std::vector<long> hung = pool.workerIds();
    pool.discardPending();
    for (const long id : hung) EXPECT_FALSE(running(id)) << id;
    pool.submit(saves_->jobs[1]);
    const std::optional<ComputedSave> next = pool.takeNext([] { return false; });
    ASSERT_TRUE(next);
    expectSame(*next, saves_->expected[1], "after giving up");
}

// A discard while both workers hang (on the first scenario's decode) returns
// at once and ends them; the pool then serves new jobs with new workers, and
// its end leaves no worker running.
TEST_F(WorkerPoolTest, DiscardAndTheEndOfThePoolLeaveNoWorkerBehind) {
    const ScopedVariable mode("TW_TEST_CODEC_MODE",
                              "hang:" + std::to_string(saves_->scenarioBlockLength(0)));
    std::vector<long> ids;
    {
        WorkerPool pool(options(2, 60s));
        pool.submit(saves_->jobs[0]);
        pool.submit(saves_->jobs[3]);  // the same scenario
        const auto until = std::chrono::steady_clock::now() + 30s;
        while (pool.workerIds().size() < 2 && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(5ms);
        const std::vector<long> hung = pool.workerIds();
        ASSERT_EQ(hung.size(), 2u);
        const auto start = std::chrono::steady_clock::now();
        pool.discardPending();
        EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
        for (const long id : hung) EXPECT_FALSE(running(id)) << id;

        const std::vector<SaveJob> more = {saves_->jobs[1], saves_->jobs[2], saves_->jobs[4]};
        const std::vector<ComputedSave> results = runAll(pool, more);
        for (std::size_t i = 0; i < results.size(); ++i)
            expectSame(results[i], saves_->expected[i == 2 ? 4 : i + 1],
                       "after the discard, job " + std::to_string(i));
        ids = pool.workerIds();
        ASSERT_FALSE(ids.empty());
    }
    for (const long id : ids) EXPECT_FALSE(running(id)) << id;
}

// The worker's library comes from its parent over their channel, never from
// its command line, and a worker serves only a parent of its own program:
// tarnwell-cli started by hand (a shortcut, a script, another program) exits
// with 2, says why, and loads nothing, whatever its arguments and whatever
// its standard input holds: the null device, a file or a pipe holding the
// path's frame, or a socket of this program (another program than
// tarnwell-cli) that sends the frame as a parent would. The codec notes each
// load as it happens, so a note shows a load. Started by its parent, a
// process of the same program, the same worker loads the library.
TEST_F(WorkerPoolTest, AWorkerStartedByHandLoadsNothing) {
    const tw::testing::TempFolder folder("tw-by-hand-");
    const std::string loads = folder.file("loads");
    const ScopedVariable loadsVariable("TW_TEST_CODEC_LOADS", loads);

    // The frame a parent sends first: the library's path.
    std::vector<uint8_t> pathFrame;
    {
        struct Collect final : platform::Channel {
            std::vector<uint8_t>& bytes;
            explicit Collect(std::vector<uint8_t>& b) : bytes(b) {}
            platform::IoStatus writeAll(std::span<const uint8_t> b, platform::Deadline) override {
                bytes.insert(bytes.end(), b.begin(), b.end());
                return platform::IoStatus::Done;
            }
            platform::IoStatus readExact(std::span<uint8_t>, platform::Deadline) override {
                return platform::IoStatus::Closed;
            }
        } collect(pathFrame);
        ASSERT_EQ(SendFrame(collect, CodecPathMessage(TW_MISBEHAVING_CODEC_PATH), std::nullopt),
                  FrameStatus::Done);
    }
    const std::string frameFile = folder.file("frame");
    std::ofstream(frameFile, std::ios::binary)
        .write(reinterpret_cast<const char*>(pathFrame.data()),
               static_cast<std::streamsize>(pathFrame.size()));

    enum class Input { NullDevice, File, Pipe, Socket };
    // Runs tarnwell-cli with `arguments` and `input` as its standard input
    // (a pipe or a socket of this process, the frame written into it);
    // returns its exit code and what it wrote on its standard error.
    const auto run = [&](const std::vector<std::string>& arguments, Input input) {
        // The frame is written first, as a parent would, so that no write
        // meets a reader that has already gone.
        int ends[2] = {-1, -1};
        if (input == Input::Pipe) {
            EXPECT_EQ(::pipe2(ends, O_CLOEXEC), 0);
        } else if (input == Input::Socket) {
            EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
        }
        const int theirs = input == Input::Pipe ? ends[0] : ends[1];
        const int ours = input == Input::Pipe ? ends[1] : ends[0];
        if (input == Input::Pipe || input == Input::Socket) {
            EXPECT_EQ(::write(ours, pathFrame.data(), pathFrame.size()),
                      static_cast<ssize_t>(pathFrame.size()));
        }
        const std::string errors = folder.file("errors");
        posix_spawn_file_actions_t files;
        posix_spawn_file_actions_init(&files);
        if (input == Input::NullDevice)
            posix_spawn_file_actions_addopen(&files, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        else if (input == Input::File)
            posix_spawn_file_actions_addopen(&files, STDIN_FILENO, frameFile.c_str(), O_RDONLY, 0);
        else
            posix_spawn_file_actions_adddup2(&files, theirs, STDIN_FILENO);
        posix_spawn_file_actions_addopen(&files, STDERR_FILENO, errors.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0600);
        std::vector<std::string> words = {TW_CLI_PATH};
        words.insert(words.end(), arguments.begin(), arguments.end());
        std::vector<char*> argv;
        for (std::string& w : words) argv.push_back(w.data());
        argv.push_back(nullptr);
        pid_t pid = 0;
        EXPECT_EQ(::posix_spawn(&pid, TW_CLI_PATH, &files, nullptr, argv.data(), environ), 0);
        posix_spawn_file_actions_destroy(&files);
        if (input == Input::Pipe || input == Input::Socket) {
            ::close(theirs);
            ::close(ours);
        }
        int status = 0;
        ::waitpid(pid, &status, 0);
        std::ifstream in(errors);
        return std::pair{WIFEXITED(status) ? WEXITSTATUS(status) : -1,
                         std::string{std::istreambuf_iterator<char>(in), {}}};
    };
    const struct {
        std::string what;
        std::vector<std::string> arguments;
        Input input;
        std::string why;  // a part of what it says
    } byHand[] = {
        {"a path argument",
         {"--codec-worker", TW_MISBEHAVING_CODEC_PATH},
         Input::NullDevice,
         "takes no arguments"},
        {"a path argument and a socket",
         {"--codec-worker", TW_MISBEHAVING_CODEC_PATH},
         Input::Socket,
         "takes no arguments"},
        {"--codec",
         {"--codec-worker", "--codec", TW_MISBEHAVING_CODEC_PATH},
         Input::Socket,
         "takes no arguments"},
        {"the null device", {"--codec-worker"}, Input::NullDevice, "no socket"},
        {"a file holding the frame", {"--codec-worker"}, Input::File, "no socket"},
        {"a pipe holding the frame", {"--codec-worker"}, Input::Pipe, "no socket"},
        {"another program's socket", {"--codec-worker"}, Input::Socket, "another program"},
    };
    for (const auto& c : byHand) {
        const auto [code, errors] = run(c.arguments, c.input);
        EXPECT_EQ(code, 2) << c.what;
        EXPECT_NE(errors.find(c.why), std::string::npos) << c.what << ": " << errors;
        EXPECT_NE(errors.find("nothing was loaded"), std::string::npos) << c.what << ": " << errors;
        EXPECT_FALSE(std::filesystem::exists(loads)) << c.what;
    }

    // Started by its parent, a process of its own program, and told the
    // path, the worker loads it.
    std::unique_ptr<platform::ChildProcess> worker =
        StartCodecWorker(platform::executablePath(), TW_MISBEHAVING_CODEC_PATH, std::nullopt);
    EXPECT_TRUE(worker->finish(30s));
    const long id = worker->id();
    worker.reset();
    std::ifstream in(loads);
    long loaded = 0;
    EXPECT_TRUE(in >> loaded);
    EXPECT_EQ(loaded, id);
}

}  // namespace
}  // namespace tw::sync
