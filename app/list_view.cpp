/*
 * Turns rows, columns and strings into list-view messages. The control itself holds the rows, the
 * selection and the ticks, so no state is kept here. Columns are set up first, and a row must
 * exist before its further cells can be filled.
 */
#include "app/list_view.h"

#include <commctrl.h>

#include "app/app_texts.h"

namespace tw::app {

void SetUpReportList(HWND dialog, HWND list, std::span<const ListColumn> columns) {
    // This replaces the whole set of extended styles, so AddTickBoxes has to come afterwards or
    // its boxes would be lost.
    ListView_SetExtendedListViewStyle(list, LVS_EX_FULLROWSELECT | LVS_EX_LABELTIP);
    for (std::size_t i = 0; i < columns.size(); ++i) {
        RECT width{0, 0, columns[i].widthInDialogUnits, 0};
        // Converts in place by the dialog font's base width over 4: with a base width of 8, 100
        // units become 200 pixels.
        MapDialogRect(dialog, &width);
        std::wstring title = WindowText(columns[i].title);
        LVCOLUMNW column{};
        column.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_SUBITEM;
        column.pszText = title.data();
        column.cx = width.right;
        column.iSubItem = static_cast<int>(i);
        SendMessageW(list, LVM_INSERTCOLUMNW, i, reinterpret_cast<LPARAM>(&column));
    }
}

void ClearList(HWND list) { ListView_DeleteAllItems(list); }

int AddListRow(HWND list, const std::vector<std::wstring>& cells) {
    LVITEMW item{};
    item.mask = LVIF_TEXT;
    item.iItem = ListView_GetItemCount(list);
    item.pszText = const_cast<wchar_t*>(cells.empty() ? L"" : cells[0].c_str());
    // The index the control returns is used for the other cells, as a sorting list may place the
    // row elsewhere than at the end.
    const int row =
        static_cast<int>(SendMessageW(list, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item)));
    for (std::size_t i = 1; i < cells.size(); ++i)
        SetListCell(list, row, static_cast<int>(i), cells[i]);
    return row;
}

void SetListCell(HWND list, int row, int column, const std::wstring& text) {
    LVITEMW item{};
    item.iSubItem = column;
    item.pszText = const_cast<wchar_t*>(text.c_str());
    SendMessageW(list, LVM_SETITEMTEXTW, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
}

int SelectedListRow(HWND list) { return ListView_GetNextItem(list, -1, LVNI_SELECTED); }

void SelectListRow(HWND list, int row) {
    ListView_SetItemState(list, row, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    ListView_EnsureVisible(list, row, FALSE);
}

std::vector<int> SelectedListRows(HWND list) {
    std::vector<int> rows;
    // Each search starts after the row given, so -1 takes in row 0. With rows 1 and 3 selected,
    // the results are 1, 3, then -1, which ends the loop.
    for (int row = ListView_GetNextItem(list, -1, LVNI_SELECTED); row >= 0;
         row = ListView_GetNextItem(list, row, LVNI_SELECTED))
        rows.push_back(row);
    return rows;
}

void AddTickBoxes(HWND list) {
    ListView_SetExtendedListViewStyleEx(list, LVS_EX_CHECKBOXES, LVS_EX_CHECKBOXES);
}

void SetRowTicked(HWND list, int row, bool ticked) {
    ListView_SetCheckState(list, row, ticked ? TRUE : FALSE);
}

bool RowTicked(HWND list, int row) { return ListView_GetCheckState(list, row) != FALSE; }

// Going from image 1 to 2 gives true; from 2 to 1, or a change of selection alone, gives false.
bool ChangeTicks(const NMLISTVIEW& change) {
    // State image 2 is the ticked box, 1 the empty one.
    return (change.uChanged & LVIF_STATE) &&
           (change.uNewState & LVIS_STATEIMAGEMASK) == INDEXTOSTATEIMAGEMASK(2) &&
           (change.uOldState & LVIS_STATEIMAGEMASK) != INDEXTOSTATEIMAGEMASK(2);
}

}  // namespace tw::app
