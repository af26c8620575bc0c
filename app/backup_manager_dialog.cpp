#include "app/backup_manager_dialog.h"

#include <commctrl.h>
#include <shellapi.h>

#include <iterator>
#include <memory>
#include <thread>
#include <vector>

#include "app/app_texts.h"
#include "app/list_view.h"
#include "backup/backup_session.h"
#include "backup/manifest.h"
#include "platform/platform.h"
#include "platform/win32/system_library.h"
#include "platform/win32/ui/application.h"
#include "platform/win32/wide.h"
#include "res/resource.h"
#include "run/backup_safeguards.h"

namespace tw::app {

namespace {

using platform::widen;
using texts::Message;
using enum texts::MessageId;

// Posted by the checking thread for each set it has checked.
constexpr UINT kSetCheckedMessage = WM_APP + 10;

// The folder takes what the other columns leave of the list's width.
constexpr ListColumn kColumns[] = {
    {WindowColumnTime, 88},
    {WindowColumnSaves, 32},
    {WindowColumnIntegrity, 84},
    // What made the set: a run, or a restore keeping what it overwrote.
    {ManagerMadeByColumn, 66},
    {WindowColumnFolder, 60}};
constexpr int kIntegrityColumn = 2;
// The note takes what the other columns leave of the list's width.
constexpr ListColumn kSaveColumns[] = {
    {WindowColumnSave, 84}, {WindowColumnOnRestore, 72}, {WindowColumnNote, 60}};
constexpr int kNoteMinimum = 60;
constexpr int kFolderMinimum = 60;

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

// How the questions name a set: its folder name, then its time and its number
// of saves in brackets.
Message setDescription(const backup::BackupSetInfo& set) {
    return Message(WindowSetDescription,
                   {set.name, backup::LocalTimeText(set.created), Message::number(set.saves)});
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

BackupManagerDialog::BackupManagerDialog(std::string saveDirectory, const sync::GameWatch* game)
    : Dialog(IDD_BACKUPS), saveDirectory_(std::move(saveDirectory)), game_(game) {}

BackupManagerDialog::~BackupManagerDialog() { stopChecking(); }

std::span<const platform::ui::MessageMapEntry> BackupManagerDialog::GetMessageMap() const {
    return kMessageMap;
}

BOOL BackupManagerDialog::OnInitDialog() {
    Dialog::OnInitDialog();
    setItemText(IDC_BACKUP_FOLDER, WindowText(WindowSaveFolder, {saveDirectory_}));
    SetUpReportList(hwnd(), item(IDC_BACKUP_LIST), kColumns);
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
        messageBox(WindowText(WindowCannotReadSets, {platform::errorText(error)}), MB_ICONSTOP);
    }
    inspections_.assign(sets_.size(), std::nullopt);
    for (const backup::BackupSetInfo& set : sets_) {
        const bool readable = set.problem.empty();
        // What the set holds: the saves before a run, or before a restore.
        const texts::Message madeBy = set.madeBy == backup::SetMaker::Restore
                                          ? texts::Message(texts::MessageId::SetHoldsBeforeRestore)
                                          : texts::Message(texts::MessageId::SetHoldsBeforeRun);
        AddListRow(list, {widen(readable ? backup::LocalTimeText(set.created) : "—"),
                          readable ? std::to_wstring(set.saves) : L"—",
                          WindowText(readable ? WindowSetChecking : SetManifestUnreadable),
                          readable ? widen(texts::Chinese(madeBy)) : L"—", widen(set.name)});
    }
    for (const auto id :
         {IDC_BACKUP_RESTORE, IDC_BACKUP_RESTORE_CHOSEN, IDC_BACKUP_OPEN, IDC_BACKUP_DELETE})
        enableItem(id, !sets_.empty());
    if (sets_.empty()) {
        AddListRow(list, {WindowText(WindowNoSets)});
        FitLastColumn(hwnd(), list, kFolderMinimum);
        showSaves();
        return;
    }
    // Newest first, unless the player sorted by a column.
    ApplyListSort(list, setSort_);
    FitLastColumn(hwnd(), list, kFolderMinimum);
    // The set the command line's restore takes: the newest a run made.
    const auto newestRun = backup::NewestRunSet(sets_);
    SelectListRow(list, newestRun ? RowOfData(list, static_cast<int>(*newestRun)) : 0);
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
    const HWND list = item(IDC_BACKUP_LIST);
    const int row = RowOfData(list, static_cast<int>(checked->row));
    SetListCell(list, row, kIntegrityColumn,
                widen(texts::Chinese(backup::IntegrityMessage(checked->inspection.check))));
    FitLastColumn(hwnd(), list, kFolderMinimum);
    inspections_[checked->row] = std::move(checked->inspection);
    if (setSort_.column == kIntegrityColumn) ApplyListSort(list, setSort_);
    if (SelectedListRow(list) == row) showSaves();
}

LRESULT BackupManagerDialog::OnNotify(UINT, LPARAM header) {
    const auto& note = *reinterpret_cast<const NMHDR*>(header);
    if ((note.idFrom == IDC_BACKUP_LIST || note.idFrom == IDC_BACKUP_SAVES) &&
        note.code == LVN_COLUMNCLICK) {
        const auto& click = *reinterpret_cast<const NMLISTVIEW*>(header);
        SortOnHeaderClick(note.hwndFrom, note.idFrom == IDC_BACKUP_LIST ? setSort_ : saveSort_,
                          click.iSubItem);
        return 0;
    }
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
    const int row = RowData(item(IDC_BACKUP_LIST), SelectedListRow(item(IDC_BACKUP_LIST)));
    if (row < 0 || static_cast<std::size_t>(row) >= sets_.size()) {
        FitLastColumn(hwnd(), saves, kNoteMinimum);
        return;
    }
    const auto& inspection = inspections_[static_cast<std::size_t>(row)];
    if (!sets_[static_cast<std::size_t>(row)].problem.empty()) {
        AddListRow(saves, {WindowText(WindowSavesUnknown)});
    } else if (!inspection) {
        AddListRow(saves, {WindowText(WindowSetChecking)});
    } else {
        for (const backup::SaveOutlook& save : inspection->saves)
            AddListRow(saves, {widen(save.file),
                               widen(texts::Chinese(backup::OutlookMessage(save.outlook))),
                               widen(texts::Chinese(save.reason))});
        // By name unless the player sorted by another column.
        ApplyListSort(saves, saveSort_);
    }
    FitLastColumn(hwnd(), saves, kNoteMinimum);
}

const backup::BackupSetInfo* BackupManagerDialog::selected() {
    const int row = RowData(item(IDC_BACKUP_LIST), SelectedListRow(item(IDC_BACKUP_LIST)));
    if (row < 0 || static_cast<std::size_t>(row) >= sets_.size()) {
        messageBox(WindowText(WindowChooseSet), MB_ICONINFORMATION);
        return nullptr;
    }
    return &sets_[static_cast<std::size_t>(row)];
}

void BackupManagerDialog::OnRestore() {
    const backup::BackupSetInfo* set = selected();
    if (!set) return;
    if (!set->problem.empty() || set->saves == 0) {
        messageBox(WindowText(WindowSetCannotRestore,
                              {set->problem.empty() ? Message(WindowSetHoldsNoSaves)
                                                    : Message(set->problem)}),
                   MB_ICONSTOP);
        return;
    }
    if (!gameClosed() || !askRestore(*set, {})) return;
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
        const HWND saves = item(IDC_BACKUP_SAVES);
        for (const int row : SelectedListRows(saves)) {
            const int save = RowData(saves, row);
            if (save >= 0 && static_cast<std::size_t>(save) < inspection->saves.size())
                names.insert(inspection->saves[static_cast<std::size_t>(save)].file);
        }
    }
    if (names.empty()) {
        messageBox(WindowText(inspection ? WindowChooseSaves : WindowSetStillChecking),
                   MB_ICONINFORMATION);
        return;
    }
    if (!gameClosed() || !askRestore(*set, names)) return;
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
        const std::wstring caption = WindowText(WindowRestoreCaption);
        forceRestore_ = MessageBoxW(hwnd(), question.c_str(), caption.c_str(),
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
                // Appended in place: i686 GCC 12 at -O3 warns falsely
                // (-Wrestrict) on a literal plus a temporary string.
                unreadable.append("\n").append(
                    texts::Chinese(Message(WindowSaveWithReason, {save.file, save.reason})));
            else if (save.outlook == backup::RestoreOutlook::ChangedSince)
                changed += "\n" + save.file;
        }
    }
    for (const std::string& name : names) listed += "\n" + name;
    std::vector<Message> text{
        names.empty() ? Message(WindowRestoreSet, {setDescription(set)})
                      : Message(WindowRestoreChosen,
                                {setDescription(set), Message::number(names.size()), listed})};
    if (!damaged.empty()) text.emplace_back(WindowRestoreDamaged, std::vector<Message>{damaged});
    if (!unreadable.empty())
        text.emplace_back(WindowRestoreUnreadable, std::vector<Message>{unreadable});
    if (!changed.empty()) text.emplace_back(WindowRestoreChanged, std::vector<Message>{changed});
    // What the set gives back: the saves before its run, or before the
    // restore that made it.
    if (set.madeBy == backup::SetMaker::Restore)
        text.emplace_back(WindowRestoreQuestionRestoreSet, std::vector<Message>{set.restoredFrom});
    else
        text.emplace_back(WindowRestoreQuestion);
    const std::wstring question = widen(texts::Chinese(Message::joined(std::move(text))));
    const std::wstring caption = WindowText(WindowRestoreCaption);
    return MessageBoxW(hwnd(), question.c_str(), caption.c_str(), MB_YESNO | MB_ICONQUESTION) ==
           IDYES;
}

bool BackupManagerDialog::gameClosed() {
    if (!game_) return true;
    Message refusal;
    try {
        if (const auto running = game_->runningGame())
            refusal = sync::GameRunningBeforeRestoreMessage(*running);
    } catch (const platform::FileError& error) {
        refusal = sync::GameUnknownBeforeRestoreMessage(error);
    }
    if (refusal.empty()) return true;
    messageBox(widen(texts::Chinese(refusal)), MB_ICONSTOP);
    return false;
}

void BackupManagerDialog::OnOpenFolder() {
    const backup::BackupSetInfo* set = selected();
    if (!set) return;
    const std::wstring folder = widen(set->path);
    static const auto shellExecute =
        platform::systemFunction<decltype(&ShellExecuteW)>(L"shell32.dll", "ShellExecuteW");
    const auto result = shellExecute
                            ? reinterpret_cast<INT_PTR>(shellExecute(
                                  hwnd(), L"open", folder.c_str(), nullptr, nullptr, SW_SHOWNORMAL))
                            : INT_PTR{0};
    // Values up to 32 are errors.
    if (result <= 32) {
        messageBox(
            WindowText(WindowCannotOpenFolder,
                       {set->path, platform::systemErrorText(static_cast<int>(GetLastError()))}),
            MB_ICONSTOP);
    }
}

void BackupManagerDialog::OnDelete() {
    const backup::BackupSetInfo* set = selected();
    if (!set) return;
    if (!set->problem.empty()) {
        messageBox(WindowText(WindowCannotDeleteUnlisted, {set->problem}), MB_ICONSTOP);
        return;
    }
    const std::wstring question = WindowText(WindowDeleteQuestion, {setDescription(*set)});
    const std::wstring caption = WindowText(WindowDeleteCaption);
    if (MessageBoxW(hwnd(), question.c_str(), caption.c_str(),
                    MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON2) != IDYES)
        return;
    const std::string path = set->path;
    // The check may hold a copy of this set open.
    stopChecking();
    try {
        // Never while a run or a restore works on the save folder.
        const sync::GuardedDeletion deletion = sync::DeleteWithSafeguards(saveDirectory_, path);
        const backup::DeletedSet& deleted = deletion.deleted;
        if (deletion.outcome != sync::GuardedOutcome::Done) {
            messageBox(widen(texts::Chinese(deletion.refusal)), MB_ICONSTOP);
        } else if (!deleted.stayed.empty()) {
            // Exactly what stayed, by name.
            const std::string separator =
                texts::Chinese(texts::Message(texts::MessageId::ListSeparator));
            std::string names;
            for (const std::string& name : deleted.stayed)
                names += (names.empty() ? "" : separator) + name;
            messageBox(WindowText(WindowDeletedPartly,
                                  {deleted.stayedIn, std::to_string(deleted.copiesRemoved), names}),
                       MB_ICONWARNING);
        } else if (!deleted.folderRemoved) {
            messageBox(WindowText(WindowDeletedFolderStays, {path}), MB_ICONINFORMATION);
        }
    } catch (const platform::FileError& error) {
        messageBox(WindowText(WindowCannotDelete, {platform::errorText(error)}), MB_ICONSTOP);
    } catch (const backup::ManifestError& error) {
        messageBox(WindowText(WindowCannotDelete, {error.text()}), MB_ICONSTOP);
    }
    fill();
}

}  // namespace tw::app
