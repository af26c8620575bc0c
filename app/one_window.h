// One window per game folder: a second Tarnwell.exe started from the folder
// of a running one brings that one's window to the front and ends, so that a
// player never works in two windows lying exactly on top of each other.
//
// The folder is known by its identity on its volume (volume serial number
// and file index), not by how its path is spelt: another case, a short 8.3
// name, a mapped drive or a link to it is the same folder. A named mutex of
// that identity tells whether a Tarnwell of the folder runs; a named shared
// block beside it holds that Tarnwell's process id, whose window is brought
// to the front. Neither name can keep Tarnwell from starting: when whatever
// holds the name shows no window, this one opens as usual.
#pragma once

#include <windows.h>

namespace tw::app {

class OneWindow {
  public:
    OneWindow() = default;
    OneWindow(const OneWindow&) = delete;
    OneWindow& operator=(const OneWindow&) = delete;
    ~OneWindow();

    // True when this process is to open its window. False when the window of
    // another Tarnwell of the same folder was brought to the front instead.
    bool claim();

  private:
    HANDLE mutex_ = nullptr;
    HANDLE shared_ = nullptr;
};

}  // namespace tw::app
