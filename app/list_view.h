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
// Appends a row for the item `data` of the dialog's own list of things (by
// default its place among the rows added since the list was cleared, which
// is the item's index where rows are added in that list's order); returns
// the row's index. Sorting moves rows, never their data.
int AddListRow(HWND list, const std::vector<std::wstring>& cells, int data = -1);
void SetListCell(HWND list, int row, int column, const std::wstring& text);
// The data of a row, and the row showing a data index (-1 when none does).
int RowData(HWND list, int row);
int RowOfData(HWND list, int data);
// The selected row, or -1.
int SelectedListRow(HWND list);
// Selects and focuses a row and scrolls it into view.
void SelectListRow(HWND list, int row);
// Every selected row, in order.
std::vector<int> SelectedListRows(HWND list);

// Fits each column but the last to its widest cell or its header, whichever
// is wider, so that no text is cut; the last column takes the width the
// others leave in the list (never narrower than its widest cell nor than
// `minimumInDialogUnits`), so that no column hides behind a horizontal
// scroll bar where the texts fit. Called again whenever the rows or their
// texts change, since a vertical scroll bar takes its room.
void FitLastColumn(HWND dialog, HWND list, int minimumInDialogUnits);

// Sorting by a column header: a click sorts the rows by that column, a
// second click on it reverses them. Numbers sort as numbers, other texts
// without regard to case; equal rows keep the order of their data.
struct ListSort {
    int column = -1;  // -1: the rows stand in the order they were added
    bool descending = false;
};
// For LVN_COLUMNCLICK: sorts by `column`, or reverses when it sorts by it.
void SortOnHeaderClick(HWND list, ListSort& sort, int column);
// Sorts the rows as `sort` says and marks the sorted column's header.
void ApplyListSort(HWND list, const ListSort& sort);

// A tick box before each row (LVS_EX_CHECKBOXES); Space toggles the focused
// row's.
void AddTickBoxes(HWND list);
void SetRowTicked(HWND list, int row, bool ticked);
bool RowTicked(HWND list, int row);
// For LVN_ITEMCHANGING / LVN_ITEMCHANGED: true when the change ticks the row.
bool ChangeTicks(const NMLISTVIEW& change);

}  // namespace tw::app
