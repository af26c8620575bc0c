#include "workers/codec_worker.h"

#include <cstdio>
#include <memory>

#include "sync/codec_library.h"
#include "sync/save_job.h"
#include "sync/scenario_cache.h"
#include "workers/worker_protocol.h"

namespace tw::sync {

namespace {

// Exit codes of a worker; the main process reads only its replies.
constexpr int kWorkerDone = 0;           // the main process closed the channel
constexpr int kWorkerChannelBroken = 3;  // a request could not be read or a reply sent

// Why every save fails when the library cannot be bound here, although the
// main process's start-up bound it.
texts::Message bindingProblem(const CodecBinding& binding, const std::string& codecPath) {
    using texts::Message;
    using texts::MessageId;
    if (binding.status == CodecBinding::Status::ExportMissing)
        return Message(MessageId::WorkerExportMissing, {codecPath, binding.detailText});
    return Message(MessageId::WorkerCannotLoad, {codecPath, binding.detailText});
}

}  // namespace

std::vector<std::string> CodecWorkerArguments(const std::string& codecPath) {
    return {kCodecWorkerArgument, codecPath};
}

int ServeCodecRequests(platform::Channel& channel, const std::string& codecPath) {
    const CodecBinding binding = BindCodecLibrary(codecPath);
    ScenarioCache scenarios;
    std::vector<uint8_t> payload;
    for (;;) {
        const FrameStatus received = ReceiveFrame(channel, payload, std::nullopt);
        if (received == FrameStatus::Closed) return kWorkerDone;
        if (received != FrameStatus::Done) return kWorkerChannelBroken;
        std::optional<SaveJob> job = DecodeRequest(payload);
        if (!job) return kWorkerChannelBroken;

        // The scenario goes to the cache (copied only when its bytes are new)
        // and the save to a buffer of its own, so that the request's buffer,
        // which holds both, is freed before the codec allocates.
        const std::vector<uint8_t> save(job->save.begin(), job->save.end());
        job->save = save;
        job->scenario = scenarios.find(job->scenarioPath, job->scenario).image();
        std::vector<uint8_t>().swap(payload);

        ComputedSave computed;
        if (binding.bound()) {
            computed = ComputeSave(*job, binding.codec, scenarios);
        } else {
            computed.result.path = job->savePath;
            computed.result.scenarioPath = job->scenarioPath;
            computed.result.status = SaveStatus::Failed;
            computed.result.setReason(bindingProblem(binding, codecPath));
        }
        if (SendFrame(channel, EncodeReply(computed), std::nullopt) != FrameStatus::Done)
            return kWorkerChannelBroken;
    }
}

std::optional<int> RunCodecWorkerIfAsked() {
    const std::vector<std::string> arguments = platform::commandLineArguments();
    if (arguments.empty() || arguments[0] != kCodecWorkerArgument) return std::nullopt;
    if (arguments.size() != 2) {
        (void)std::fprintf(stderr, "%s takes exactly one library path\n", kCodecWorkerArgument);
        return 2;
    }
    const std::unique_ptr<platform::Channel> parent = platform::parentChannel();
    return ServeCodecRequests(*parent, arguments[1]);
}

}  // namespace tw::sync
