// The player's side of a run on a terminal: the backup question on stdin and
// stderr, one line per save, the closing message.
#pragma once

#include <cstdio>

#include "sync/user_interface.h"

namespace tw::cli {

class TerminalUserInterface : public sync::UserInterface {
  public:
    // `assumeYes` answers the backup question without asking; `progress`
    // numbers the per-save lines (when stderr is a terminal); `dryRun` words
    // the lines as what would happen.
    TerminalUserInterface(bool assumeYes, bool progress, bool dryRun);

    void reportMissingMarker(const std::string& filePath) override;
    bool confirmRun() override;
    void saveFinished(const sync::SaveResult& result, std::size_t index,
                      std::size_t total) override;
    void announceEnd(const std::string& message, bool success) override;

  private:
    bool assumeYes_;
    bool progress_;
    bool dryRun_;
};

// True when the stream is attached to a terminal.
bool IsTerminal(std::FILE* stream);

}  // namespace tw::cli
