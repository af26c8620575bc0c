#include "app/backup_manager_dialog.h"

#include <commctrl.h>
#include <shellapi.h>

#include <memory>

#include "app/list_view.h"
#include "backup/backup_session.h"
#include "backup/manifest.h"
#include "platform/platform.h"
#include "platform/win32/ui/application.h"
#include "platform/win32/wide.h"
#include "res/resource.h"
#include "run/backup_safeguards.h"

namespace tw::app {

namespace {

using platform::widen;

// Posted by the checking thread for each set it has checked.
constexpr UINT kSetCheckedMessage = WM_APP + 10;

constexpr ListColumn kColumns[] = {
    {L"时间", 92}, {L"存档数", 40}, {L"完整性", 64}, {L"文件夹", 130}};
constexpr int kIntegrityColumn = 2;

int messageBox(const std::wstring& text, UINT type) {
    auto* app = platform::ui::Application::current();
    return app ? app->messageBox(text, type) : IDCANCEL;
}

// "20261214-113005Z（2026-12-14 19:30:05，共3个存档）": how the questions
// name a set.
std::string setDescription(const backup::BackupSetInfo& set) {
    return set.name + "（" + backup::LocalTimeText(set.created) + "，共" +
           std::to_string(set.saves) + "个存档）";
}

}  // namespace

const std::array<platform::ui::MessageMapEntry, 4> BackupManagerDialog::kMessageMap = {
    platform::ui::onCommand<&BackupManagerDialog::OnRestore>(IDC_BACKUP_RESTORE, BN_CLICKED),
    platform::ui::onCommand<&BackupManagerDialog::OnOpenFolder>(IDC_BACKUP_OPEN, BN_CLICKED),
    platform::ui::onCommand<&BackupManagerDialog::OnDelete>(IDC_BACKUP_DELETE, BN_CLICKED),
    platform::ui::onMessage<&BackupManagerDialog::OnSetChecked>(kSetCheckedMessage),
};

BackupManagerDialog::BackupManagerDialog(std::string saveDirectory)
    : Dialog(IDD_BACKUPS), saveDirectory_(std::move(saveDirectory)) {}

BackupManagerDialog::~BackupManagerDialog() { stopChecking(); }

std::span<const platform::ui::MessageMapEntry> BackupManagerDialog::GetMessageMap() const {
    return kMessageMap;
}

BOOL BackupManagerDialog::OnInitDialog() {
    Dialog::OnInitDialog();
    setItemText(IDC_BACKUP_FOLDER, widen("存档目录：" + saveDirectory_));
    SetUpReportList(hwnd(), item(IDC_BACKUP_LIST), kColumns);
    fill();
    SetFocus(item(IDC_BACKUP_LIST));
    return FALSE;  // the focus is set
}

void BackupManagerDialog::fill() {
    stopChecking();
    const HWND list = item(IDC_BACKUP_LIST);
    ClearList(list);
    try {
        sets_ = backup::ListBackupSets(saveDirectory_);
    } catch (const platform::FileError& error) {
        sets_.clear();
        messageBox(widen("无法读取备份：" + platform::chineseText(error)), MB_ICONSTOP);
    }
    checks_.assign(sets_.size(), std::nullopt);
    for (const backup::BackupSetInfo& set : sets_) {
        const bool readable = set.problem.empty();
        AddListRow(list, {widen(readable ? backup::LocalTimeText(set.created) : "—"),
                          readable ? std::to_wstring(set.saves) : L"—",
                          readable ? L"正在检查……" : L"清单无法读取", widen(set.name)});
    }
    for (const auto id : {IDC_BACKUP_RESTORE, IDC_BACKUP_OPEN, IDC_BACKUP_DELETE})
        enableItem(id, !sets_.empty());
    if (sets_.empty()) {
        AddListRow(list, {L"（这个存档目录还没有备份）"});
        return;
    }
    SelectListRow(list, 0);

    std::vector<std::string> paths;
    for (const backup::BackupSetInfo& set : sets_) paths.push_back(set.path);
    stop_ = false;
    checker_ = std::thread([this, window = hwnd(), paths = std::move(paths)] {
        for (std::size_t row = 0; row < paths.size() && !stop_; ++row) {
            auto check = std::make_unique<backup::SetCheck>(backup::CheckBackupSet(paths[row]));
            if (PostMessageW(window, kSetCheckedMessage, row,
                             reinterpret_cast<LPARAM>(check.get())))
                check.release();  // the window's thread owns it now
        }
    });
}

void BackupManagerDialog::stopChecking() {
    stop_ = true;
    if (checker_.joinable()) checker_.join();
    // Results posted before the thread ended belong to the old list.
    MSG pending;
    while (hwnd() &&
           PeekMessageW(&pending, hwnd(), kSetCheckedMessage, kSetCheckedMessage, PM_REMOVE))
        delete reinterpret_cast<backup::SetCheck*>(pending.lParam);
}

void BackupManagerDialog::OnSetChecked(UINT row, LPARAM lParam) {
    const std::unique_ptr<backup::SetCheck> check(reinterpret_cast<backup::SetCheck*>(lParam));
    if (row >= checks_.size()) return;
    SetListCell(item(IDC_BACKUP_LIST), static_cast<int>(row), kIntegrityColumn,
                widen(backup::IntegrityText(*check)));
    checks_[row] = *check;
}

const backup::BackupSetInfo* BackupManagerDialog::selected() {
    const int row = SelectedListRow(item(IDC_BACKUP_LIST));
    if (row < 0 || static_cast<std::size_t>(row) >= sets_.size()) {
        messageBox(L"请先在列表中选择一个备份。", MB_ICONINFORMATION);
        return nullptr;
    }
    return &sets_[static_cast<std::size_t>(row)];
}

void BackupManagerDialog::OnRestore() {
    const backup::BackupSetInfo* set = selected();
    if (!set) return;
    if (!set->problem.empty() || set->saves == 0) {
        messageBox(widen("这个备份无法恢复：" +
                         (set->problem.empty() ? std::string("其中没有存档") : set->problem)),
                   MB_ICONSTOP);
        return;
    }
    // Copies the check found damaged are reported and not used.
    const auto& check = checks_[static_cast<std::size_t>(set - sets_.data())];
    const std::string damaged =
        check && check->damaged > 0
            ? "\n其中" + std::to_string(check->damaged) + "个备份副本已损坏，这些存档不会恢复。"
            : std::string();
    const std::wstring question = widen("将恢复备份 " + setDescription(*set) + "。" + damaged +
                                        "\n\n这些存档将恢复为那次同步之前的内容；"
                                        "那次同步之后又保存过的存档不会被覆盖。\n确定要恢复吗？");
    if (MessageBoxW(hwnd(), question.c_str(), L"恢复备份", MB_YESNO | MB_ICONQUESTION) != IDYES)
        return;
    // The restore reads the copies the check may still be reading.
    stopChecking();
    setToRestore_ = *set;
    EndDialog(IDOK);
}

void BackupManagerDialog::OnOpenFolder() {
    const backup::BackupSetInfo* set = selected();
    if (!set) return;
    const std::wstring folder = widen(set->path);
    const auto result = reinterpret_cast<INT_PTR>(
        ShellExecuteW(hwnd(), L"open", folder.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
    // Values up to 32 are errors.
    if (result <= 32) {
        messageBox(L"无法打开文件夹：" + folder + L"\n" +
                       widen(platform::systemErrorText(static_cast<int>(GetLastError()))),
                   MB_ICONSTOP);
    }
}

void BackupManagerDialog::OnDelete() {
    const backup::BackupSetInfo* set = selected();
    if (!set) return;
    if (!set->problem.empty()) {
        messageBox(widen("这个备份的清单无法读取，不知道哪些文件属于它，所以不能删除：" +
                         set->problem + "\n可以用“打开文件夹”查看它。"),
                   MB_ICONSTOP);
        return;
    }
    const std::wstring question = widen("将删除备份 " + setDescription(*set) +
                                        "：其中的备份副本和清单。文件夹中的其他文件会保留。\n\n"
                                        "删除后无法再用它恢复存档。确定要删除吗？");
    if (MessageBoxW(hwnd(), question.c_str(), L"删除备份",
                    MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON2) != IDYES)
        return;
    const std::string path = set->path;
    // The check may hold a copy of this set open.
    stopChecking();
    try {
        // Never while a run or a restore works on the save folder.
        const sync::GuardedDeletion deletion = sync::DeleteWithSafeguards(saveDirectory_, path);
        if (deletion.outcome != sync::GuardedOutcome::Done) {
            messageBox(widen(deletion.refusal), MB_ICONSTOP);
        } else if (!deletion.deleted.folderRemoved) {
            messageBox(widen("备份已删除。文件夹中还有不属于备份的文件，所以文件夹保留：" + path),
                       MB_ICONINFORMATION);
        }
    } catch (const platform::FileError& error) {
        messageBox(widen("无法删除备份：" + platform::chineseText(error)), MB_ICONSTOP);
    } catch (const backup::ManifestError& error) {
        messageBox(widen(std::string("无法删除备份：") + error.what()), MB_ICONSTOP);
    }
    fill();
}

}  // namespace tw::app
