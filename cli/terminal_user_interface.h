// The player's side of a run on a terminal: the backup question on stdin and
// stderr, one line per save, a progress line while the run goes on, Ctrl+C as
// the stop request, and the closing message.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "run/user_interface.h"

namespace tw::cli {

// One line on a terminal that shows how far a run is: saves done of all, the
// save being written, the time since the run began. Redrawn in place every
// second; other lines are printed above it, never into it. Does nothing when
// disabled (standard error is not a terminal).
class ProgressLine {
  public:
    explicit ProgressLine(bool enabled);
    ~ProgressLine();
    ProgressLine(const ProgressLine&) = delete;
    ProgressLine& operator=(const ProgressLine&) = delete;

    void update(std::size_t done, std::size_t total, const std::string& current);
    // Prints `text` (whole lines) on standard error, the progress line below it.
    void print(const std::string& text);
    // Removes the line for good.
    void finish();

  private:
    void drawLocked();
    void clearLocked();
    void tick();

    bool enabled_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::thread ticker_;
    bool stopping_ = false;
    bool shown_ = false;
    std::size_t width_ = 0;  // of the line on screen
    std::size_t done_ = 0, total_ = 0;
    std::string current_;
    std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};

class TerminalUserInterface : public sync::UserInterface {
  public:
    // `assumeYes` answers the backup question without asking; `progress`
    // shows the progress line and numbers the per-save lines (when stderr
    // is a terminal); `dryRun` words the lines as what would happen;
    // `quiet` leaves out every line but the closing message.
    TerminalUserInterface(bool assumeYes, bool progress, bool dryRun, bool quiet = false);

    void reportMissingMarker(const std::string& filePath) override;
    bool confirmRun() override;
    void saveStarting(const std::string& path, std::size_t index, std::size_t total) override;
    bool stopRequested() override;
    void saveFinished(const sync::SaveResult& result, std::size_t index,
                      std::size_t total) override;
    void announceEnd(const texts::Message& message, bool success) override;

    // Removes the progress line (a run that stopped without a closing message).
    void endProgress() { line_.finish(); }

  private:
    bool assumeYes_;
    bool progress_;
    bool dryRun_;
    bool quiet_;
    ProgressLine line_;
};

}  // namespace tw::cli
