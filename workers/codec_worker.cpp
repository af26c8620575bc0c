#include "workers/codec_worker.h"

#include <algorithm>
#include <cstdio>
#include <memory>

#include "bytes/byte_reader.h"
#include "platform/platform.h"
#include "sync/codec_library.h"
#include "sync/save_job.h"
#include "sync/scenario_cache.h"
#include "workers/worker_protocol.h"

namespace tw::sync {

namespace {

// Exit codes of a worker; the main process reads only its replies.
constexpr int kWorkerDone = 0;           // the main process closed the channel
constexpr int kWorkerStartedByHand = 2;  // not started by the main process: nothing loaded
constexpr int kWorkerChannelBroken = 3;  // a request could not be read or a reply sent

// Why every save fails when the library cannot be bound here, although the
// main process's start-up bound it.
texts::Message bindingProblem(const CodecBinding& binding, const std::string& codecPath) {
    using texts::Message;
    using texts::MessageId;
    if (binding.status == CodecBinding::Status::ExportMissing)
        return Message(MessageId::WorkerExportMissing, {codecPath, binding.detail});
    return Message(MessageId::WorkerCannotLoad, {codecPath, binding.detail});
}

}  // namespace

std::vector<std::string> CodecWorkerArguments() { return {kCodecWorkerArgument}; }

OutgoingMessage CodecPathMessage(const std::string& codecPath) {
    OutgoingMessage message;
    message.putText(codecPath);
    return message;
}

std::unique_ptr<platform::ChildProcess> StartCodecWorker(const std::string& program,
                                                         const std::string& codecPath,
                                                         platform::Deadline deadline) {
    std::unique_ptr<platform::ChildProcess> worker =
        platform::startChildProcess(program, CodecWorkerArguments());
    const FrameStatus told = SendFrame(*worker, CodecPathMessage(codecPath), deadline);
    if (told != FrameStatus::Done) {
        throw platform::FileError(
            platform::FileOperation::Start, program,
            platform::systemCode(told == FrameStatus::TimedOut
                                     ? platform::SystemCondition::TimedOut
                                     : platform::SystemCondition::ChannelClosed));
    }
    return worker;
}

std::optional<std::string> ReceiveCodecPath(platform::Channel& channel) {
    std::vector<uint8_t> payload;
    if (ReceiveFrame(channel, payload, std::nullopt, kLargestCodecPathMessage) != FrameStatus::Done)
        return std::nullopt;
    // A 32-bit length, then exactly that many bytes.
    if (payload.size() < 4) return std::nullopt;
    const uint32_t length = loadLe32(payload, 0);
    if (length != payload.size() - 4) return std::nullopt;
    std::string path(payload.begin() + 4, payload.end());
    if (path.find('\0') != std::string::npos || !platform::isAbsolutePath(path))
        return std::nullopt;
    return path;
}

int ServeCodecRequests(platform::Channel& channel, const std::string& codecPath) {
    const CodecBinding binding = BindCodecLibrary(codecPath);
    ScenarioCache scenarios;
    std::vector<uint8_t> payload;
    for (;;) {
        FrameStatus received = FrameStatus::Malformed;
        try {
            received = ReceiveFrame(channel, payload, std::nullopt);
        } catch (const std::bad_alloc&) {
            // The rest of the frame cannot be skipped: the channel is given
            // up, and the parent fails this save alone.
            return kWorkerChannelBroken;
        }
        if (received == FrameStatus::Closed) return kWorkerDone;
        if (received != FrameStatus::Done) return kWorkerChannelBroken;
        std::optional<SaveJob> job = DecodeRequest(payload);
        if (!job) return kWorkerChannelBroken;

        ComputedSave computed;
        try {
            // The scenario goes to the cache (copied only when its bytes are
            // new) and the save to a buffer of its own, so that the request's
            // buffer, which holds both, is freed before the codec allocates.
            std::vector<uint8_t> save;
            platform::resizeFaultedIn(save, job->save.size());
            std::copy(job->save.begin(), job->save.end(), save.begin());
            job->save = save;
            job->scenario = scenarios.find(job->scenarioPath, job->scenario).image();
            std::vector<uint8_t>().swap(payload);

            if (binding.bound()) {
                computed = ComputeSave(*job, binding.codec, scenarios);
            } else {
                computed.result.path = job->savePath;
                computed.result.scenarioPath = job->scenarioPath;
                computed.result.status = SaveStatus::Failed;
                computed.result.reason = bindingProblem(binding, codecPath);
            }
        } catch (const std::bad_alloc&) {
            // This save fails; the worker goes on with the next one, its
            // memory given back (the cache too, which may hold the most).
            std::vector<uint8_t>().swap(payload);
            scenarios = ScenarioCache();
            computed = ComputedSave{};
            computed.result.path = job->savePath;
            computed.result.scenarioPath = job->scenarioPath;
            computed.result.status = SaveStatus::Failed;
            computed.result.reason =
                texts::Message(texts::MessageId::WorkerOutOfMemory, {job->savePath});
        }
        if (SendFrame(channel, EncodeReply(computed), std::nullopt) != FrameStatus::Done)
            return kWorkerChannelBroken;
    }
}

std::optional<int> RunCodecWorkerIfAsked() {
    const std::vector<std::string> arguments = platform::commandLineArguments();
    if (arguments.empty() || arguments[0] != kCodecWorkerArgument) return std::nullopt;
    // The library's path never comes from the command line: a shortcut or a
    // script that names one here loads nothing.
    if (arguments.size() != 1) {
        (void)std::fprintf(stderr, "%s takes no arguments; nothing was loaded\n",
                           kCodecWorkerArgument);
        return kWorkerStartedByHand;
    }
    // Only this program's own main process, at the other end of the
    // channel it made, is served: not a script's pipe, file or socket.
    const platform::ParentChannel parent = platform::parentChannel();
    if (!parent.channel) {
        (void)std::fprintf(stderr, "%s is started by Tarnwell only (%s); nothing was loaded\n",
                           kCodecWorkerArgument, parent.refusal.c_str());
        return kWorkerStartedByHand;
    }
    // Every save allocates and frees buffers of the same sizes again.
    platform::keepFreedMemory();
    const std::optional<std::string> codecPath = ReceiveCodecPath(*parent.channel);
    if (!codecPath) return kWorkerChannelBroken;
    return ServeCodecRequests(*parent.channel, *codecPath);
}

}  // namespace tw::sync
