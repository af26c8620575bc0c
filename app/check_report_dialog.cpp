#include "app/check_report_dialog.h"

#include <commctrl.h>

#include <cstring>

#include "app/app_texts.h"
#include "app/list_view.h"
#include "platform/platform.h"
#include "platform/win32/ui/application.h"
#include "platform/win32/wide.h"
#include "res/resource.h"

namespace tw::app {

namespace {

using platform::widen;
using sync::SaveStatus;
using texts::Message;
using enum texts::MessageId;

constexpr ListColumn kColumns[] = {{WindowColumnSave, 84},
                                   {WindowColumnStatus, 48},
                                   {WindowColumnScenario, 52},
                                   {WindowColumnTextsToRewrite, 56},
                                   {WindowColumnReason, 420}};

std::wstring stateText(SaveStatus status) {
    switch (status) {
        case SaveStatus::Synchronised:
            return WindowText(WindowNeedsSync);
        case SaveStatus::Unchanged:
            return WindowText(WindowUpToDate);
        case SaveStatus::Skipped:
            return WindowText(WindowWillSkip);
        case SaveStatus::Failed:
            break;
    }
    return WindowText(WindowCannotSync);
}

}  // namespace

CheckReport CheckReportOf(const sync::RunReport& report) {
    CheckReport out;
    out.folder = widen(report.saveDirectory);
    for (const sync::SaveResult& save : report.saves) {
        // A count only where the codec got as far as the texts.
        const bool counted =
            save.status == SaveStatus::Synchronised || save.status == SaveStatus::Unchanged;
        const std::string file = platform::fileNameOf(save.path);
        // The scenario file as the run read its number from the save.
        const std::string scenario =
            save.scenarioPath.empty() ? std::string() : platform::fileNameOf(save.scenarioPath);
        out.rows.push_back({widen(file), stateText(save.status), widen(scenario),
                            counted ? std::to_wstring(save.texts.changed) : std::wstring(),
                            widen(texts::Chinese(sync::SaveReason(save)))});
        out.files.push_back(file);
        out.needsSync.push_back(save.status == SaveStatus::Synchronised);
    }
    auto count = [&](SaveStatus status) { return Message::number(report.count(status)); };
    out.summary = WindowText(
        WindowCheckSummary,
        {Message::number(report.saves.size()), count(SaveStatus::Synchronised),
         count(SaveStatus::Unchanged), count(SaveStatus::Skipped), count(SaveStatus::Failed)});
    return out;
}

std::wstring CheckReportText(const CheckReport& report) {
    std::wstring text = WindowText(WindowSaveFolder, {platform::narrow(report.folder)}) + L"\r\n";
    for (std::size_t i = 0; i < std::size(kColumns); ++i)
        text += std::wstring(i ? L"\t" : L"") + WindowText(kColumns[i].title);
    for (const auto& row : report.rows) {
        text += L"\r\n";
        for (std::size_t i = 0; i < row.size(); ++i) text += (i ? L"\t" : L"") + row[i];
    }
    return text + L"\r\n";
}

const std::array<platform::ui::MessageMapEntry, 3> CheckReportDialog::kMessageMap = {
    platform::ui::onCommand<&CheckReportDialog::OnCopy>(IDC_REPORT_COPY, BN_CLICKED),
    platform::ui::onCommand<&CheckReportDialog::OnSyncChosen>(IDC_REPORT_SYNC_CHOSEN, BN_CLICKED),
    platform::ui::onMessage<&CheckReportDialog::OnNotify>(WM_NOTIFY),
};

CheckReportDialog::CheckReportDialog(CheckReport report)
    : Dialog(IDD_CHECK_REPORT), report_(std::move(report)) {}

std::span<const platform::ui::MessageMapEntry> CheckReportDialog::GetMessageMap() const {
    return kMessageMap;
}

BOOL CheckReportDialog::OnInitDialog() {
    Dialog::OnInitDialog();
    setItemText(IDC_REPORT_FOLDER,
                WindowText(WindowSaveFolder, {platform::narrow(report_.folder)}));
    setItemText(IDC_REPORT_SUMMARY, report_.summary);
    const HWND list = item(IDC_REPORT_LIST);
    SetUpReportList(hwnd(), list, kColumns);
    AddTickBoxes(list);
    for (std::size_t i = 0; i < report_.rows.size(); ++i) {
        const int row = AddListRow(list, {report_.rows[i].begin(), report_.rows[i].end()});
        SetRowTicked(list, row, report_.needsSync[i]);
    }
    enableItem(IDC_REPORT_SYNC_CHOSEN, !tickedSaves().empty());
    if (!report_.rows.empty()) SelectListRow(list, 0);
    SetFocus(list);
    return FALSE;  // the focus is set
}

std::set<std::string> CheckReportDialog::tickedSaves() const {
    std::set<std::string> ticked;
    const HWND list = item(IDC_REPORT_LIST);
    for (std::size_t i = 0; i < report_.files.size(); ++i) {
        if (report_.needsSync[i] && RowTicked(list, static_cast<int>(i)))
            ticked.insert(report_.files[i]);
    }
    return ticked;
}

LRESULT CheckReportDialog::OnNotify(UINT, LPARAM header) {
    const auto& note = *reinterpret_cast<const NMHDR*>(header);
    if (note.idFrom != IDC_REPORT_LIST) {
        passToDefault();
        return 0;
    }
    const auto& change = *reinterpret_cast<const NMLISTVIEW*>(header);
    if (note.code == LVN_ITEMCHANGING && ChangeTicks(change)) {
        // Only a save that needs a synchronisation can be ticked.
        const auto row = static_cast<std::size_t>(change.iItem);
        return row < report_.needsSync.size() && report_.needsSync[row] ? FALSE : TRUE;
    }
    if (note.code == LVN_ITEMCHANGED && (change.uChanged & LVIF_STATE))
        enableItem(IDC_REPORT_SYNC_CHOSEN, !tickedSaves().empty());
    return 0;
}

void CheckReportDialog::OnSyncChosen() {
    chosen_ = tickedSaves();
    if (chosen_.empty()) return;
    EndDialog(IDOK);
}

void CheckReportDialog::OnCopy() {
    const std::wstring text = CheckReportText(report_);
    const std::size_t bytes = (text.size() + 1) * sizeof(wchar_t);
    bool copied = false;
    DWORD error = 0;
    if (OpenClipboard(hwnd())) {
        EmptyClipboard();
        if (const HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, bytes)) {
            if (void* target = GlobalLock(memory)) {
                std::memcpy(target, text.c_str(), bytes);
                GlobalUnlock(memory);
                // The clipboard owns the memory once it has taken it.
                copied = SetClipboardData(CF_UNICODETEXT, memory) != nullptr;
            }
            if (!copied) {
                error = GetLastError();
                GlobalFree(memory);
            }
        } else {
            error = GetLastError();
        }
        CloseClipboard();
    } else {
        error = GetLastError();
    }
    if (copied) {
        setItemText(IDC_REPORT_STATUS,
                    WindowText(WindowRowsCopied, {Message::number(report_.rows.size())}));
    } else if (auto* app = platform::ui::Application::current()) {
        app->messageBox(
            WindowText(WindowCannotCopy, {platform::systemErrorText(static_cast<int>(error))}),
            MB_ICONSTOP);
    }
}

}  // namespace tw::app
