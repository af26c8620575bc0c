#include "app/tarnwell_dialog.h"

#include <commctrl.h>
#include <shlobj.h>

#include <cstdlib>
#include <utility>

#include "app/about_dialog.h"
#include "app/app_texts.h"
#include "app/run_thread_user_interface.h"
#include "platform/win32/ui/application.h"
#include "platform/win32/wide.h"
#include "res/resource.h"
#include "startup/startup_sequence.h"

using tw::platform::widen;
using tw::platform::ui::onCommand;
using tw::platform::ui::onMessage;

const std::array<tw::platform::ui::MessageMapEntry, 7> CMyTarnwellDlg::kMessageMap = {
    onMessage<&CMyTarnwellDlg::OnSysCommand>(WM_SYSCOMMAND),
    onMessage<&CMyTarnwellDlg::OnPaint>(WM_PAINT),
    onMessage<&CMyTarnwellDlg::OnQueryDragIcon>(WM_QUERYDRAGICON),
    onCommand<&CMyTarnwellDlg::OnBrowseFolder>(IDC_BROWSE, BN_CLICKED),
    onCommand<&CMyTarnwellDlg::OnSyncAll>(IDC_SYNC, BN_CLICKED),
    onMessage<&CMyTarnwellDlg::OnRunEvent>(tw::app::kRunEventMessage),
    onMessage<&CMyTarnwellDlg::OnRunDone>(tw::app::kRunDoneMessage),
};

CMyTarnwellDlg::CMyTarnwellDlg()
    : Dialog(IDD_MAIN_DIALOG),
      m_hIcon(LoadIconW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDR_MAINFRAME))) {}

CMyTarnwellDlg::~CMyTarnwellDlg() {
    // The window only closes once a run has ended, so the thread is joined;
    // this guards against ending with it still attached.
    if (runThread_.joinable()) {
        stopRun_ = true;
        runThread_.detach();
    }
}

std::span<const tw::platform::ui::MessageMapEntry> CMyTarnwellDlg::GetMessageMap() const {
    return kMessageMap;
}

BOOL CMyTarnwellDlg::OnInitDialog() {
    Dialog::OnInitDialog();

    addSystemMenuItems();
    SendMessageW(hwnd(), WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(m_hIcon));
    SendMessageW(hwnd(), WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(m_hIcon));

    ready_ = runStartup();
    enableItem(IDC_SYNC, ready_);
    return TRUE;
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
    codecPath_ = start.codecPath;
    // No save is changed while the game runs from this game folder.
    gameWatch_.emplace(start.gameDirectory);
    settings_.gameWatch = &*gameWatch_;
    // The window always keeps a backup set of the saves a run rewrites.
    settings_.makeBackups = true;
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

void CMyTarnwellDlg::enableButtons(bool enable) {
    enableItem(IDC_BROWSE, enable);
    enableItem(IDC_SYNC, enable && ready_);
}
