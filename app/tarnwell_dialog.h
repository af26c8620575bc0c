// The main window: the save folder with its picker, the one-click
// synchronisation, the information text and three links. Its initialisation
// runs the start-up: game folder check, embedded configuration, codec.
#pragma once

#include <array>
#include <atomic>
#include <exception>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <thread>

#include "app/taskbar_progress.h"
#include "backup/restore.h"
#include "platform/win32/ui/dialog.h"
#include "run/run_safeguards.h"
#include "run/synchronisation_run.h"
#include "sync/synchronise_save.h"

class CMyTarnwellDlg : public tw::platform::ui::Dialog {
  public:
    CMyTarnwellDlg();
    ~CMyTarnwellDlg() override;

  protected:
    BOOL OnInitDialog() override;
    BOOL PreTranslateMessage(MSG& msg) override;
    std::span<const tw::platform::ui::MessageMapEntry> GetMessageMap() const override;

    void OnSysCommand(UINT id, LPARAM param);
    void OnPaint();
    HCURSOR OnQueryDragIcon();
    void OnBrowseFolder();
    void OnSyncAll();
    // Closing the window during a run asks first, then stops the run once
    // the saves in flight are committed and closes when it has ended.
    void OnCancel() override;
    // From the run's thread: a question, a message or progress.
    void OnRunEvent(UINT, LPARAM event);
    // The run's thread has ended.
    void OnRunDone();
    // System menu: the backup manager; a set chosen there is restored on the
    // run thread.
    void OnBackupManager();
    // System menu: the same run as the sync button as a dry run, then the
    // check's report.
    void OnCheckSaves();

  private:
    // Runs the start-up. False when it failed and the window stays without a
    // usable codec (the failure has been shown).
    bool runStartup();
    void addSystemMenuItems();
    void enableButtons(bool enable);
    // True when nothing runs; otherwise says so.
    bool idle();

    // What the window's background thread is doing.
    enum class Work { None, Sync, Check, Restore };
    // Runs `work` on the background thread; kRunDoneMessage follows when it
    // has ended. The buttons stay disabled meanwhile.
    void startWork(Work kind, std::function<void()> work);
    // A synchronisation run, or a check (a dry run that asks nothing and
    // shows its report in a dialog), over the save folder field's folder;
    // with `onlySaves`, over the saves of those file names only.
    void startRun(Work kind, std::optional<std::set<std::string>> onlySaves = std::nullopt);
    // The steps of OnRunDone for each kind of work.
    void finishSync();
    void finishCheck();
    void finishRestore();
    void showCheckReport();
    void showRestoreReport();
    void showProgress(std::size_t done, std::size_t total, const std::wstring& text);

    static const std::array<tw::platform::ui::MessageMapEntry, 7> kMessageMap;

    HICON m_hIcon;
    bool ready_ = false;               // start-up bound the codec
    tw::sync::SyncSettings settings_;  // codec and game folder from the start-up
    // The game of that folder, which settings_ names.
    std::optional<tw::sync::GameWatch> gameWatch_;
    std::string codecPath_;            // the codec library the workers load
    std::wstring saveDirectory_;       // the save folder field as a run read it

    // The background thread. It writes runReport_ / restoreResult_ /
    // runError_ and then posts kRunDoneMessage; the window's thread reads them
    // only after joining it.
    std::thread runThread_;
    tw::sync::RunReport runReport_;
    struct RestoreResult {
        tw::backup::RestoreReport report;
        std::string failure;  // why the set could not be restored at all
    } restoreResult_;
    std::exception_ptr runError_;
    Work running_ = Work::None;         // window's thread only
    bool closeAfterRun_ = false;        // window's thread only
    std::atomic<bool> stopRun_{false};  // set by the window, read by the run
    tw::app::TaskbarProgress taskbar_;
};
