// The backup manager: every backup set of the save folder, newest first, with
// its local time, its number of saves and whether its copies still match its
// manifest; below, the saves of the selected set by name and what restoring
// each would do. A click on a column header of either list sorts it by that
// column, another reverses it. A set, or some of its saves, can be restored (the main window
// does that on its run thread once this dialog has closed); a set can be
// opened in Explorer or deleted.
//
// The sets are checked on a thread of their own that the window never waits
// for: it stops before its next read once told to, and its results for a
// list the window no longer shows are dropped.
#pragma once

#include <array>
#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/list_view.h"
#include "backup/backup_sets.h"
#include "backup/restore.h"
#include "platform/win32/ui/dialog.h"
#include "run/run_safeguards.h"

namespace tw::app {

class BackupManagerDialog : public platform::ui::Dialog {
  public:
    // `game`, when given, is looked for before a restore is agreed: while it
    // runs the manager says so and stays open.
    explicit BackupManagerDialog(std::string saveDirectory, const sync::GameWatch* game = nullptr);
    ~BackupManagerDialog() override;

    // After DoModal returned IDOK: the set the player chose and agreed to
    // restore, and the file names of the saves chosen out of it (empty: the
    // whole set).
    const backup::BackupSetInfo& setToRestore() const { return setToRestore_; }
    const backup::ChosenSaves& savesToRestore() const { return savesToRestore_; }
    // Whether the player agreed to overwrite chosen saves played since the
    // run (the restore keeps their newer play in a set first).
    bool forceRestore() const { return forceRestore_; }

  protected:
    BOOL OnInitDialog() override;
    std::span<const platform::ui::MessageMapEntry> GetMessageMap() const override;
    void OnRestore();
    // Restores the saves selected in the lower list.
    void OnRestoreChosen();
    void OnOpenFolder();
    void OnDelete();
    // From the checking thread: lParam a CheckedSet it hands over.
    void OnSetChecked(UINT, LPARAM checked);
    // The set list's selection shows that set's saves.
    LRESULT OnNotify(UINT, LPARAM header);
    // Enter in the list restores, as the default button does.
    void OnOK() override { OnRestore(); }

  private:
    // Lists the sets again and starts checking them.
    void fill();
    // Tells the checking thread to stop; never waits for it.
    void stopChecking();
    // The selected set; null (after saying so) when none is.
    const backup::BackupSetInfo* selected();
    // Fills the lower list with the saves of the selected set.
    void showSaves();
    // Asks whether to restore `names` of `set` (empty: the whole set); true
    // when the player agreed.
    bool askRestore(const backup::BackupSetInfo& set, const backup::ChosenSaves& names);
    // False, after saying so, while the game runs (or cannot be looked for).
    bool gameClosed();

    static const std::array<platform::ui::MessageMapEntry, 6> kMessageMap;

    std::string saveDirectory_;
    const sync::GameWatch* game_;
    std::vector<backup::BackupSetInfo> sets_;  // as listed, newest first
    // Per row, once checked: the set's integrity and each save's outlook.
    std::vector<std::optional<backup::SetInspection>> inspections_;
    // The checking thread's stop signal, shared with it; a new one for each
    // listing, whose number the thread's results carry.
    std::shared_ptr<std::atomic<bool>> stop_;
    unsigned listing_ = 0;
    backup::BackupSetInfo setToRestore_;
    backup::ChosenSaves savesToRestore_;
    ListSort setSort_;             // none: newest first
    ListSort saveSort_{0, false};  // by name
    bool forceRestore_ = false;
};

}  // namespace tw::app
