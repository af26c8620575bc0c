#include "app/tarnwell_dialog.h"

#include <shlobj.h>

#include <cstdlib>

#include "app/about_dialog.h"
#include "app/app_texts.h"
#include "app/dialog_user_interface.h"
#include "platform/win32/ui/application.h"
#include "platform/win32/wide.h"
#include "res/resource.h"
#include "startup/startup_sequence.h"
#include "sync/synchronisation_run.h"

using tw::platform::narrow;
using tw::platform::widen;
using tw::platform::ui::onCommand;
using tw::platform::ui::onMessage;

const std::array<tw::platform::ui::MessageMapEntry, 5> CMyTarnwellDlg::kMessageMap = {
    onMessage<&CMyTarnwellDlg::OnSysCommand>(WM_SYSCOMMAND),
    onMessage<&CMyTarnwellDlg::OnPaint>(WM_PAINT),
    onMessage<&CMyTarnwellDlg::OnQueryDragIcon>(WM_QUERYDRAGICON),
    onCommand<&CMyTarnwellDlg::OnBrowseFolder>(IDC_BROWSE, BN_CLICKED),
    onCommand<&CMyTarnwellDlg::OnSyncAll>(IDC_SYNC, BN_CLICKED),
};

CMyTarnwellDlg::CMyTarnwellDlg()
    : Dialog(IDD_MAIN_DIALOG),
      m_hIcon(LoadIconW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDR_MAINFRAME))) {}

std::span<const tw::platform::ui::MessageMapEntry> CMyTarnwellDlg::GetMessageMap() const {
    return kMessageMap;
}

BOOL CMyTarnwellDlg::OnInitDialog() {
    Dialog::OnInitDialog();

    if (const HMENU systemMenu = GetSystemMenu(hwnd(), FALSE)) {
        const wchar_t* text = nullptr;
        const int length = LoadStringW(GetModuleHandleW(nullptr), IDS_ABOUTBOX,
                                       reinterpret_cast<LPWSTR>(&text), 0);
        if (length > 0 && text) {
            const std::wstring about(text, static_cast<std::size_t>(length));
            AppendMenuW(systemMenu, MF_SEPARATOR, 0, nullptr);
            AppendMenuW(systemMenu, MF_STRING, IDM_ABOUTBOX, about.c_str());
        }
    }

    SendMessageW(hwnd(), WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(m_hIcon));
    SendMessageW(hwnd(), WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(m_hIcon));

    ready_ = runStartup();
    enableItem(IDC_SYNC, ready_);
    return TRUE;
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
        app.messageBox(widen(tw::sync::kMissingGameMessage), MB_OK);
        std::exit(0);
    }
    // The information text shows even when the codec library then failed.
    setItemText(IDC_INFO_TEXT, withWindowsLineBreaks(widen(start.informationText)));
    setItemText(IDC_SAVE_PATH, widen(start.saveDirectory));
    if (!start.ready()) {
        // Named failure; the sync button stays disabled, so the codec is
        // never called unbound.
        app.messageBox(widen(start.message), MB_OK | MB_ICONSTOP);
        return false;
    }
    settings_.codec = start.codec;
    settings_.gameDirectory = start.gameDirectory;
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
    BROWSEINFOW browse{};
    browse.hwndOwner = nullptr;
    browse.pidlRoot = nullptr;
    browse.pszDisplayName = buffer;
    browse.lpszTitle = tw::app::kBrowseTitle;
    browse.ulFlags = BIF_EDITBOX;
    PIDLIST_ABSOLUTE picked = SHBrowseForFolderW(&browse);
    if (!picked) return;  // cancelled: the field keeps the folder it had

    const bool hasPath = SHGetPathFromIDListW(picked, buffer) != FALSE;
    IMalloc* allocator = nullptr;
    if (SUCCEEDED(SHGetMalloc(&allocator)) && allocator) {
        allocator->Free(picked);
        allocator->Release();
        // An item with no file-system path leaves the field as it was.
        if (hasPath) setItemText(IDC_SAVE_PATH, buffer);
    }
}

void CMyTarnwellDlg::OnSyncAll() {
    saveDirectory_ = itemText(IDC_SAVE_PATH);
    if (!ready_ || !settings_.codec.bound()) return;

    // No second run can start from inside this one (the marker message has
    // no owner, so the window stays live while it is open).
    enableButtons(false);
    struct Reenable {
        CMyTarnwellDlg* dialog;
        ~Reenable() { dialog->enableButtons(true); }
    } reenable{this};

    tw::app::DialogUserInterface ui(hwnd());
    const tw::sync::RunReport report =
        tw::sync::RunSynchronisation(narrow(saveDirectory_), ui, settings_);
    if (report.outcome == tw::sync::RunOutcome::StoppedByFileError) {
        // Shown as any error that leaves a handler; the window stays open.
        if (auto* app = tw::platform::ui::Application::current())
            app->messageBox(widen(report.errorText), MB_ICONSTOP);
        return;
    }
    if (report.outcome == tw::sync::RunOutcome::Completed && report.success) std::exit(0);
}

void CMyTarnwellDlg::enableButtons(bool enable) {
    enableItem(IDC_BROWSE, enable);
    enableItem(IDC_SYNC, enable && ready_);
}
