#include "app/background_work.h"

#include <utility>

#include "app/run_thread_user_interface.h"
#include "backup/manifest.h"
#include "platform/file_error.h"
#include "run/backup_safeguards.h"
#include "workers/worker_pool.h"

namespace tw::app {

namespace {

std::string cannotRestore(texts::Message reason) {
    return texts::Chinese(
        texts::Message(texts::MessageId::WindowCannotRestore, {std::move(reason)}));
}

}  // namespace

BackgroundWork::~BackgroundWork() {
    if (thread_.joinable()) {
        stop_ = true;
        thread_.detach();
    }
}

void BackgroundWork::startRun(HWND window, Kind kind, std::string folder,
                              sync::SyncSettings settings, std::string codecPath) {
    const bool check = kind == Kind::Check;
    if (check) {
        // Everything but writing: no save is changed and no backup set made.
        settings.dryRun = true;
        settings.makeBackups = false;
    }
    start(window, kind,
          [this, window, folder = std::move(folder), settings = std::move(settings),
           codecPath = std::move(codecPath), check] {
              RunThreadUserInterface ui(window, stop_, check);
              // The codec runs in worker processes (this program started
              // again, hidden), one per core; this process reads and writes
              // every file.
              sync::WorkerPool workers({.codecPath = codecPath,
                                        .workers = sync::JobsFor(std::nullopt),
                                        .timeout = sync::WorkerTimeout()});
              report_.run = sync::RunSynchronisation(folder, ui, settings, workers);
          });
}

void BackgroundWork::startRestore(HWND window, std::string folder, std::string setPath,
                                  backup::ChosenSaves chosen, const sync::GameWatch* game,
                                  bool force) {
    // The copies are read, checked and written on this thread, so the window
    // keeps answering however large the saves are.
    start(window, Kind::Restore,
          [this, folder = std::move(folder), setPath = std::move(setPath),
           chosen = std::move(chosen), game, force] {
              try {
                  // The same safeguards as a run: the folder's lock, the
                  // game, the write check.
                  sync::GuardedRestore restored = sync::RestoreWithSafeguards(
                      folder, setPath, {.force = force}, game, chosen.empty() ? nullptr : &chosen);
                  if (restored.outcome == sync::GuardedOutcome::Done) {
                      report_.restore = std::move(restored.report);
                  } else {
                      report_.restoreFailure = texts::Chinese(restored.refusal);
                  }
              } catch (const backup::ManifestError& error) {
                  report_.restoreFailure = cannotRestore(error.text());
              } catch (const platform::FileError& error) {
                  report_.restoreFailure = cannotRestore(platform::errorText(error));
              }
          });
}

void BackgroundWork::start(HWND window, Kind kind, std::function<void()> work) {
    stop_ = false;
    report_ = {};
    report_.kind = kind;
    running_ = kind;
    thread_ = std::thread([this, window, work = std::move(work)] {
        try {
            work();
        } catch (...) {
            report_.error = std::current_exception();
        }
        PostMessageW(window, kRunDoneMessage, 0, 0);
    });
}

BackgroundWork::Report BackgroundWork::finish() {
    if (thread_.joinable()) thread_.join();
    running_ = Kind::None;
    return std::exchange(report_, {});
}

}  // namespace tw::app
