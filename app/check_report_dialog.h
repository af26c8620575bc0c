// The check's report: what synchronising would do to each save of the
// folder, found by a dry run that wrote no save. One row per save, by name
// (a click on a column header sorts by that column, another reverses); the rows can be copied as
// text for asking for help. The saves that need a synchronisation are ticked, and the player can
// have the ticked ones synchronised.
#pragma once

#include <array>
#include <set>
#include <string>
#include <vector>

#include "app/list_view.h"
#include "platform/win32/ui/dialog.h"
#include "run/synchronisation_run.h"

namespace tw::app {

// What the report shows, in the player's words.
struct CheckReport {
    std::wstring folder;   // the save folder as the check read it
    std::wstring summary;  // how many saves are in which state
    // File name, state (需要同步 / 已是最新 / 将跳过 / 无法同步), the scenario
    // file the save uses, texts that would change, reason.
    std::vector<std::array<std::wstring, 5>> rows;
    std::vector<std::string> files;  // each row's file name, as the run finds it
    std::vector<bool> needsSync;     // each row's: only these can be ticked
};

CheckReport CheckReportOf(const sync::RunReport& report);

// The rows as the player copies them (in the list's order): a line naming
// the folder, the column titles, then one line per save, cells separated by tabs, lines by CR LF.
std::wstring CheckReportText(const CheckReport& report);

class CheckReportDialog : public platform::ui::Dialog {
  public:
    explicit CheckReportDialog(CheckReport report);

    // After DoModal returned IDOK: the file names of the ticked saves, which
    // the player asked to have synchronised.
    const std::set<std::string>& chosenSaves() const { return chosen_; }

  protected:
    BOOL OnInitDialog() override;
    std::span<const platform::ui::MessageMapEntry> GetMessageMap() const override;
    // Puts the rows on the clipboard as Unicode text.
    void OnCopy();
    // Ends the dialog with the ticked saves as the ones to synchronise.
    void OnSyncChosen();
    // The list's notifications: a save that needs no synchronisation cannot
    // be ticked; the button follows the ticks.
    LRESULT OnNotify(UINT, LPARAM header);

  private:
    std::set<std::string> tickedSaves() const;

    static const std::array<platform::ui::MessageMapEntry, 3> kMessageMap;
    CheckReport report_;
    std::set<std::string> chosen_;
    ListSort sort_;
};

}  // namespace tw::app
