// A codec worker as the Windows platform layer starts it (tarnwell-cli.exe in
// its worker mode, over the named pipe): it answers a request, a read waits
// until its deadline and no longer, and a killed worker reads as closed; it
// starts as well when this process sits in a launcher's job.
#include <gtest/gtest.h>
#include <windows.h>

#include "platform/process.h"
#include "program_run.h"
#include "workers/codec_worker.h"
#include "workers/worker_pool.h"
#include "workers/worker_protocol.h"

namespace tw::platform {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

TEST(WorkerProcess, AnswersWaitsUntilItsDeadlineAndReadsClosedOnceKilled) {
    std::unique_ptr<ChildProcess> worker = sync::StartCodecWorker(
        besideThisTest("tarnwell-cli.exe"), besideThisTest("lwcodec.dll"), Clock::now() + 30s);
    ASSERT_NE(worker->id(), 0);
    EXPECT_EQ(runningWorkersOf(GetCurrentProcessId()), 1u);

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
    EXPECT_EQ(runningWorkersOf(GetCurrentProcessId()), 0u);
}

// A reply whose frame claims far more bytes than its request can produce is
// refused as garbled: that save fails at once and the run's other saves are
// answered (by a new worker for the next one).
TEST(WorkerProcess, AReplyLongerThanTheRequestCanProduceCostsOneSave) {
    sync::WorkerPool pool(
        {besideThisTest("lwcodec.dll"), 2, 20s, besideThisTest("long_reply_worker.exe")});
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
        return sync::StartCodecWorker(besideThisTest("tarnwell-cli.exe"),
                                      besideThisTest("lwcodec.dll"), Clock::now() + 30s);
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
    EXPECT_EQ(runningWorkersOf(GetCurrentProcessId()), 2u);
    // Whatever job it sits in, its owner ends it.
    inside.reset();
    before.reset();
    EXPECT_EQ(runningWorkersOf(GetCurrentProcessId()), 0u);
}

TEST(WorkerProcess, StartsInsideALaunchersJobThatAllowsBreakingAway) {
    startsInsideALaunchersJob(JOB_OBJECT_LIMIT_BREAKAWAY_OK);
}

TEST(WorkerProcess, StartsInsideALaunchersJobThatAllowsNoBreakingAway) {
    startsInsideALaunchersJob(0);
}

}  // namespace
}  // namespace tw::platform
