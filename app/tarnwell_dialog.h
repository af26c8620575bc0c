// The main window: the save folder with its picker, the one-click
// synchronisation, the information text and three links. Its initialisation
// runs the start-up: game folder check, embedded configuration, codec.
#pragma once

#include <array>
#include <optional>
#include <set>
#include <string>

#include "app/background_work.h"
#include "app/taskbar_progress.h"
#include "platform/win32/ui/dialog.h"
#include "run/run_safeguards.h"
#include "run/synchronisation_run.h"
#include "sync/synchronise_save.h"

class CMyTarnwellDlg : public tw::platform::ui::Dialog {
  public:
    CMyTarnwellDlg();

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
    void addPathTip();
    // The path field, left, shows its path from the start again.
    void OnPathLeft();
    // The path field's tip asks for its text.
    LRESULT OnNotify(UINT, LPARAM header);
    void enableButtons(bool enable);
    // True when nothing runs; otherwise says so.
    bool idle();

    using Work = tw::app::BackgroundWork::Kind;
    // A synchronisation run, or a check (a dry run that asks nothing and
    // shows its report in a dialog), over the save folder field's folder;
    // with `onlySaves`, over the saves of those file names only. The buttons
    // stay disabled until it has ended.
    void startRun(Work kind, std::optional<std::set<std::string>> onlySaves = std::nullopt);
    // The steps of OnRunDone for each kind of work.
    void finishSync(const tw::sync::RunReport& report);
    void finishCheck(const tw::sync::RunReport& report);
    void finishRestore(const tw::app::BackgroundWork::Report& report);
    void showCheckReport(const tw::sync::RunReport& report);
    void showRestoreReport(const tw::app::BackgroundWork::Report& report);
    void showProgress(std::size_t done, std::size_t total, const std::wstring& text);
    // The progress line's text. A text wider than the line takes room from
    // the bar beside it, which keeps a width of its own.
    void setProgressText(const std::wstring& text);

    static const std::array<tw::platform::ui::MessageMapEntry, 9> kMessageMap;

    HICON m_hIcon;
    bool ready_ = false;               // start-up bound the codec
    std::wstring unavailable_;         // why the sync button is grey; empty when ready
    tw::sync::SyncSettings settings_;  // codec and game folder from the start-up
    // The game of that folder, which settings_ names.
    std::optional<tw::sync::GameWatch> gameWatch_;
    std::string codecPath_;       // the codec library the workers load
    std::wstring saveDirectory_;  // the save folder field as a run read it
    std::wstring pathTip_;        // the text the path field's tip shows now

    // The run, check or restore under way, on its own thread.
    tw::app::BackgroundWork work_;
    bool closeAfterRun_ = false;  // window's thread only
    // The file name of the save the run commits now, from its last
    // progress event.
    std::string currentSave_;
    tw::app::TaskbarProgress taskbar_;
    // The progress line and bar as the window lays them out, in client
    // coordinates.
    RECT progressTextRect_{};
    RECT progressBarRect_{};
};
