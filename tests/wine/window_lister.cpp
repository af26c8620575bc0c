// Lists the top-level windows of the running Windows programs and their
// controls, for the GUI tests: one line per window or control, UTF-8, written
// to a file (a pipe from a Wine program may never reach end of file).
//
//   window_lister OUTFILE [EXE-NAME]
//   window_lister OUTFILE --syscommand CAPTION ID
//       posts WM_SYSCOMMAND ID to the visible window with that caption, as
//       a menu would, and writes "posted" (or nothing when there is none)
//   window_lister OUTFILE --close CAPTION
//       posts WM_CLOSE to the visible window with that caption, as a close
//       request that reaches a window while it is disabled, and writes
//       "posted" (or nothing when there is none)
//   window_lister OUTFILE --clipboard
//       writes the clipboard's Unicode text as it is, in UTF-8 (nothing when
//       it holds none)
//
// Lines, tab-separated:
//   window <hwnd> <exe> <enabled> <left,top,right,bottom> <class> <text> <answered> <owner>
//          <focus> <iconic> <foreground>
//   control <hwnd> <id> <enabled> <left,top,right,bottom> <class> <style> <text> <answered> <value>
//           <columns> <cells> <text widths> <text fit>
// Rectangles are in screen coordinates. Texts are asked for with a time limit
// of two seconds: <answered> is 0 when the window did not answer in time (its
// thread is stuck), 1 otherwise. <value> is "position/upper limit" for a
// progress bar, "rows:ticks:selection" for a list view (per row 'x' ticked,
// 'o' unticked, '-' no tick box; 's' selected, '-' not), "shows:N" for a
// one-line field (N: the first character it shows), "-" for any other
// control. For a list view, <columns> is each column's width in pixels,
// comma-separated, and <cells> the texts of each row's cells, separated by
// tabs (written as \t), the rows in their order separated by line breaks
// (written as \n); "-" and ""
// for any other control. <owner> is the window's owner window ("0" for
// none), <focus> the window of its thread that has the keyboard focus ("0"
// for none). <text widths>, for a list view, is per column the width in pixels
// of its widest text, its header's or a cell's, as the list itself measures
// it with its own font (LVM_GETSTRINGWIDTHW), comma-separated; "-" for any
// other control. <text fit> is "NW,NH/HW,HH": the width and height in
// pixels that the control's text needs, measured with the control's own font
// as the control lays it out, and the room the control gives it (see
// text_measure.cpp); "-" for a control whose text is not measured, "?" when
// it could not be asked (no hook) or did not answer.
// <iconic> is 1 for a minimised window, <foreground> 1 for the window in the
// foreground; 0 otherwise.
// Only visible windows are listed; with EXE-NAME only that program's.
#include <windows.h>
// clang-format off: commctrl.h needs windows.h first.
#include <commctrl.h>
// clang-format on

#include <cstdio>
#include <string>
#include <vector>

#include "text_measure.h"

namespace {

std::string toUtf8(const std::wstring& text) {
    if (text.empty()) return std::string();
    const int bytes = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                          nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(bytes), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), bytes,
                        nullptr, nullptr);
    return out;
}

// Tabs and line breaks would break the line format; they are written as \t, \n, \r.
std::string escaped(const std::wstring& text) {
    std::string out;
    for (char c : toUtf8(text)) {
        if (c == '\t')
            out += "\\t";
        else if (c == '\n')
            out += "\\n";
        else if (c == '\r')
            out += "\\r";
        else if (c == '\\')
            out += "\\\\";
        else
            out += c;
    }
    return out;
}

constexpr UINT kAnswerTimeoutMs = 2000;

struct WindowText {
    std::wstring text;
    bool answered = false;
};

WindowText windowText(HWND hwnd) {
    wchar_t buffer[4096];
    DWORD_PTR copied = 0;
    if (!SendMessageTimeoutW(hwnd, WM_GETTEXT, sizeof(buffer) / sizeof(buffer[0]),
                             reinterpret_cast<LPARAM>(buffer), SMTO_ABORTIFHUNG, kAnswerTimeoutMs,
                             &copied))
        return {};
    return {std::wstring(buffer, copied), true};
}

std::wstring className(HWND hwnd) {
    wchar_t buffer[256];
    const int n = GetClassNameW(hwnd, buffer, 256);
    return std::wstring(buffer, n > 0 ? static_cast<std::size_t>(n) : 0);
}

std::string rectOf(HWND hwnd) {
    RECT r{};
    GetWindowRect(hwnd, &r);
    char buffer[64];
    std::snprintf(buffer, sizeof(buffer), "%ld,%ld,%ld,%ld", static_cast<long>(r.left),
                  static_cast<long>(r.top), static_cast<long>(r.right),
                  static_cast<long>(r.bottom));
    return buffer;
}

std::wstring exeName(DWORD pid) {
    std::wstring name;
    if (HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid)) {
        wchar_t path[MAX_PATH * 2];
        DWORD size = MAX_PATH * 2;
        if (QueryFullProcessImageNameW(process, 0, path, &size)) {
            name.assign(path, size);
            const auto slash = name.find_last_of(L"\\/");
            if (slash != std::wstring::npos) name = name.substr(slash + 1);
        }
        CloseHandle(process);
    }
    return name;
}

// The measuring hook (text_measure.cpp, beside this program) and the block
// it writes into.
struct Measurer {
    HMODULE library = nullptr;
    HOOKPROC hook = nullptr;
    HANDLE block = nullptr;
    TextMeasure* view = nullptr;
    UINT message = 0;
    HHOOK installed = nullptr;
};

struct Listing {
    FILE* out;
    std::wstring onlyExe;
    Measurer* measurer;
};

void startMeasurer(Measurer& m) {
    wchar_t path[MAX_PATH * 2];
    const DWORD size = GetModuleFileNameW(nullptr, path, MAX_PATH * 2);
    std::wstring library(path, size);
    library = library.substr(0, library.find_last_of(L"\\/") + 1) + L"tw_text_measure.dll";
    m.library = LoadLibraryW(library.c_str());
    if (m.library)
        m.hook = reinterpret_cast<HOOKPROC>(
            reinterpret_cast<void*>(GetProcAddress(m.library, "measureHook")));
    m.block = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0,
                                 sizeof(TextMeasure), kBlockName);
    if (m.block)
        m.view = static_cast<TextMeasure*>(
            MapViewOfFile(m.block, FILE_MAP_WRITE, 0, 0, sizeof(TextMeasure)));
    m.message = RegisterWindowMessageW(kMeasureMessage);
}

// What the control's text needs and the room it has, measured in its own
// process by the hook on its window's thread.
std::string textFit(HWND hwnd, const Measurer& m) {
    if (!m.installed || !m.view) return "?";
    m.view->measured = 0;
    DWORD_PTR ignored = 0;
    if (!SendMessageTimeoutW(hwnd, m.message, 0, 0, SMTO_ABORTIFHUNG, kAnswerTimeoutMs, &ignored))
        return "?";
    const TextMeasure got = *m.view;
    if (!got.measured) return "-";
    char buffer[96];
    std::snprintf(buffer, sizeof(buffer), "%d,%d/%d,%d", got.needWidth, got.needHeight,
                  got.haveWidth, got.haveHeight);
    return buffer;
}

// A progress bar's position and upper limit (both plain values, so they can
// be asked across processes), or "-".
std::string valueOf(HWND hwnd, const std::wstring& cls) {
    if (lstrcmpiW(cls.c_str(), WC_LISTVIEWW) == 0) {
        DWORD_PTR rows = 0;
        if (!SendMessageTimeoutW(hwnd, LVM_GETITEMCOUNT, 0, 0, SMTO_ABORTIFHUNG, kAnswerTimeoutMs,
                                 &rows))
            return "?";
        // Then each row's tick box ('x' ticked, 'o' not, '-' none) and
        // whether it is selected ('s' or '-'): plain values as well.
        std::string ticks, selected;
        for (DWORD_PTR row = 0; row < rows; ++row) {
            DWORD_PTR state = 0;
            if (!SendMessageTimeoutW(hwnd, LVM_GETITEMSTATE, row,
                                     LVIS_STATEIMAGEMASK | LVIS_SELECTED, SMTO_ABORTIFHUNG,
                                     kAnswerTimeoutMs, &state))
                return "?";
            const DWORD_PTR image = (state & LVIS_STATEIMAGEMASK) >> 12;
            ticks += image == 2 ? 'x' : image == 1 ? 'o' : '-';
            selected += (state & LVIS_SELECTED) ? 's' : '-';
        }
        return std::to_string(rows) + ":" + ticks + ":" + selected;
    }
    if (lstrcmpiW(cls.c_str(), L"Edit") == 0 && !(GetWindowLongW(hwnd, GWL_STYLE) & ES_MULTILINE)) {
        // A one-line field: the first character it shows.
        DWORD_PTR first = 0;
        if (!SendMessageTimeoutW(hwnd, EM_GETFIRSTVISIBLELINE, 0, 0, SMTO_ABORTIFHUNG,
                                 kAnswerTimeoutMs, &first))
            return "?";
        return "shows:" + std::to_string(first);
    }
    if (lstrcmpiW(cls.c_str(), L"msctls_progress32") != 0) return "-";
    DWORD_PTR position = 0, upper = 0;
    if (!SendMessageTimeoutW(hwnd, PBM_GETPOS, 0, 0, SMTO_ABORTIFHUNG, kAnswerTimeoutMs,
                             &position) ||
        !SendMessageTimeoutW(hwnd, PBM_GETRANGE, FALSE, 0, SMTO_ABORTIFHUNG, kAnswerTimeoutMs,
                             &upper))
        return "?";
    char buffer[48];
    std::snprintf(buffer, sizeof(buffer), "%lu/%lu", static_cast<unsigned long>(position),
                  static_cast<unsigned long>(upper));
    return buffer;
}

// A list view's column widths: plain values, asked one by one until a
// column that is not there answers 0.
std::string columnWidths(HWND hwnd, const std::wstring& cls) {
    if (lstrcmpiW(cls.c_str(), WC_LISTVIEWW) != 0) return "-";
    std::string widths;
    for (int column = 0; column < 32; ++column) {
        DWORD_PTR width = 0;
        if (!SendMessageTimeoutW(hwnd, LVM_GETCOLUMNWIDTH, static_cast<WPARAM>(column), 0,
                                 SMTO_ABORTIFHUNG, kAnswerTimeoutMs, &width) ||
            width == 0)
            break;
        widths += (widths.empty() ? "" : ",") + std::to_string(width);
    }
    return widths.empty() ? "-" : widths;
}

// The texts of each row's cells. The list view writes them into memory of
// its own process, so the item and its buffer are placed there and read back.
std::wstring rowCells(HWND hwnd, const std::wstring& cls) {
    if (lstrcmpiW(cls.c_str(), WC_LISTVIEWW) != 0) return L"";
    DWORD_PTR rows = 0, columns = 0;
    const auto header = reinterpret_cast<HWND>(SendMessageW(hwnd, LVM_GETHEADER, 0, 0));
    if (!SendMessageTimeoutW(hwnd, LVM_GETITEMCOUNT, 0, 0, SMTO_ABORTIFHUNG, kAnswerTimeoutMs,
                             &rows) ||
        !header ||
        !SendMessageTimeoutW(header, HDM_GETITEMCOUNT, 0, 0, SMTO_ABORTIFHUNG, kAnswerTimeoutMs,
                             &columns))
        return L"";
    DWORD pid = 0;
    GetWindowThreadProcessId(hwnd, &pid);
    const HANDLE process =
        OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_READ | PROCESS_VM_WRITE, FALSE, pid);
    if (!process) return L"";
    constexpr int kChars = 512;
    const SIZE_T bytes = sizeof(LVITEMW) + kChars * sizeof(wchar_t);
    auto* remote = static_cast<char*>(
        VirtualAllocEx(process, nullptr, bytes, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
    std::wstring cells;
    if (remote) {
        for (DWORD_PTR row = 0; row < rows; ++row) {
            if (row) cells += L"\n";
            for (DWORD_PTR column = 0; column < columns; ++column) {
                LVITEMW item{};
                item.iSubItem = static_cast<int>(column);
                item.cchTextMax = kChars;
                item.pszText = reinterpret_cast<wchar_t*>(remote + sizeof(LVITEMW));
                wchar_t text[kChars] = {};
                DWORD_PTR copied = 0;
                if (!WriteProcessMemory(process, remote, &item, sizeof(item), nullptr) ||
                    !SendMessageTimeoutW(hwnd, LVM_GETITEMTEXTW, row,
                                         reinterpret_cast<LPARAM>(remote), SMTO_ABORTIFHUNG,
                                         kAnswerTimeoutMs, &copied) ||
                    !ReadProcessMemory(process, remote + sizeof(LVITEMW), text, sizeof(text),
                                       nullptr))
                    break;
                text[kChars - 1] = L'\0';
                cells += (column ? L"\t" : L"") + std::wstring(text);
            }
        }
        VirtualFreeEx(process, remote, 0, MEM_RELEASE);
    }
    CloseHandle(process);
    return cells;
}

// Per column, the widest of its header's and its cells' texts as the list
// measures them. The texts are read and measured in the list's own process:
// each goes through memory placed there.
std::string textWidths(HWND hwnd, const std::wstring& cls) {
    if (lstrcmpiW(cls.c_str(), WC_LISTVIEWW) != 0) return "-";
    DWORD_PTR rows = 0;
    if (!SendMessageTimeoutW(hwnd, LVM_GETITEMCOUNT, 0, 0, SMTO_ABORTIFHUNG, kAnswerTimeoutMs,
                             &rows))
        return "?";
    DWORD pid = 0;
    GetWindowThreadProcessId(hwnd, &pid);
    const HANDLE process =
        OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_READ | PROCESS_VM_WRITE, FALSE, pid);
    if (!process) return "?";
    constexpr int kChars = 512;
    const SIZE_T bytes = sizeof(LVITEMW) + sizeof(LVCOLUMNW) + kChars * sizeof(wchar_t);
    auto* remote = static_cast<char*>(
        VirtualAllocEx(process, nullptr, bytes, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
    std::string widths;
    if (remote) {
        auto* remoteText = reinterpret_cast<wchar_t*>(remote + sizeof(LVITEMW) + sizeof(LVCOLUMNW));
        const auto measure = [&](DWORD_PTR& width) {
            return SendMessageTimeoutW(hwnd, LVM_GETSTRINGWIDTHW, 0,
                                       reinterpret_cast<LPARAM>(remoteText), SMTO_ABORTIFHUNG,
                                       kAnswerTimeoutMs, &width) != 0;
        };
        for (int column = 0; column < 32; ++column) {
            LVCOLUMNW header{};
            header.mask = LVCF_TEXT;
            header.cchTextMax = kChars;
            header.pszText = remoteText;
            const wchar_t none = L'\0';
            DWORD_PTR known = 0, widest = 0, width = 0;
            if (!WriteProcessMemory(process, remoteText, &none, sizeof(none), nullptr) ||
                !WriteProcessMemory(process, remote + sizeof(LVITEMW), &header, sizeof(header),
                                    nullptr) ||
                !SendMessageTimeoutW(hwnd, LVM_GETCOLUMNW, static_cast<WPARAM>(column),
                                     reinterpret_cast<LPARAM>(remote + sizeof(LVITEMW)),
                                     SMTO_ABORTIFHUNG, kAnswerTimeoutMs, &known) ||
                !known || !measure(widest))
                break;
            for (DWORD_PTR row = 0; row < rows; ++row) {
                LVITEMW item{};
                item.iSubItem = column;
                item.cchTextMax = kChars;
                item.pszText = remoteText;
                DWORD_PTR copied = 0;
                if (!WriteProcessMemory(process, remote, &item, sizeof(item), nullptr) ||
                    !SendMessageTimeoutW(hwnd, LVM_GETITEMTEXTW, row,
                                         reinterpret_cast<LPARAM>(remote), SMTO_ABORTIFHUNG,
                                         kAnswerTimeoutMs, &copied) ||
                    !measure(width))
                    break;
                if (width > widest) widest = width;
            }
            widths += (widths.empty() ? "" : ",") + std::to_string(widest);
        }
        VirtualFreeEx(process, remote, 0, MEM_RELEASE);
    }
    CloseHandle(process);
    return widths.empty() ? "-" : widths;
}

BOOL CALLBACK listControl(HWND hwnd, LPARAM param) {
    auto* listing = reinterpret_cast<Listing*>(param);
    if (!IsWindowVisible(hwnd)) return TRUE;
    const std::wstring cls = className(hwnd);
    const WindowText text = windowText(hwnd);
    std::fprintf(listing->out, "control\t%p\t%d\t%d\t%s\t%s\t0x%08lx\t%s\t%d\t%s\t%s\t%s\t%s\t%s\n",
                 static_cast<void*>(hwnd), GetDlgCtrlID(hwnd), IsWindowEnabled(hwnd) ? 1 : 0,
                 rectOf(hwnd).c_str(), escaped(cls).c_str(),
                 static_cast<unsigned long>(GetWindowLongW(hwnd, GWL_STYLE)),
                 escaped(text.text).c_str(), text.answered ? 1 : 0, valueOf(hwnd, cls).c_str(),
                 columnWidths(hwnd, cls).c_str(), escaped(rowCells(hwnd, cls)).c_str(),
                 textWidths(hwnd, cls).c_str(), textFit(hwnd, *listing->measurer).c_str());
    return TRUE;
}

BOOL CALLBACK listWindow(HWND hwnd, LPARAM param) {
    auto* listing = reinterpret_cast<Listing*>(param);
    if (!IsWindowVisible(hwnd)) return TRUE;
    DWORD pid = 0;
    const DWORD thread = GetWindowThreadProcessId(hwnd, &pid);
    const std::wstring exe = exeName(pid);
    if (!listing->onlyExe.empty() && lstrcmpiW(exe.c_str(), listing->onlyExe.c_str()) != 0)
        return TRUE;
    const WindowText text = windowText(hwnd);
    GUITHREADINFO input{};
    input.cbSize = sizeof(input);
    if (!GetGUIThreadInfo(thread, &input)) input.hwndFocus = nullptr;
    std::fprintf(listing->out, "window\t%p\t%s\t%d\t%s\t%s\t%s\t%d\t%p\t%p\t%d\t%d\n",
                 static_cast<void*>(hwnd), escaped(exe).c_str(), IsWindowEnabled(hwnd) ? 1 : 0,
                 rectOf(hwnd).c_str(), escaped(className(hwnd)).c_str(), escaped(text.text).c_str(),
                 text.answered ? 1 : 0, static_cast<void*>(GetWindow(hwnd, GW_OWNER)),
                 static_cast<void*>(input.hwndFocus), IsIconic(hwnd) ? 1 : 0,
                 GetForegroundWindow() == hwnd ? 1 : 0);
    Measurer& m = *listing->measurer;
    if (m.hook) m.installed = SetWindowsHookExW(WH_CALLWNDPROC, m.hook, m.library, thread);
    EnumChildWindows(hwnd, &listControl, param);
    if (m.installed) UnhookWindowsHookEx(m.installed);
    m.installed = nullptr;
    return TRUE;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: window_lister OUTFILE [EXE-NAME]\n");
        return 2;
    }
    const std::wstring partial = std::wstring(argv[1]) + L".part";
    FILE* out = _wfopen(partial.c_str(), L"wb");
    if (!out) return 1;
    if (argc == 5 && std::wstring(argv[2]) == L"--syscommand") {
        const HWND target = FindWindowW(nullptr, argv[3]);
        if (target && IsWindowVisible(target) &&
            PostMessageW(target, WM_SYSCOMMAND, static_cast<WPARAM>(_wtoi(argv[4])), 0))
            std::fprintf(out, "posted\n");
    } else if (argc == 4 && std::wstring(argv[2]) == L"--close") {
        const HWND target = FindWindowW(nullptr, argv[3]);
        if (target && IsWindowVisible(target) && PostMessageW(target, WM_CLOSE, 0, 0))
            std::fprintf(out, "posted\n");
    } else if (argc == 3 && std::wstring(argv[2]) == L"--clipboard") {
        if (OpenClipboard(nullptr)) {
            if (const HANDLE data = GetClipboardData(CF_UNICODETEXT)) {
                if (const auto* text = static_cast<const wchar_t*>(GlobalLock(data))) {
                    const std::string utf8 = toUtf8(text);
                    std::fwrite(utf8.data(), 1, utf8.size(), out);
                    GlobalUnlock(data);
                }
            }
            CloseClipboard();
        }
    } else {
        Measurer measurer;
        startMeasurer(measurer);
        Listing listing{out, argc > 2 ? argv[2] : L"", &measurer};
        EnumWindows(&listWindow, reinterpret_cast<LPARAM>(&listing));
    }
    std::fclose(out);
    // Readers never see a half-written listing.
    return MoveFileExW(partial.c_str(), argv[1], MOVEFILE_REPLACE_EXISTING) ? 0 : 1;
}
