// The worker mode of both programs: the same executable, started again by the
// main process with a hidden first argument, loads the codec library by the
// full path it is given and answers the main process's requests until its
// standard input closes. It runs no part of the start-up: it writes no file
// and creates no window.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/process.h"

namespace tw::sync {

// The hidden first argument; the library's full path follows it.
inline constexpr const char* kCodecWorkerArgument = "--codec-worker";

// The arguments that start a worker for the library at `codecPath`.
std::vector<std::string> CodecWorkerArguments(const std::string& codecPath);

// Answers requests on `channel` until it closes: each is a save's codec work
// (ComputeSave with the worker's own scenario cache), each reply its outcome.
// A library that cannot be bound fails every save with the reason. Returns
// the process's exit code.
int ServeCodecRequests(platform::Channel& channel, const std::string& codecPath);

// Called first thing by each program's entry point: when the program was
// started as a codec worker, serves its parent and returns the exit code;
// otherwise returns nothing and the program starts as usual.
std::optional<int> RunCodecWorkerIfAsked();

}  // namespace tw::sync
