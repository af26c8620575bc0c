// The main window's background work: a synchronisation run, a check or a
// restore on the run thread, the run's events and progress shown as they
// come, closing during one, and the reports once it has ended.
#include <windows.h>
// clang-format off: commctrl.h needs windows.h first.
#include <commctrl.h>
// clang-format on

#include <cstdlib>
#include <optional>
#include <set>
#include <string>
#include <utility>

#include "app/backup_manager_dialog.h"
#include "app/check_report_dialog.h"
#include "app/dialog_user_interface.h"
#include "app/run_thread_user_interface.h"
#include "app/tarnwell_dialog.h"
#include "backup/manifest.h"
#include "backup/restore.h"
#include "platform/win32/ui/application.h"
#include "platform/win32/wide.h"
#include "res/resource.h"
#include "run/backup_safeguards.h"
#include "run/synchronisation_run.h"
#include "workers/worker_pool.h"

using tw::platform::narrow;
using tw::platform::widen;

void CMyTarnwellDlg::OnSyncAll() {
    saveDirectory_ = itemText(IDC_SAVE_PATH);
    if (!ready_ || !settings_.codec.bound() || running_ != Work::None) return;
    startRun(Work::Sync);
}

void CMyTarnwellDlg::OnCheckSaves() {
    if (!idle()) return;
    if (!ready_ || !settings_.codec.bound()) {
        tw::platform::ui::Application::current()->messageBox(L"压缩库没有载入，无法检查存档。",
                                                             MB_ICONSTOP);
        return;
    }
    saveDirectory_ = itemText(IDC_SAVE_PATH);
    startRun(Work::Check);
}

void CMyTarnwellDlg::startRun(Work kind, std::optional<std::set<std::string>> onlySaves) {
    // No second run can start while this one is under way; the window keeps
    // answering, painting and showing progress meanwhile.
    stopRun_ = false;
    showProgress(0, 0, L"");
    tw::sync::SyncSettings settings = settings_;
    settings.onlySaves = std::move(onlySaves);
    const bool check = kind == Work::Check;
    if (check) {
        // Everything but writing: no save is changed and no backup set made.
        settings.dryRun = true;
        settings.makeBackups = false;
    }
    startWork(kind, [this, window = hwnd(), folder = narrow(saveDirectory_), settings, check] {
        tw::app::RunThreadUserInterface ui(window, stopRun_, check);
        // The codec runs in worker processes (this program started again,
        // hidden), one per core; this process reads and writes every file.
        tw::sync::WorkerPool workers({.codecPath = codecPath_,
                                      .workers = tw::sync::JobsFor(std::nullopt),
                                      .timeout = tw::sync::WorkerTimeout()});
        runReport_ = tw::sync::RunSynchronisation(folder, ui, settings, &workers);
    });
}

void CMyTarnwellDlg::startWork(Work kind, std::function<void()> work) {
    enableButtons(false);
    running_ = kind;
    runThread_ = std::thread([this, window = hwnd(), work = std::move(work)] {
        try {
            work();
        } catch (...) {
            runError_ = std::current_exception();
        }
        PostMessageW(window, tw::app::kRunDoneMessage, 0, 0);
    });
}

void CMyTarnwellDlg::OnRunEvent(UINT, LPARAM lParam) {
    using Kind = tw::app::RunEvent::Kind;
    tw::app::RunEvent& event = *reinterpret_cast<tw::app::RunEvent*>(lParam);
    tw::app::DialogUserInterface ui(hwnd());
    switch (event.kind) {
        case Kind::MissingMarker:
            ui.reportMissingMarker(*event.text);
            break;
        case Kind::Confirm:
            event.answer = ui.confirmRun();
            break;
        case Kind::Starting: {
            const std::string name = tw::platform::fileNameOf(*event.text);
            showProgress(event.index, event.total,
                         (running_ == Work::Check ? L"正在检查 " : L"正在同步 ") +
                             std::to_wstring(event.index + 1) + L"/" +
                             std::to_wstring(event.total) + L"：" + widen(name));
            break;
        }
        case Kind::Finished:
            showProgress(event.index + 1, event.total,
                         L"已处理 " + std::to_wstring(event.index + 1) + L"/" +
                             std::to_wstring(event.total));
            break;
        case Kind::End:
            ui.announceEnd(*event.text, event.success);
            break;
    }
}

void CMyTarnwellDlg::OnRunDone() {
    if (runThread_.joinable()) runThread_.join();
    const Work finished = std::exchange(running_, Work::None);
    taskbar_.clear(hwnd());
    enableButtons(true);
    if (runError_) {
        // The error is shown as any error that leaves a handler; a window
        // asked to close still closes once it has been seen.
        if (closeAfterRun_) EndDialog(IDCANCEL);
        std::rethrow_exception(std::exchange(runError_, nullptr));
    }
    switch (finished) {
        case Work::Restore:
            finishRestore();
            break;
        case Work::Check:
            finishCheck();
            break;
        case Work::Sync:
        case Work::None:
            finishSync();
            break;
    }
}

void CMyTarnwellDlg::finishRestore() {
    setItemText(IDC_PROGRESS_TEXT, L"");
    showRestoreReport();
    if (closeAfterRun_) EndDialog(IDCANCEL);
}

void CMyTarnwellDlg::finishCheck() {
    if (closeAfterRun_) {
        EndDialog(IDCANCEL);
        return;
    }
    showCheckReport();
}

void CMyTarnwellDlg::finishSync() {
    const tw::sync::RunReport& report = runReport_;
    if (report.outcome == tw::sync::RunOutcome::StoppedByFileError) {
        setItemText(IDC_PROGRESS_TEXT, L"同步已停止");
        // Shown as any error that leaves a handler; the window stays open.
        if (auto* app = tw::platform::ui::Application::current())
            app->messageBox(widen(report.errorMessage), MB_ICONSTOP);
    }
    if (closeAfterRun_) {
        EndDialog(IDCANCEL);
        return;
    }
    if (report.outcome == tw::sync::RunOutcome::Completed && report.success) std::exit(0);
}

void CMyTarnwellDlg::OnCancel() {
    if (running_ == Work::None) {
        Dialog::OnCancel();
        return;
    }
    if (closeAfterRun_) return;
    if (running_ == Work::Check) {
        // A check writes nothing: it stops after the saves in flight and
        // the window closes without asking.
        closeAfterRun_ = true;
        stopRun_ = true;
        return;
    }
    if (running_ == Work::Restore) {
        // A restore is short and puts each save back whole; the window
        // closes once it has reported.
        closeAfterRun_ = true;
        return;
    }
    const int answer = MessageBoxW(hwnd(),
                                   L"同步正在进行中。\n现在关闭的话，正在处理的存档最多再等几秒钟，"
                                   L"来不及处理完的和其余的存档都保持原样。\n"
                                   L"确定要停止同步并关闭吗？",
                                   L"Tarnwell", MB_YESNO | MB_ICONQUESTION);
    // The run may have ended while the question was open.
    if (answer != IDYES) return;
    if (running_ == Work::None) {
        Dialog::OnCancel();
        return;
    }
    closeAfterRun_ = true;
    stopRun_ = true;
    setItemText(IDC_PROGRESS_TEXT, L"正在停止……");
}

bool CMyTarnwellDlg::idle() {
    if (running_ == Work::None) return true;
    tw::platform::ui::Application::current()->messageBox(
        L"同步、检查或恢复正在进行中，请等它结束后再试。", MB_ICONINFORMATION);
    return false;
}

void CMyTarnwellDlg::OnBackupManager() {
    if (!idle()) return;
    const std::string folder = narrow(itemText(IDC_SAVE_PATH));
    tw::app::BackupManagerDialog manager(folder);
    if (manager.DoModal() != IDOK) return;

    // The copies are read, checked and written on the run's thread, so the
    // window keeps answering however large the saves are. No chosen saves:
    // the whole set.
    setItemText(IDC_PROGRESS_TEXT, L"正在恢复备份……");
    restoreResult_ = {};
    startWork(Work::Restore, [this, folder, setPath = manager.setToRestore().path,
                              chosen = manager.savesToRestore(), watch = settings_.gameWatch] {
        try {
            // The same safeguards as a run: the folder's lock, the game, the write check.
            tw::sync::GuardedRestore restored = tw::sync::RestoreWithSafeguards(
                folder, setPath, {}, watch, chosen.empty() ? nullptr : &chosen);
            if (restored.outcome == tw::sync::GuardedOutcome::Done) {
                restoreResult_.report = std::move(restored.report);
            } else {
                restoreResult_.failure = tw::texts::Chinese(restored.refusal);
            }
        } catch (const tw::backup::ManifestError& error) {
            restoreResult_.failure = std::string("无法恢复备份：") + error.what();
        } catch (const tw::platform::FileError& error) {
            restoreResult_.failure = "无法恢复备份：" + tw::platform::chineseText(error);
        }
    });
}

void CMyTarnwellDlg::showCheckReport() {
    const tw::sync::RunReport& report = runReport_;
    auto& app = *tw::platform::ui::Application::current();
    setItemText(IDC_PROGRESS_TEXT, L"检查完毕");
    switch (report.outcome) {
        case tw::sync::RunOutcome::FolderMissing:
        case tw::sync::RunOutcome::NoSaves:
            app.messageBox(widen(report.closingMessage), MB_ICONINFORMATION);
            return;
        case tw::sync::RunOutcome::FolderBusy:
            app.messageBox(widen(report.closingMessage), MB_ICONSTOP);
            return;
        case tw::sync::RunOutcome::StoppedByFileError: {
            // Why it stopped, then the saves handled before the error.
            const std::size_t reason = report.errorMessage.find('\n');
            app.messageBox(
                widen("检查在存档 " + report.errorSavePath + " 处因文件错误而停止。" +
                      (reason == std::string::npos ? std::string()
                                                   : report.errorMessage.substr(reason))),
                MB_ICONSTOP);
            break;
        }
        default:
            break;
    }
    tw::app::CheckReportDialog dialog(tw::app::CheckReportOf(report));
    if (dialog.DoModal() != IDOK) return;
    // The ticked saves, by a normal run over the folder the check read: the
    // backup question, a backup set, progress and the closing report.
    if (!ready_ || !settings_.codec.bound() || running_ != Work::None) return;
    startRun(Work::Sync, dialog.chosenSaves());
}

void CMyTarnwellDlg::showRestoreReport() {
    auto& app = *tw::platform::ui::Application::current();
    if (!restoreResult_.failure.empty()) {
        app.messageBox(widen(restoreResult_.failure), MB_ICONSTOP);
        return;
    }
    const tw::backup::RestoreReport& report = restoreResult_.report;
    app.messageBox(widen(tw::backup::RestoreSummary(report, false)),
                   report.complete() ? MB_ICONINFORMATION : MB_ICONWARNING);
}

void CMyTarnwellDlg::showProgress(std::size_t done, std::size_t total, const std::wstring& text) {
    setItemText(IDC_PROGRESS_TEXT, text);
    SendDlgItemMessageW(hwnd(), IDC_PROGRESS, PBM_SETRANGE32, 0,
                        static_cast<LPARAM>(total == 0 ? 1 : total));
    SendDlgItemMessageW(hwnd(), IDC_PROGRESS, PBM_SETPOS, static_cast<WPARAM>(done), 0);
    if (total > 0) taskbar_.show(hwnd(), done, total);
}
