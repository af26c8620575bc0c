#include "app/tarnwell_dialog.h"

#include <commctrl.h>
#include <shlobj.h>

#include <algorithm>
#include <cstdlib>
#include <utility>

#include "app/about_dialog.h"
#include "app/app_texts.h"
#include "app/backup_manager_dialog.h"
#include "app/check_report_dialog.h"
#include "app/dialog_user_interface.h"
#include "app/run_thread_user_interface.h"
#include "platform/win32/system_library.h"
#include "platform/win32/ui/application.h"
#include "platform/win32/wide.h"
#include "res/resource.h"
#include "startup/startup_sequence.h"

using tw::app::WindowText;
using tw::platform::narrow;
using tw::platform::widen;
using tw::texts::Message;
using enum tw::texts::MessageId;
using tw::platform::ui::onCommand;
using tw::platform::ui::onMessage;

const std::array<tw::platform::ui::MessageMapEntry, 9> CMyTarnwellDlg::kMessageMap = {
    onMessage<&CMyTarnwellDlg::OnSysCommand>(WM_SYSCOMMAND),
    onMessage<&CMyTarnwellDlg::OnPaint>(WM_PAINT),
    onMessage<&CMyTarnwellDlg::OnQueryDragIcon>(WM_QUERYDRAGICON),
    onCommand<&CMyTarnwellDlg::OnBrowseFolder>(IDC_BROWSE, BN_CLICKED),
    onCommand<&CMyTarnwellDlg::OnPathLeft>(IDC_SAVE_PATH, EN_KILLFOCUS),
    onCommand<&CMyTarnwellDlg::OnSyncAll>(IDC_SYNC, BN_CLICKED),
    onMessage<&CMyTarnwellDlg::OnRunEvent>(tw::app::kRunEventMessage),
    onMessage<&CMyTarnwellDlg::OnRunDone>(tw::app::kRunDoneMessage),
    onMessage<&CMyTarnwellDlg::OnNotify>(WM_NOTIFY),
};

CMyTarnwellDlg::CMyTarnwellDlg()
    : Dialog(IDD_MAIN_DIALOG),
      m_hIcon(LoadIconW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDR_MAINFRAME))) {}

std::span<const tw::platform::ui::MessageMapEntry> CMyTarnwellDlg::GetMessageMap() const {
    return kMessageMap;
}

BOOL CMyTarnwellDlg::OnInitDialog() {
    Dialog::OnInitDialog();

    addSystemMenuItems();
    SendMessageW(hwnd(), WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(m_hIcon));
    SendMessageW(hwnd(), WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(m_hIcon));

    // The progress line and bar as the template places them.
    for (auto [id, rect] : {std::pair{IDC_PROGRESS_TEXT, &progressTextRect_},
                            std::pair{IDC_PROGRESS, &progressBarRect_}}) {
        GetWindowRect(item(id), rect);
        MapWindowPoints(nullptr, hwnd(), reinterpret_cast<POINT*>(rect), 2);
    }
    ready_ = runStartup();
    enableItem(IDC_SYNC, ready_);
    addPathTip();
    // The save folder field has the focus with the caret at its start, so
    // that a path longer than the field shows its drive and first folders.
    SetFocus(item(IDC_SAVE_PATH));
    SendDlgItemMessageW(hwnd(), IDC_SAVE_PATH, EM_SETSEL, 0, 0);
    SendDlgItemMessageW(hwnd(), IDC_SAVE_PATH, EM_SCROLLCARET, 0, 0);
    return FALSE;  // the focus is set
}

// A tip over the save folder field with the whole path it holds, asked for
// each time it shows (OnNotify).
void CMyTarnwellDlg::addPathTip() {
    const HWND tip = CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr,
                                     WS_POPUP | TTS_ALWAYSTIP | TTS_NOPREFIX, CW_USEDEFAULT,
                                     CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, hwnd(), nullptr,
                                     GetModuleHandleW(nullptr), nullptr);
    if (!tip) return;
    TTTOOLINFOW tool{};
    tool.cbSize = sizeof(tool);
    tool.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
    tool.hwnd = hwnd();
    tool.uId = reinterpret_cast<UINT_PTR>(item(IDC_SAVE_PATH));
    tool.lpszText = LPSTR_TEXTCALLBACKW;
    SendMessageW(tip, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
    // Long paths break into lines instead of running off the screen.
    SendMessageW(tip, TTM_SETMAXTIPWIDTH, 0, GetSystemMetrics(SM_CXSCREEN) / 2);
}

void CMyTarnwellDlg::OnPathLeft() {
    // Typing leaves the field scrolled to its end; once the player has left
    // it, a path longer than the field shows its drive and first folders
    // again, and its tip the whole path.
    SendDlgItemMessageW(hwnd(), IDC_SAVE_PATH, EM_SETSEL, 0, 0);
    SendDlgItemMessageW(hwnd(), IDC_SAVE_PATH, EM_SCROLLCARET, 0, 0);
}

LRESULT CMyTarnwellDlg::OnNotify(UINT, LPARAM header) {
    auto& note = *reinterpret_cast<NMHDR*>(header);
    if (note.code == TTN_GETDISPINFOW &&
        note.idFrom == reinterpret_cast<UINT_PTR>(item(IDC_SAVE_PATH))) {
        auto& info = *reinterpret_cast<NMTTDISPINFOW*>(header);
        pathTip_ = itemText(IDC_SAVE_PATH);
        info.lpszText = pathTip_.data();
        return 0;
    }
    passToDefault();
    return 0;
}

// The About item, then the check and the backup manager beside it, with
// mnemonics no standard item uses (K, B).
void CMyTarnwellDlg::addSystemMenuItems() {
    const HMENU systemMenu = GetSystemMenu(hwnd(), FALSE);
    if (!systemMenu) return;
    auto loadText = [](UINT id) {
        const wchar_t* text = nullptr;
        const int length =
            LoadStringW(GetModuleHandleW(nullptr), id, reinterpret_cast<LPWSTR>(&text), 0);
        return length > 0 && text ? std::wstring(text, static_cast<std::size_t>(length))
                                  : std::wstring();
    };
    const std::wstring about = loadText(IDS_ABOUTBOX);
    if (!about.empty()) {
        AppendMenuW(systemMenu, MF_SEPARATOR, 0, nullptr);
        AppendMenuW(systemMenu, MF_STRING, IDM_ABOUTBOX, about.c_str());
    }
    for (const auto& [command, textId] :
         {std::pair{IDM_CHECK, IDS_CHECK}, std::pair{IDM_BACKUPS, IDS_BACKUPS}}) {
        const std::wstring text = loadText(textId);
        if (!text.empty()) AppendMenuW(systemMenu, MF_STRING, command, text.c_str());
    }
}

namespace {

// The multi-line field breaks lines only at CR LF.
std::wstring withWindowsLineBreaks(const std::wstring& text) {
    std::wstring out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == L'\n' && (i == 0 || text[i - 1] != L'\r')) out += L'\r';
        out += text[i];
    }
    return out;
}

}  // namespace

bool CMyTarnwellDlg::runStartup() {
    auto& app = *tw::platform::ui::Application::current();
    const tw::startup::StartupResult start = tw::startup::runStartup();
    if (start.status == tw::startup::StartupStatus::kMissingGame) {
        // Not in the game folder: say so and end before the window shows.
        app.messageBox(WindowText(tw::texts::MessageId::MissingGame), MB_OK);
        std::exit(0);
    }
    // The game folder is known from here on: the game watch exists even
    // when a later step fails (the codec library, the package), so a
    // restore from the backup manager is always under the game check.
    gameWatch_.emplace(start.gameDirectory);
    settings_.gameWatch = &*gameWatch_;
    // The information text shows even when the codec library then failed.
    setItemText(IDC_INFO_TEXT, withWindowsLineBreaks(widen(start.informationText)));
    setItemText(IDC_SAVE_PATH, widen(start.saveDirectory));
    if (!start.ready()) {
        // Named failure; the sync button stays disabled, so the codec is
        // never called unbound. The progress line says why it is grey.
        using Status = tw::startup::StartupStatus;
        const bool codec =
            start.status == Status::kLibraryNotLoadable || start.status == Status::kExportMissing;
        unavailable_ =
            codec ? WindowText(WindowSyncNeedsCodec, {tw::platform::fileNameOf(start.codecPath)})
                  : WindowText(WindowSyncUnavailable);
        setProgressText(unavailable_);
        app.messageBox(widen(tw::texts::Chinese(start.reason)), MB_OK | MB_ICONSTOP);
        return false;
    }
    settings_.codec = start.codec;
    settings_.gameDirectory = start.gameDirectory;
    codecPath_ = start.codecPath;
    // The window always keeps a backup set of the saves a run rewrites.
    settings_.makeBackups = true;
    settings_.restoreAdvice = tw::texts::Message(tw::texts::MessageId::RestoreAdviceWindow);
    return true;
}

BOOL CMyTarnwellDlg::PreTranslateMessage(MSG& msg) {
    // Neither Enter nor Escape closes the window or presses a button.
    if (msg.message == WM_KEYDOWN && (msg.wParam == VK_ESCAPE || msg.wParam == VK_RETURN))
        return TRUE;
    return Dialog::PreTranslateMessage(msg);
}

void CMyTarnwellDlg::OnSysCommand(UINT id, LPARAM) {
    if ((id & 0xFFF0) == IDM_ABOUTBOX) {
        CAboutDlg about;
        about.DoModal();
    } else if ((id & 0xFFF0) == IDM_CHECK) {
        OnCheckSaves();
    } else if ((id & 0xFFF0) == IDM_BACKUPS) {
        OnBackupManager();
    } else {
        passToDefault();
    }
}

void CMyTarnwellDlg::OnPaint() {
    if (!IsIconic(hwnd())) {
        passToDefault();
        return;
    }
    PAINTSTRUCT ps;
    const HDC dc = BeginPaint(hwnd(), &ps);
    SendMessageW(hwnd(), WM_ICONERASEBKGND, reinterpret_cast<WPARAM>(dc), 0);
    const int iconWidth = GetSystemMetrics(SM_CXICON);
    const int iconHeight = GetSystemMetrics(SM_CYICON);
    RECT client;
    GetClientRect(hwnd(), &client);
    const int x = (client.right - client.left - iconWidth + 1) / 2;
    const int y = (client.bottom - client.top - iconHeight + 1) / 2;
    DrawIcon(dc, x, y, m_hIcon);
    EndPaint(hwnd(), &ps);
}

HCURSOR CMyTarnwellDlg::OnQueryDragIcon() { return static_cast<HCURSOR>(m_hIcon); }

void CMyTarnwellDlg::OnBrowseFolder() {
    wchar_t buffer[MAX_PATH] = {};
    const std::wstring title = WindowText(WindowBrowseTitle);
    BROWSEINFOW browse{};
    browse.hwndOwner = nullptr;
    browse.pidlRoot = nullptr;
    browse.pszDisplayName = buffer;
    browse.lpszTitle = title.c_str();
    browse.ulFlags = BIF_EDITBOX;
    // The shell's functions, loaded from the system folder.
    static const auto browseForFolder = tw::platform::systemFunction<decltype(&SHBrowseForFolderW)>(
        L"shell32.dll", "SHBrowseForFolderW");
    static const auto pathFromIdList =
        tw::platform::systemFunction<decltype(&SHGetPathFromIDListW)>(L"shell32.dll",
                                                                      "SHGetPathFromIDListW");
    static const auto getMalloc =
        tw::platform::systemFunction<decltype(&SHGetMalloc)>(L"shell32.dll", "SHGetMalloc");
    if (!browseForFolder || !pathFromIdList || !getMalloc) return;
    PIDLIST_ABSOLUTE picked = browseForFolder(&browse);
    if (!picked) return;  // cancelled: the field keeps the folder it had

    const bool hasPath = pathFromIdList(picked, buffer) != FALSE;
    IMalloc* allocator = nullptr;
    if (SUCCEEDED(getMalloc(&allocator)) && allocator) {
        allocator->Free(picked);
        allocator->Release();
        // An item with no file-system path leaves the field as it was.
        if (hasPath) setItemText(IDC_SAVE_PATH, buffer);
    }
}

void CMyTarnwellDlg::enableButtons(bool enable) {
    enableItem(IDC_BROWSE, enable);
    enableItem(IDC_SYNC, enable && ready_);
}

void CMyTarnwellDlg::OnSyncAll() {
    saveDirectory_ = itemText(IDC_SAVE_PATH);
    if (!ready_ || !settings_.codec.bound() || !work_.idle()) return;
    startRun(Work::Sync);
}

void CMyTarnwellDlg::OnCheckSaves() {
    if (!idle()) return;
    if (!ready_ || !settings_.codec.bound()) {
        tw::platform::ui::Application::current()->messageBox(WindowText(WindowCheckNeedsCodec),
                                                             MB_ICONSTOP);
        return;
    }
    saveDirectory_ = itemText(IDC_SAVE_PATH);
    startRun(Work::Check);
}

void CMyTarnwellDlg::startRun(Work kind, std::optional<std::set<std::string>> onlySaves) {
    // No second run can start while this one is under way; the window keeps
    // answering, painting and showing progress meanwhile.
    showProgress(0, 0, L"");
    tw::sync::SyncSettings settings = settings_;
    settings.onlySaves = std::move(onlySaves);
    enableButtons(false);
    work_.startRun(hwnd(), kind, narrow(saveDirectory_), std::move(settings), codecPath_);
}

void CMyTarnwellDlg::OnRunEvent(UINT, LPARAM lParam) {
    using Kind = tw::app::RunEvent::Kind;
    tw::app::RunEvent& event = *reinterpret_cast<tw::app::RunEvent*>(lParam);
    tw::app::DialogUserInterface ui(hwnd());
    switch (event.kind) {
        case Kind::MissingMarker:
            // The progress line says which save the box is about.
            setProgressText(WindowText(WindowMarkerMissingFor, {currentSave_}));
            ui.reportMissingMarker(*event.text);
            break;
        case Kind::Confirm:
            event.answer = ui.confirmRun();
            break;
        case Kind::Starting: {
            currentSave_ = tw::platform::fileNameOf(*event.text);
            showProgress(
                event.index, event.total,
                WindowText(work_.running() == Work::Check ? WindowChecking : WindowSynchronising,
                           {Message::number(event.index + 1), Message::number(event.total),
                            tw::platform::fileNameOf(*event.text)}));
            break;
        }
        case Kind::Finished:
            showProgress(event.index + 1, event.total,
                         WindowText(WindowProcessed, {Message::number(event.index + 1),
                                                      Message::number(event.total)}));
            break;
        case Kind::End:
            ui.announceEnd(*event.text, event.success);
            break;
    }
}

void CMyTarnwellDlg::OnRunDone() {
    const tw::app::BackgroundWork::Report report = work_.finish();
    taskbar_.clear(hwnd());
    enableButtons(true);
    if (report.error) {
        // The error is shown as any error that leaves a handler; a window
        // asked to close still closes once it has been seen.
        if (closeAfterRun_) EndDialog(IDCANCEL);
        std::rethrow_exception(report.error);
    }
    switch (report.kind) {
        case Work::Restore:
            finishRestore(report);
            break;
        case Work::Check:
            finishCheck(report.run);
            break;
        case Work::Sync:
        case Work::None:
            finishSync(report.run);
            break;
    }
}

void CMyTarnwellDlg::finishRestore(const tw::app::BackgroundWork::Report& report) {
    setProgressText(unavailable_);
    showRestoreReport(report);
    if (closeAfterRun_) EndDialog(IDCANCEL);
}

void CMyTarnwellDlg::finishCheck(const tw::sync::RunReport& report) {
    if (closeAfterRun_) {
        EndDialog(IDCANCEL);
        return;
    }
    showCheckReport(report);
}

void CMyTarnwellDlg::finishSync(const tw::sync::RunReport& report) {
    if (report.outcome == tw::sync::RunOutcome::StoppedByFileError) {
        setProgressText(WindowText(WindowSyncStopped));
        // Shown as any error that leaves a handler; the window stays open.
        if (auto* app = tw::platform::ui::Application::current())
            app->messageBox(widen(tw::texts::Chinese(report.errorClosing)), MB_ICONSTOP);
    }
    if (closeAfterRun_) {
        EndDialog(IDCANCEL);
        return;
    }
    if (report.outcome == tw::sync::RunOutcome::Completed && report.success) std::exit(0);
}

void CMyTarnwellDlg::OnCancel() {
    if (work_.idle()) {
        Dialog::OnCancel();
        return;
    }
    if (closeAfterRun_) return;
    if (work_.running() == Work::Check) {
        // A check writes nothing: it stops after the saves in flight and
        // the window closes without asking.
        closeAfterRun_ = true;
        work_.requestStop();
        return;
    }
    if (work_.running() == Work::Restore) {
        // A restore is short and puts each save back whole; the window
        // closes once it has reported.
        closeAfterRun_ = true;
        return;
    }
    const std::wstring question = WindowText(WindowCloseDuringSync);
    // Owned by the box the run has open, if any, so that the window stays
    // disabled under that box once the question is answered and the box
    // cannot fall behind it.
    const HWND popup = GetLastActivePopup(hwnd());
    const int answer = MessageBoxW(popup ? popup : hwnd(), question.c_str(), L"Tarnwell",
                                   MB_YESNO | MB_ICONQUESTION);
    // The run may have ended while the question was open.
    if (answer != IDYES) return;
    if (work_.idle()) {
        Dialog::OnCancel();
        return;
    }
    closeAfterRun_ = true;
    work_.requestStop();
    setProgressText(WindowText(WindowStopping));
}

bool CMyTarnwellDlg::idle() {
    if (work_.idle()) return true;
    tw::platform::ui::Application::current()->messageBox(WindowText(WindowBusy),
                                                         MB_ICONINFORMATION);
    return false;
}

void CMyTarnwellDlg::OnBackupManager() {
    if (!idle()) return;
    const std::string folder = narrow(itemText(IDC_SAVE_PATH));
    tw::app::BackupManagerDialog manager(folder, settings_.gameWatch);
    if (manager.DoModal() != IDOK) return;

    // Restored on the work's thread, so the window keeps answering however
    // large the saves are. No chosen saves: the whole set.
    setProgressText(WindowText(WindowRestoring));
    enableButtons(false);
    work_.startRestore(hwnd(), folder, manager.setToRestore().path, manager.savesToRestore(),
                       settings_.gameWatch, manager.forceRestore());
}

void CMyTarnwellDlg::showCheckReport(const tw::sync::RunReport& report) {
    auto& app = *tw::platform::ui::Application::current();
    setProgressText(WindowText(WindowCheckDone));
    switch (report.outcome) {
        case tw::sync::RunOutcome::FolderMissing:
        case tw::sync::RunOutcome::NoSaves:
            app.messageBox(widen(tw::texts::Chinese(report.closing)), MB_ICONINFORMATION);
            return;
        case tw::sync::RunOutcome::FolderBusy:
        case tw::sync::RunOutcome::FolderUnreadable:
            app.messageBox(widen(tw::texts::Chinese(report.closing)), MB_ICONSTOP);
            return;
        case tw::sync::RunOutcome::StoppedByFileError: {
            // Why it stopped, then the saves handled before the error.
            const std::string closing = tw::texts::Chinese(report.errorClosing);
            const std::size_t reason = closing.find('\n');
            app.messageBox(
                WindowText(WindowCheckStoppedByFileError,
                           {report.errorSavePath,
                            reason == std::string::npos ? std::string() : closing.substr(reason)}),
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
    if (!ready_ || !settings_.codec.bound() || !work_.idle()) return;
    startRun(Work::Sync, dialog.chosenSaves());
}

void CMyTarnwellDlg::showRestoreReport(const tw::app::BackgroundWork::Report& report) {
    auto& app = *tw::platform::ui::Application::current();
    if (!report.restoreFailure.empty()) {
        app.messageBox(widen(report.restoreFailure), MB_ICONSTOP);
        return;
    }
    // A save left alone for its newer play: how to restore it anyway in the manager.
    tw::backup::RestoreReport restored = report.restore;
    tw::backup::AddForceAdvice(restored, [&](const tw::backup::RestoredSave& save) {
        return tw::backup::ManagerForceAdvice(restored, save);
    });
    app.messageBox(widen(tw::texts::Chinese(tw::backup::RestoreSummaryText(restored, false))),
                   restored.complete() ? MB_ICONINFORMATION : MB_ICONWARNING);
}

void CMyTarnwellDlg::setProgressText(const std::wstring& text) {
    const HWND line = item(IDC_PROGRESS_TEXT);
    // The text's width on one line, with the line's own font.
    RECT need{};
    if (const HDC dc = GetDC(line)) {
        const auto font = reinterpret_cast<HFONT>(SendMessageW(line, WM_GETFONT, 0, 0));
        const HGDIOBJ old = SelectObject(dc, font ? font : GetStockObject(SYSTEM_FONT));
        DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &need,
                  DT_CALCRECT | DT_SINGLELINE | DT_NOPREFIX);
        SelectObject(dc, old);
        ReleaseDC(line, dc);
    }
    RECT textRect = progressTextRect_;
    RECT barRect = progressBarRect_;
    if (need.right > textRect.right - textRect.left) {
        // Wider than the line: the line takes what it needs of the bar's
        // room, up to the bar's own minimum; a text wider still ends in an
        // ellipsis.
        constexpr int kBarMinimumInDialogUnits = 50;
        RECT minimum{0, 0, kBarMinimumInDialogUnits, 0};
        MapDialogRect(hwnd(), &minimum);
        const LONG gap = progressBarRect_.left - progressTextRect_.right;
        const LONG widest = progressBarRect_.right - minimum.right - gap - textRect.left;
        textRect.right = textRect.left + std::min(need.right, widest);
        barRect.left = textRect.right + gap;
    }
    for (auto [id, rect] :
         {std::pair{IDC_PROGRESS_TEXT, &textRect}, std::pair{IDC_PROGRESS, &barRect}})
        MoveWindow(item(id), rect->left, rect->top, rect->right - rect->left,
                   rect->bottom - rect->top, TRUE);
    setItemText(IDC_PROGRESS_TEXT, text);
}

void CMyTarnwellDlg::showProgress(std::size_t done, std::size_t total, const std::wstring& text) {
    setProgressText(text);
    SendDlgItemMessageW(hwnd(), IDC_PROGRESS, PBM_SETRANGE32, 0,
                        static_cast<LPARAM>(total == 0 ? 1 : total));
    SendDlgItemMessageW(hwnd(), IDC_PROGRESS, PBM_SETPOS, static_cast<WPARAM>(done), 0);
    if (total > 0) taskbar_.show(hwnd(), done, total);
}
