// A codec worker as the Windows platform layer starts it (this test program
// in its worker mode over the named pipe, test_worker.h: a worker serves only
// a process of its own program): it answers a request, a read waits until
// its deadline and no longer, and a killed worker reads as closed; it starts
// as well when this process sits in a launcher's job. Tarnwell.exe and
// tarnwell-cli.exe started as workers by hand load nothing.
#include <gtest/gtest.h>
#include <windows.h>

#include "platform/process.h"
#include "program_run.h"
#include "tests/support/test_worker.h"
#include "workers/codec_worker.h"
#include "workers/worker_pool.h"
#include "workers/worker_protocol.h"

namespace tw::platform {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// This test program, whose worker mode the tests start.
std::string thisProgram() { return executablePath(); }

// The copies of this program running as workers of `parent`.
std::size_t runningWorkersOfThisProgram(DWORD parent) {
    const std::wstring path = widen(thisProgram());
    return runningWorkersOf(parent, path.substr(path.find_last_of(L"\\/") + 1).c_str());
}

// Sets a variable that the workers inherit, for one test.
class ScopedVariable {
  public:
    ScopedVariable(const char* name, const wchar_t* value) : name_(widen(name)) {
        SetEnvironmentVariableW(name_.c_str(), value);
    }
    ~ScopedVariable() { SetEnvironmentVariableW(name_.c_str(), nullptr); }

  private:
    std::wstring name_;
};

TEST(WorkerProcess, AnswersWaitsUntilItsDeadlineAndReadsClosedOnceKilled) {
    std::unique_ptr<ChildProcess> worker =
        sync::StartCodecWorker(thisProgram(), besideThisTest("lwcodec.dll"), Clock::now() + 30s);
    ASSERT_NE(worker->id(), 0);
    EXPECT_EQ(runningWorkersOfThisProgram(GetCurrentProcessId()), 1u);

    // A save without a block marker: the worker answers without the codec.
    const std::vector<uint8_t> save(0x300, 0x11), scenario(0x300, 0x22);
    ASSERT_EQ(sync::SendFrame(
                  *worker,
                  sync::EncodeRequest({"C:\\saves\\存档.n14", "C:\\game\\s.n14", save, scenario}),
                  Clock::now() + 30s),
              sync::FrameStatus::Done);
    std::vector<uint8_t> payload;
    ASSERT_EQ(sync::ReceiveFrame(*worker, payload, Clock::now() + 30s), sync::FrameStatus::Done);
    const std::optional<sync::ComputedSave> reply = sync::DecodeReply(payload);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->result.status, sync::SaveStatus::Skipped);
    EXPECT_EQ(texts::Chinese(reply->result.reason), "没有找到压缩标志：C:\\saves\\存档.n14");

    // Nothing more is asked, so nothing comes: the read ends at its deadline.
    std::array<uint8_t, 8> header{};
    const auto start = Clock::now();
    EXPECT_EQ(worker->readExact(header, start + 400ms), IoStatus::TimedOut);
    const auto waited = Clock::now() - start;
    EXPECT_GE(waited, 350ms);
    EXPECT_LT(waited, 10s);

    worker->kill();
    EXPECT_EQ(worker->readExact(header, Clock::now() + 10s), IoStatus::Closed);
    // The process is gone once its owner is.
    worker.reset();
    EXPECT_EQ(runningWorkersOfThisProgram(GetCurrentProcessId()), 0u);
}

// A reply whose frame claims far more bytes than its request can produce is
// refused as garbled: that save fails at once and the run's other saves are
// answered (by a new worker for the next one).
TEST(WorkerProcess, AReplyLongerThanTheRequestCanProduceCostsOneSave) {
    const ScopedVariable longReply(tw::testing::kLongReplyVariable, L"1");
    sync::WorkerPool pool({besideThisTest("lwcodec.dll"), 2, 20s});
    // Saves without a block marker: each worker answers without the codec.
    const std::vector<uint8_t> save(0x300, 0x11), scenario(0x300, 0x22);
    const std::vector<std::string> paths = {"C:\\saves\\a.n14", "C:\\saves\\b, long reply.n14",
                                            "C:\\saves\\c.n14", "C:\\saves\\d.n14"};
    for (const std::string& path : paths)
        pool.submit(sync::SaveJob{path, "C:\\game\\s.n14", save, scenario});
    for (const std::string& path : paths) {
        const sync::ComputedSave computed = pool.takeNext();
        EXPECT_EQ(computed.result.path, path);
        if (path.find("long reply") == std::string::npos) {
            EXPECT_EQ(computed.result.status, sync::SaveStatus::Skipped) << path;
            EXPECT_EQ(texts::Chinese(computed.result.reason), "没有找到压缩标志：" + path);
        } else {
            EXPECT_EQ(computed.result.status, sync::SaveStatus::Failed);
            EXPECT_EQ(texts::Chinese(computed.result.reason),
                      "处理存档文件 " + path + " 时压缩库进程的应答无法识别，已被终止");
        }
    }
}

// Asks `worker` about a save without a block marker, which it answers
// without the codec.
void expectAnswer(ChildProcess& worker) {
    const std::vector<uint8_t> save(0x300, 0x11), scenario(0x300, 0x22);
    ASSERT_EQ(
        sync::SendFrame(
            worker, sync::EncodeRequest({"C:\\saves\\a.n14", "C:\\game\\s.n14", save, scenario}),
            Clock::now() + 30s),
        sync::FrameStatus::Done);
    std::vector<uint8_t> payload;
    ASSERT_EQ(sync::ReceiveFrame(worker, payload, Clock::now() + 30s), sync::FrameStatus::Done);
    const std::optional<sync::ComputedSave> reply = sync::DecodeReply(payload);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->result.status, sync::SaveStatus::Skipped);
}

// Started from a launcher that keeps its programs in a job of its own, this
// process and every process it starts sit in that job. Where a process can
// belong to one job only (Windows 7), a new worker cannot join the workers'
// own job as well: it is started again outside the launcher's job where the
// launcher allows that, and otherwise runs inside it, ended by its owner.
// A worker started before this process joined the launcher's job keeps the
// workers' job from simply nesting in it, as on Windows 7.
void startsInsideALaunchersJob(DWORD launcherLimits) {
    const auto start = [] {
        return sync::StartCodecWorker(thisProgram(), besideThisTest("lwcodec.dll"),
                                      Clock::now() + 30s);
    };
    std::unique_ptr<ChildProcess> before = start();
    expectAnswer(*before);

    ScopedHandle launcher(CreateJobObjectW(nullptr, nullptr));
    ASSERT_TRUE(launcher.valid());
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = launcherLimits;
    ASSERT_TRUE(SetInformationJobObject(launcher.get(), JobObjectExtendedLimitInformation, &limits,
                                        sizeof limits));
    ASSERT_TRUE(AssignProcessToJobObject(launcher.get(), GetCurrentProcess()));

    std::unique_ptr<ChildProcess> inside;
    try {
        inside = start();
    } catch (const FileError& e) {
        FAIL() << "a worker started inside the launcher's job was refused: " << e.what();
    }
    expectAnswer(*inside);
    EXPECT_EQ(runningWorkersOfThisProgram(GetCurrentProcessId()), 2u);
    // Whatever job it sits in, its owner ends it.
    inside.reset();
    before.reset();
    EXPECT_EQ(runningWorkersOfThisProgram(GetCurrentProcessId()), 0u);
}

TEST(WorkerProcess, StartsInsideALaunchersJobThatAllowsBreakingAway) {
    startsInsideALaunchersJob(JOB_OBJECT_LIMIT_BREAKAWAY_OK);
}

TEST(WorkerProcess, StartsInsideALaunchersJobThatAllowsNoBreakingAway) {
    startsInsideALaunchersJob(0);
}

// The frame a parent sends first: the library's path.
std::vector<uint8_t> codecPathFrame(const std::string& codecPath) {
    struct Collect final : Channel {
        std::vector<uint8_t> bytes;
        IoStatus writeAll(std::span<const uint8_t> b, Deadline) override {
            bytes.insert(bytes.end(), b.begin(), b.end());
            return IoStatus::Done;
        }
        IoStatus readExact(std::span<uint8_t>, Deadline) override { return IoStatus::Closed; }
    } collect;
    EXPECT_EQ(sync::SendFrame(collect, sync::CodecPathMessage(codecPath), std::nullopt),
              sync::FrameStatus::Done);
    return collect.bytes;
}

// Tarnwell.exe and tarnwell-cli.exe serve only a parent of their own program.
// Started as workers by hand, with standard input a file, an anonymous pipe
// (what `type f | Tarnwell.exe --codec-worker` gives under cmd) or a named
// pipe made by this test (another program), each holding the frame that names
// a library, each exits with 2 and loads nothing. The probe codec notes every
// process that loads it in loads.txt beside itself.
TEST(WorkerProcess, AProgramStartedByHandAsAWorkerLoadsNothing) {
    testing::ScratchFolder scratch;
    const std::string folder = scratch / "programs";
    ASSERT_TRUE(CreateDirectoryW(widen(folder).c_str(), nullptr));
    std::vector<std::string> programs = {"tarnwell-cli.exe"};
    if (pathExists(besideThisTest("Tarnwell.exe"))) programs.push_back("Tarnwell.exe");
    for (const std::string& file :
         {std::string("tarnwell-cli.exe"), std::string("Tarnwell.exe"),
          std::string("probe_codec.dll"), std::string("twsysprobe.dll")}) {
        if (!pathExists(besideThisTest(file))) continue;
        ASSERT_TRUE(CopyFileW(widen(besideThisTest(file)).c_str(),
                              widen(withSeparator(folder) + file).c_str(), FALSE))
            << file;
    }
    const std::string codec = withSeparator(folder) + "probe_codec.dll";
    const std::string loads = withSeparator(folder) + "loads.txt";
    const std::vector<uint8_t> frame = codecPathFrame(codec);
    const std::string frameFile = scratch / "frame.bin";
    {
        ScopedHandle out(CreateFileW(widen(frameFile).c_str(), GENERIC_WRITE, 0, nullptr,
                                     CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
        DWORD written = 0;
        ASSERT_TRUE(WriteFile(out.get(), frame.data(), static_cast<DWORD>(frame.size()), &written,
                              nullptr));
    }
    SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};

    for (const std::string& name : programs) {
        const std::string program = withSeparator(folder) + name;
        // A file holding the frame.
        {
            ScopedHandle file(CreateFileW(widen(frameFile).c_str(), GENERIC_READ, FILE_SHARE_READ,
                                          &inheritable, OPEN_EXISTING, 0, nullptr));
            ASSERT_TRUE(file.valid());
            const ProgramRun run = runProgram(program, {"--codec-worker"}, scratch, {}, file.get());
            EXPECT_EQ(run.exitCode, 2u) << name << ", a file";
            if (name == "tarnwell-cli.exe") {
                EXPECT_NE(run.err.find("nothing was loaded"), std::string::npos) << run.err;
            }
        }
        // An anonymous pipe holding the frame, its writing end closed.
        {
            HANDLE reading = nullptr, writing = nullptr;
            ASSERT_TRUE(CreatePipe(&reading, &writing, &inheritable, 0));
            ScopedHandle readEnd(reading);
            DWORD written = 0;
            ASSERT_TRUE(WriteFile(writing, frame.data(), static_cast<DWORD>(frame.size()), &written,
                                  nullptr));
            CloseHandle(writing);
            const ProgramRun run =
                runProgram(program, {"--codec-worker"}, scratch, {}, readEnd.get());
            EXPECT_EQ(run.exitCode, 2u) << name << ", an anonymous pipe";
            if (name == "tarnwell-cli.exe") {
                EXPECT_NE(run.err.find("nothing was loaded"), std::string::npos) << run.err;
            }
        }
        // A named pipe made as the programs make theirs, by this program.
        {
            std::unique_ptr<ChildProcess> worker = startChildProcess(program, {"--codec-worker"});
            ScopedHandle process(OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE,
                                             static_cast<DWORD>(worker->id())));
            ASSERT_TRUE(process.valid());
            (void)sync::SendFrame(*worker, sync::CodecPathMessage(codec), Clock::now() + 30s);
            EXPECT_EQ(WaitForSingleObject(process.get(), 60'000), WAIT_OBJECT_0) << name;
            DWORD code = 0;
            GetExitCodeProcess(process.get(), &code);
            EXPECT_EQ(code, 2u) << name << ", another program's named pipe";
        }
        EXPECT_FALSE(pathExists(loads)) << name << " loaded the library named in the frame";
    }
}

}  // namespace
}  // namespace tw::platform
