// A codec worker as the Windows platform layer starts it (tarnwell-cli.exe in
// its worker mode, over the named pipe): it answers a request, a read waits
// until its deadline and no longer, and a killed worker reads as closed.
#include <gtest/gtest.h>
#include <windows.h>

#include "platform/process.h"
#include "program_run.h"
#include "sync/codec_worker.h"
#include "sync/worker_protocol.h"

namespace tw::platform {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

TEST(WorkerProcess, AnswersWaitsUntilItsDeadlineAndReadsClosedOnceKilled) {
    std::unique_ptr<ChildProcess> worker =
        startChildProcess(besideThisTest("tarnwell-cli.exe"),
                          sync::CodecWorkerArguments(besideThisTest("lwcodec.dll")));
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
    EXPECT_EQ(reply->result.message, "没有找到压缩标志：C:\\saves\\存档.n14");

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

}  // namespace
}  // namespace tw::platform
