#include "app/backup_manager_dialog.h"

#include <commctrl.h>
#include <shellapi.h>

#include <iterator>
#include <memory>
#include <thread>
#include <vector>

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
    {L"时间", 92}, {L"存档数", 40}, {L"完整性", 110}, {L"文件夹", 84}};
constexpr int kIntegrityColumn = 2;
constexpr ListColumn kSaveColumns[] = {{L"存档", 96}, {L"恢复时", 80}, {L"说明", 240}};

// Listings are numbered across every manager the window opens, so that a
// late result of a closed manager's thread never passes for one of a newer
// manager that got the same window handle. The window's thread only.
unsigned lastListing = 0;

// What the checking thread hands to the window's thread for one set.
struct CheckedSet {
    unsigned listing;  // the listing it was started for
    std::size_t row;
    backup::SetInspection inspection;
};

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

const std::array<platform::ui::MessageMapEntry, 6> BackupManagerDialog::kMessageMap = {
    platform::ui::onCommand<&BackupManagerDialog::OnRestore>(IDC_BACKUP_RESTORE, BN_CLICKED),
    platform::ui::onCommand<&BackupManagerDialog::OnRestoreChosen>(IDC_BACKUP_RESTORE_CHOSEN,
                                                                   BN_CLICKED),
    platform::ui::onMessage<&BackupManagerDialog::OnNotify>(WM_NOTIFY),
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
    // Last, what made each set: a run, or a restore keeping what it overwrote.
    const std::wstring madeBy = widen(texts::Chinese(texts::MessageId::ManagerMadeByColumn));
    std::vector<ListColumn> columns(std::begin(kColumns), std::end(kColumns));
    columns.push_back({madeBy.c_str(), 90});
    SetUpReportList(hwnd(), item(IDC_BACKUP_LIST), columns);
    SetUpReportList(hwnd(), item(IDC_BACKUP_SAVES), kSaveColumns);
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
    inspections_.assign(sets_.size(), std::nullopt);
    for (const backup::BackupSetInfo& set : sets_) {
        const bool readable = set.problem.empty();
        const texts::Message madeBy =
            set.madeBy == backup::SetMaker::Restore
                ? texts::Message(texts::MessageId::SetMadeByRestore, {set.restoredFrom})
                : texts::Message(texts::MessageId::SetMadeByRun);
        AddListRow(list, {widen(readable ? backup::LocalTimeText(set.created) : "—"),
                          readable ? std::to_wstring(set.saves) : L"—",
                          readable ? L"正在检查……" : L"清单无法读取", widen(set.name),
                          readable ? widen(texts::Chinese(madeBy)) : L"—"});
    }
    for (const auto id :
         {IDC_BACKUP_RESTORE, IDC_BACKUP_RESTORE_CHOSEN, IDC_BACKUP_OPEN, IDC_BACKUP_DELETE})
        enableItem(id, !sets_.empty());
    if (sets_.empty()) {
        AddListRow(list, {L"（这个存档目录还没有备份）"});
        showSaves();
        return;
    }
    SelectListRow(list, 0);
    showSaves();

    // The thread owns copies of what it reads and the stop signal it shares;
    // it touches nothing of this dialog, which may be gone before it ends.
    std::vector<std::string> paths;
    for (const backup::BackupSetInfo& set : sets_) paths.push_back(set.path);
    stop_ = std::make_shared<std::atomic<bool>>(false);
    listing_ = ++lastListing;
    std::thread([stop = stop_, window = hwnd(), listing = listing_, folder = saveDirectory_,
                 paths = std::move(paths)] {
        for (std::size_t row = 0; row < paths.size() && !*stop; ++row) {
            auto checked = std::make_unique<CheckedSet>(
                CheckedSet{listing, row, backup::InspectBackupSet(folder, paths[row], stop.get())});
            if (*stop) break;
            if (PostMessageW(window, kSetCheckedMessage, 0,
                             reinterpret_cast<LPARAM>(checked.get())))
                checked.release();  // the window's thread owns it now
        }
    }).detach();
}

void BackupManagerDialog::stopChecking() {
    // The thread ends before its next read; the window goes on at once.
    if (stop_) *stop_ = true;
    stop_.reset();
    // Results posted before it saw the signal belong to the old list.
    MSG pending;
    while (hwnd() &&
           PeekMessageW(&pending, hwnd(), kSetCheckedMessage, kSetCheckedMessage, PM_REMOVE))
        delete reinterpret_cast<CheckedSet*>(pending.lParam);
}

void BackupManagerDialog::OnSetChecked(UINT, LPARAM lParam) {
    const std::unique_ptr<CheckedSet> checked(reinterpret_cast<CheckedSet*>(lParam));
    if (checked->listing != listing_ || checked->row >= inspections_.size()) return;
    SetListCell(item(IDC_BACKUP_LIST), static_cast<int>(checked->row), kIntegrityColumn,
                widen(backup::IntegrityText(checked->inspection.check)));
    inspections_[checked->row] = std::move(checked->inspection);
    if (SelectedListRow(item(IDC_BACKUP_LIST)) == static_cast<int>(checked->row)) showSaves();
}

LRESULT BackupManagerDialog::OnNotify(UINT, LPARAM header) {
    const auto& note = *reinterpret_cast<const NMHDR*>(header);
    if (note.idFrom == IDC_BACKUP_LIST && note.code == LVN_ITEMCHANGED) {
        const auto& change = *reinterpret_cast<const NMLISTVIEW*>(header);
        if ((change.uChanged & LVIF_STATE) &&
            ((change.uNewState ^ change.uOldState) & LVIS_SELECTED))
            showSaves();
        return 0;
    }
    passToDefault();
    return 0;
}

void BackupManagerDialog::showSaves() {
    const HWND saves = item(IDC_BACKUP_SAVES);
    ClearList(saves);
    const int row = SelectedListRow(item(IDC_BACKUP_LIST));
    if (row < 0 || static_cast<std::size_t>(row) >= sets_.size()) return;
    const auto& inspection = inspections_[static_cast<std::size_t>(row)];
    if (!sets_[static_cast<std::size_t>(row)].problem.empty()) {
        AddListRow(saves, {L"（清单无法读取，不知道其中有哪些存档）"});
        return;
    }
    if (!inspection) {
        AddListRow(saves, {L"正在检查……"});
        return;
    }
    for (const backup::SaveOutlook& save : inspection->saves)
        AddListRow(saves, {widen(save.file), widen(backup::OutlookText(save.outlook)),
                           widen(save.reason)});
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
    if (!askRestore(*set, {})) return;
    stopChecking();
    setToRestore_ = *set;
    savesToRestore_.clear();
    forceRestore_ = false;
    EndDialog(IDOK);
}

void BackupManagerDialog::OnRestoreChosen() {
    const backup::BackupSetInfo* set = selected();
    if (!set) return;
    const auto& inspection = inspections_[static_cast<std::size_t>(set - sets_.data())];
    backup::ChosenSaves names;
    if (inspection) {
        for (const int row : SelectedListRows(item(IDC_BACKUP_SAVES))) {
            if (static_cast<std::size_t>(row) < inspection->saves.size())
                names.insert(inspection->saves[static_cast<std::size_t>(row)].file);
        }
    }
    if (names.empty()) {
        messageBox(inspection ? L"请先在下面的存档列表中选择要恢复的存档。"
                              : L"这个备份还在检查中，请等它的存档列出后再选择。",
                   MB_ICONINFORMATION);
        return;
    }
    if (!askRestore(*set, names)) return;
    // A second question for the chosen saves played since the run: it names
    // that newer play, which the restore keeps in a set of its own before
    // overwriting it.
    std::string newer;
    for (const backup::SaveOutlook& save : inspection->saves) {
        if (names.contains(save.file) && save.outlook == backup::RestoreOutlook::ChangedSince)
            newer += "\n" + save.file;
    }
    forceRestore_ = false;
    if (!newer.empty()) {
        const std::wstring question = widen(
            texts::Chinese(texts::Message(texts::MessageId::ManagerNewerPlayQuestion, {newer})));
        forceRestore_ = MessageBoxW(hwnd(), question.c_str(), L"恢复备份",
                                    MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON2) == IDYES;
    }
    stopChecking();
    setToRestore_ = *set;
    savesToRestore_ = std::move(names);
    EndDialog(IDOK);
}

bool BackupManagerDialog::askRestore(const backup::BackupSetInfo& set,
                                     const backup::ChosenSaves& names) {
    // What the check found about the saves to restore: a damaged copy is
    // never used; one that cannot be read now is tried again by the restore.
    const auto& inspection = inspections_[static_cast<std::size_t>(&set - sets_.data())];
    std::string damaged, unreadable, changed, listed;
    if (inspection) {
        for (const backup::SaveOutlook& save : inspection->saves) {
            if (!names.empty() && !names.contains(save.file)) continue;
            if (save.outlook == backup::RestoreOutlook::DamagedCopy)
                damaged += "\n" + save.file;
            else if (save.outlook == backup::RestoreOutlook::Unreadable)
                unreadable += "\n" + save.file + "（" + save.reason + "）";
            else if (save.outlook == backup::RestoreOutlook::ChangedSince)
                changed += "\n" + save.file;
        }
    }
    for (const std::string& name : names) listed += "\n" + name;
    std::string text = names.empty() ? "将恢复备份 " + setDescription(set) + "。"
                                     : "将从备份 " + setDescription(set) + " 中恢复选中的" +
                                           std::to_string(names.size()) + "个存档：" + listed;
    if (!damaged.empty()) text += "\n\n这些存档的备份副本已损坏，不会恢复：" + damaged;
    if (!unreadable.empty())
        text += "\n\n这些存档的备份副本暂时无法读取，恢复时会再试一次：" + unreadable;
    if (!changed.empty()) text += "\n\n这些存档在那次同步之后又保存过，不会被覆盖：" + changed;
    text +=
        "\n\n这些存档将恢复为那次同步之前的内容；那次同步之后又保存过的存档不会被覆盖。"
        "\n确定要恢复吗？";
    const std::wstring question = widen(text);
    return MessageBoxW(hwnd(), question.c_str(), L"恢复备份", MB_YESNO | MB_ICONQUESTION) == IDYES;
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
            messageBox(widen(texts::Chinese(deletion.refusal)), MB_ICONSTOP);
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
