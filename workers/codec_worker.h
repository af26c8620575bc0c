// The worker mode of both programs: the same executable, started again by the
// main process with a hidden argument, learns the codec library's full path
// from the main process over their private channel (never from its command
// line, which anyone can write in a shortcut), loads it and answers the main
// process's requests until its standard input closes. It runs no part of the
// start-up: it writes no file and creates no window.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/process.h"
#include "workers/worker_protocol.h"

namespace tw::sync {

// The hidden argument, the worker's only one.
inline constexpr const char* kCodecWorkerArgument = "--codec-worker";

// The longest library path a worker accepts as its first message.
inline constexpr uint64_t kLargestCodecPathMessage = 1u << 16;

// The arguments that start a worker.
std::vector<std::string> CodecWorkerArguments();

// The worker's first message: the library's full path, UTF-8.
OutgoingMessage CodecPathMessage(const std::string& codecPath);

// Starts `program` as a codec worker and sends it the library's path, within
// `deadline`. Throws platform::FileError (operation "start") when the
// worker cannot be started or told.
std::unique_ptr<platform::ChildProcess> StartCodecWorker(const std::string& program,
                                                         const std::string& codecPath,
                                                         platform::Deadline deadline);

// In a worker: the library's path, the first message on `channel`; nothing
// when the channel closes first or the message is no absolute path.
std::optional<std::string> ReceiveCodecPath(platform::Channel& channel);

// Answers requests on `channel` until it closes: each is a save's codec work
// (ComputeSave with the worker's own scenario cache), each reply its outcome.
// A library that cannot be bound fails every save with the reason. Returns
// the process's exit code.
int ServeCodecRequests(platform::Channel& channel, const std::string& codecPath);

// Called first thing by each program's entry point: when the program was
// started as a codec worker, serves its parent and returns the exit code;
// otherwise returns nothing and the program starts as usual. A worker given
// any further argument, or whose channel is not one its parent, a process of
// this same program, made for it (started by hand, from a console, a script
// or another program: platform::parentChannel), reads nothing, loads nothing
// and exits with 2, saying why on its standard error.
std::optional<int> RunCodecWorkerIfAsked();

}  // namespace tw::sync
