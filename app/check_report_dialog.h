// The check's report: what synchronising would do to each save of the
// folder, found by a dry run that wrote nothing. One row per save in the
// folder's order; the rows can be copied as text for asking for help.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "platform/win32/ui/dialog.h"
#include "run/synchronisation_run.h"

namespace tw::app {

// What the report shows, in the player's words.
struct CheckReport {
    std::wstring folder;   // the save folder as the check read it
    std::wstring summary;  // how many saves are in which state
    // File name, state (需要同步 / 已是最新 / 将跳过 / 无法同步), texts that
    // would change, reason.
    std::vector<std::array<std::wstring, 4>> rows;
};

CheckReport CheckReportOf(const sync::RunReport& report);

// The rows as the player copies them: a line naming the folder, the column
// titles, then one line per save, cells separated by tabs, lines by CR LF.
std::wstring CheckReportText(const CheckReport& report);

class CheckReportDialog : public platform::ui::Dialog {
  public:
    explicit CheckReportDialog(CheckReport report);

  protected:
    BOOL OnInitDialog() override;
    std::span<const platform::ui::MessageMapEntry> GetMessageMap() const override;
    // Puts the rows on the clipboard as Unicode text.
    void OnCopy();

  private:
    static const std::array<platform::ui::MessageMapEntry, 1> kMessageMap;
    CheckReport report_;
};

}  // namespace tw::app
