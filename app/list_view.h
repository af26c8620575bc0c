// The report-style list views of the check's report and the backup manager:
// columns sized in dialog units (so they grow with the dialog's font and the
// screen's DPI), rows of text, one selected row.
#pragma once

#include <windows.h>

#include <span>
#include <string>
#include <vector>

namespace tw::app {

struct ListColumn {
    const wchar_t* title;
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

}  // namespace tw::app
