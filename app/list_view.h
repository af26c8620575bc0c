// The report-style list views of the check's report and the backup manager:
// columns sized in dialog units (so they grow with the dialog's font and the
// screen's DPI), rows of text, selected rows, and tick boxes where a list
// has them.
#pragma once

#include <windows.h>
// clang-format off: commctrl.h needs windows.h first.
#include <commctrl.h>
// clang-format on

#include <span>
#include <string>
#include <vector>

#include "texts/message.h"

namespace tw::app {

struct ListColumn {
    texts::MessageId title;
    int widthInDialogUnits;
};

// Full-row selection and the columns, in order.
void SetUpReportList(HWND dialog, HWND list, std::span<const ListColumn> columns);
void ClearList(HWND list);
// Appends a row; returns its index.
int AddListRow(HWND list, const std::vector<std::wstring>& cells);
void SetListCell(HWND list, int row, int column, const std::wstring& text);
// The selected row, or -1.
int SelectedListRow(HWND list);
// Selects and focuses a row and scrolls it into view.
void SelectListRow(HWND list, int row);
// Every selected row, in order.
std::vector<int> SelectedListRows(HWND list);

// A tick box before each row (LVS_EX_CHECKBOXES); Space toggles the focused
// row's.
void AddTickBoxes(HWND list);
void SetRowTicked(HWND list, int row, bool ticked);
bool RowTicked(HWND list, int row);
// For LVN_ITEMCHANGING / LVN_ITEMCHANGED: true when the change ticks the row.
bool ChangeTicks(const NMLISTVIEW& change);

}  // namespace tw::app
