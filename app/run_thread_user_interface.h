// The run works on a thread of its own so that the window keeps answering.
// What the run asks of the player, and its progress, are carried to the
// window's thread with SendMessage: the window shows its message boxes there,
// in the run's order, and the run's thread waits for each answer.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstddef>
#include <string>

#include "run/user_interface.h"

namespace tw::app {

// Sent to the dialog by the run's thread; lParam points to a RunEvent.
inline constexpr UINT kRunEventMessage = WM_APP + 1;
// Posted to the dialog when the run's thread has finished.
inline constexpr UINT kRunDoneMessage = WM_APP + 2;

struct RunEvent {
    enum class Kind { MissingMarker, Confirm, Starting, Finished, End };
    Kind kind = Kind::End;
    const std::string* text = nullptr;  // a path or the closing message
    std::size_t index = 0;
    std::size_t total = 0;
    bool success = false;  // End: every save synchronised or up to date
    bool answer = false;   // Confirm: set on the window's thread
};

class RunThreadUserInterface final : public sync::UserInterface {
  public:
    // `stop` is owned by the dialog and set on its thread. A check asks
    // nothing and shows no message of its own: its report lists every save.
    RunThreadUserInterface(HWND dialog, const std::atomic<bool>& stop, bool check = false)
        : dialog_(dialog), stop_(stop), check_(check) {}

    void reportMissingMarker(const std::string& filePath) override;
    bool confirmRun() override;
    void saveStarting(const std::string& path, std::size_t index, std::size_t total) override;
    bool stopRequested() override { return stop_.load(); }
    void saveFinished(const sync::SaveResult& result, std::size_t index,
                      std::size_t total) override;
    void announceEnd(const texts::Message& message, bool success) override;

  private:
    void send(RunEvent& event) const;

    HWND dialog_;
    const std::atomic<bool>& stop_;
    bool check_;
};

}  // namespace tw::app
