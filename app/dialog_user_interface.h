// The synchronisation run's questions and messages, shown as the main
// dialog's message boxes.
#pragma once

#include <windows.h>

#include <string>

#include "run/user_interface.h"

namespace tw::app {

class DialogUserInterface : public sync::UserInterface {
  public:
    explicit DialogUserInterface(HWND dialog) : dialog_(dialog) {}

    // A box owned by the dialog, so that it stays in front of the window,
    // with the system's default caption, OK only, no icon.
    void reportMissingMarker(const std::string& filePath) override;
    // "备份询问", owned by the dialog, Yes/No, no icon.
    bool confirmRun() override;
    // The application message box.
    void announceEnd(const texts::Message& message, bool success) override;

  private:
    HWND dialog_;
};

}  // namespace tw::app
