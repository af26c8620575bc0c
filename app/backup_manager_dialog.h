// The backup manager: every backup set of the save folder, newest first, with
// its local time, its number of saves and whether its copies still match its
// manifest. A set can be restored (the main window does that on its run
// thread once this dialog has closed), opened in Explorer or deleted.
#pragma once

#include <array>
#include <atomic>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "backup/backup_sets.h"
#include "backup/restore.h"
#include "platform/win32/ui/dialog.h"

namespace tw::app {

class BackupManagerDialog : public platform::ui::Dialog {
  public:
    explicit BackupManagerDialog(std::string saveDirectory);
    ~BackupManagerDialog() override;

    // After DoModal returned IDOK: the set the player chose and agreed to
    // restore.
    const backup::BackupSetInfo& setToRestore() const { return setToRestore_; }

  protected:
    BOOL OnInitDialog() override;
    std::span<const platform::ui::MessageMapEntry> GetMessageMap() const override;
    void OnRestore();
    void OnOpenFolder();
    void OnDelete();
    // From the checking thread: wParam the row, lParam a SetCheck it hands over.
    void OnSetChecked(UINT row, LPARAM check);
    // Enter in the list restores, as the default button does.
    void OnOK() override { OnRestore(); }

  private:
    // Lists the sets again and starts checking them.
    void fill();
    void stopChecking();
    // The selected set; null (after saying so) when none is.
    const backup::BackupSetInfo* selected();

    static const std::array<platform::ui::MessageMapEntry, 4> kMessageMap;

    std::string saveDirectory_;
    std::vector<backup::BackupSetInfo> sets_;              // as listed, newest first
    std::vector<std::optional<backup::SetCheck>> checks_;  // per row, once checked
    // Reads every copy of every set, so the list shows at once and the
    // integrity column fills in as the sets are checked.
    std::thread checker_;
    std::atomic<bool> stop_{false};
    backup::BackupSetInfo setToRestore_;
};

}  // namespace tw::app
