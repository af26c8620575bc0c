// The main window's background work: a synchronisation run, a check or the
// restore of a backup set, each on a thread of its own so that the window
// keeps answering. The run's questions and progress reach the window as
// kRunEventMessage (RunThreadUserInterface); kRunDoneMessage is posted when
// the thread has ended, and the window then takes the report with finish().
// One piece of work at a time; start and finish on the window's thread.
#pragma once

#include <windows.h>

#include <atomic>
#include <exception>
#include <functional>
#include <set>
#include <string>
#include <thread>

#include "backup/restore.h"
#include "run/synchronisation_run.h"
#include "sync/synchronise_save.h"

namespace tw::app {

class BackgroundWork {
  public:
    enum class Kind { None, Sync, Check, Restore };

    // What a piece of work left behind, for the window to show.
    struct Report {
        Kind kind = Kind::None;
        sync::RunReport run;            // Sync, Check
        backup::RestoreReport restore;  // Restore
        std::string restoreFailure;     // Restore: why the set could not be restored at all
        std::exception_ptr error;       // what the work threw, if it threw
    };

    BackgroundWork() = default;
    BackgroundWork(const BackgroundWork&) = delete;
    BackgroundWork& operator=(const BackgroundWork&) = delete;
    // The window only closes once the work has ended, so the thread is
    // joined; this guards against ending with it still attached.
    ~BackgroundWork();

    // What runs now; None when nothing does.
    Kind running() const { return running_; }
    bool idle() const { return running_ == Kind::None; }

    // A synchronisation run (Sync), or a check (Check: a dry run that makes
    // no backup set and asks nothing), over `folder` with `settings`. The
    // codec runs in worker processes that load `codecPath`, one per core.
    void startRun(HWND window, Kind kind, std::string folder, sync::SyncSettings settings,
                  std::string codecPath);
    // Restores the chosen saves of the set at `setPath` into `folder` (none
    // chosen: the whole set), under the same safeguards as a run. `force`
    // also overwrites saves played since the run; their newer play is kept
    // in a set of the restore's own first, as everything a restore
    // overwrites is.
    void startRestore(HWND window, std::string folder, std::string setPath,
                      backup::ChosenSaves chosen, const sync::GameWatch* game, bool force = false);

    // Asks a run or a check to stop once the saves in flight are committed.
    void requestStop() { stop_ = true; }

    // On kRunDoneMessage: joins the thread and hands back its report; the
    // work is then None again.
    Report finish();

  private:
    void start(HWND window, Kind kind, std::function<void()> work);

    // The thread writes report_ and then posts kRunDoneMessage; the window's
    // thread reads it only after joining the thread.
    std::thread thread_;
    Report report_;
    Kind running_ = Kind::None;      // window's thread only
    std::atomic<bool> stop_{false};  // set by the window, read by the run
};

}  // namespace tw::app
