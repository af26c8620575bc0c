// The run's progress on the window's taskbar button (Windows 7 and later;
// where the taskbar offers no progress, nothing is shown).
#pragma once

#include <windows.h>

#include <cstddef>

struct ITaskbarList3;

namespace tw::app {

class TaskbarProgress {
  public:
    TaskbarProgress() = default;
    ~TaskbarProgress();
    TaskbarProgress(const TaskbarProgress&) = delete;
    TaskbarProgress& operator=(const TaskbarProgress&) = delete;

    void show(HWND window, std::size_t done, std::size_t total);
    void clear(HWND window);

  private:
    bool ready();

    ITaskbarList3* list_ = nullptr;
    bool tried_ = false;
};

}  // namespace tw::app
