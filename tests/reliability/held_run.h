// A run of tarnwell-cli in the background that the fault library holds at
// one chosen call until the test lets it go.
#pragma once

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "cli_process.h"
#include "preload.h"

namespace tw::reliability {

// Held just before call `n` of kind `kind` (as the fault library counts
// them) until let go.
class HeldRun {
  public:
    HeldRun(const std::vector<std::string>& args, const fs::path& scratch, const std::string& kind,
            unsigned n)
        : held_(scratch / "held"), release_(scratch / "release") {
        fs::create_directories(scratch);
        runner_ = std::thread([=, this] {
            result_ = runCli(args, scratch,
                             {{"LD_PRELOAD", faultPreload()},
                              {"TW_FAULT_CALL", kind},
                              {"TW_FAULT_N", std::to_string(n)},
                              {"TW_FAULT_ACTION", "hold"},
                              {"TW_FAULT_HELD", held_.string()},
                              {"TW_FAULT_RELEASE", release_.string()}});
        });
    }
    ~HeldRun() {
        release();
        if (runner_.joinable()) runner_.join();
    }
    HeldRun(const HeldRun&) = delete;
    HeldRun& operator=(const HeldRun&) = delete;
    // True once the run waits at its hold.
    bool waitHeld() const {
        for (int i = 0; i < 3000 && !fs::exists(held_); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return fs::exists(held_);
    }
    void release() { writeFile(release_, Bytes{}); }
    ProcessResult finish() {
        release();
        runner_.join();
        return result_;
    }

  private:
    fs::path held_, release_;
    std::thread runner_;
    ProcessResult result_;
};

}  // namespace tw::reliability
