// The worker mode of a test program. A codec worker serves only a process of
// its own program, so a test that starts workers starts its own executable:
// its main calls RunTestWorkerIfAsked first (test_worker_main.cpp is such a
// main), and the worker then runs the same checks and the same loop as the
// shipped programs' workers.
#pragma once

#include <optional>

namespace tw::testing {

// Set (to any value) in a test's environment, the workers it starts answer as
// the real one does, except for a request whose save path holds "long reply":
// that reply's frame claims a length of 1 GiB, far more than any save's codec
// work produces, and the reply's real bytes follow. The main process must
// refuse it as garbled instead of waiting for the rest.
inline constexpr const char* kLongReplyVariable = "TW_TEST_LONG_REPLY_WORKER";

// When this program was started as a codec worker: serves its parent (as
// tw::sync::RunCodecWorkerIfAsked, or with the long reply above) and returns
// the exit code. Otherwise returns nothing.
std::optional<int> RunTestWorkerIfAsked();

}  // namespace tw::testing
