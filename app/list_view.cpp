/*
 * Fills, measures and sorts report-style list controls through window messages; the rows live in
 * the control, and the sort state in the caller's ListSort. A row carries a number tying it to the
 * caller's own item, and that number survives sorting while the row's index does not. Columns come
 * first, then rows, then fitting, which measures what is already there. A header click updates the
 * ListSort, copies the sorted column's texts under the rows' numbers and lets the control call
 * back to compare two numbers at a time.
 */
#include "app/list_view.h"

#include <commctrl.h>

#include <algorithm>
#include <iterator>
#include <map>
#include <string>

#include "app/app_texts.h"

namespace tw::app {

void SetUpReportList(HWND dialog, HWND list, std::span<const ListColumn> columns) {
    // This form of the call replaces the whole extended style, so it has to come before
    // AddTickBoxes, whose bit it would clear.
    ListView_SetExtendedListViewStyle(list, LVS_EX_FULLROWSELECT | LVS_EX_LABELTIP);
    for (std::size_t i = 0; i < columns.size(); ++i) {
        // MapDialogRect scales `right` as a horizontal measure, so the width travels there and
        // comes back in pixels.
        RECT width{0, 0, columns[i].widthInDialogUnits, 0};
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

int AddListRow(HWND list, const std::vector<std::wstring>& cells, int data) {
    LVITEMW item{};
    item.mask = LVIF_TEXT | LVIF_PARAM;
    item.iItem = ListView_GetItemCount(list);
    // A negative `data` is replaced by the new row's index, so no row added here stores a negative
    // number and RowData's -1 stays unambiguous.
    item.lParam = data >= 0 ? data : item.iItem;
    item.pszText = const_cast<wchar_t*>(cells.empty() ? L"" : cells[0].c_str());
    const int row =
        static_cast<int>(SendMessageW(list, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item)));
    // Inserting sets column 0 only; the other cells need the row to exist first.
    for (std::size_t i = 1; i < cells.size(); ++i)
        SetListCell(list, row, static_cast<int>(i), cells[i]);
    return row;
}

void SetListCell(HWND list, int row, int column, const std::wstring& text) {
    LVITEMW item{};
    item.iSubItem = column;
    // The cast only satisfies the structure's type: the control reads this text and does not write
    // to it.
    item.pszText = const_cast<wchar_t*>(text.c_str());
    SendMessageW(list, LVM_SETITEMTEXTW, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
}

// Gives -1 for a negative row, so a "none selected" result can be passed straight in, and also
// when the control cannot read the row.
int RowData(HWND list, int row) {
    if (row < 0) return -1;
    LVITEMW item{};
    item.mask = LVIF_PARAM;
    item.iItem = row;
    if (!SendMessageW(list, LVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&item))) return -1;
    return static_cast<int>(item.lParam);
}

int RowOfData(HWND list, int data) {
    LVFINDINFOW find{};
    find.flags = LVFI_PARAM;
    find.lParam = data;
    // Starting at -1 searches from the first row.
    return static_cast<int>(SendMessageW(list, LVM_FINDITEMW, static_cast<WPARAM>(-1),
                                         reinterpret_cast<LPARAM>(&find)));
}

namespace {

// A list without a header control counts as having no columns, which makes FitLastColumn do
// nothing.
int columnCount(HWND list) {
    const HWND header = ListView_GetHeader(list);
    return header ? Header_GetItemCount(header) : 0;
}

std::wstring cellText(HWND list, int row, int column) {
    // A longer text is cut to 1023 characters and the terminator, so sorting compares no more than
    // that.
    wchar_t buffer[1024] = {};
    LVITEMW item{};
    item.iSubItem = column;
    item.pszText = buffer;
    item.cchTextMax = static_cast<int>(std::size(buffer));
    SendMessageW(list, LVM_GETITEMTEXTW, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
    return buffer;
}

// A cell that is a whole number, as a number; -1 for any other text.
long long numberIn(const std::wstring& text) {
    // Eighteen digits always fit in a long long, so the sum below cannot overflow; a longer run of
    // digits sorts as text. Signs, spaces and separators also make a text, which leaves -1 free as
    // the "not a number" answer.
    if (text.empty() || text.size() > 18) return -1;
    long long value = 0;
    for (const wchar_t c : text) {
        if (c < L'0' || c > L'9') return -1;
        // "407" builds up as 4, 40, 407.
        value = value * 10 + (c - L'0');
    }
    return value;
}

// The sorted column's text of each row, by the row's data: the rows move
// while they are sorted, their data does not.
struct SortRequest {
    std::map<LPARAM, std::wstring> texts;
    bool descending;
};

// The control passes the two rows' data, not their indexes, so the texts come from the map filled
// before the sort began. `at` needs an entry for each row, which ApplyListSort provides.
int CALLBACK compareRows(LPARAM first, LPARAM second, LPARAM request) {
    const auto& [texts, descending] = *reinterpret_cast<const SortRequest*>(request);
    const std::wstring& left = texts.at(first);
    const std::wstring& right = texts.at(second);
    const long long leftNumber = numberIn(left), rightNumber = numberIn(right);
    int order = 0;
    if (leftNumber >= 0 && rightNumber >= 0) {
        // By value, "9" comes before "10"; as text it would come after.
        order = leftNumber < rightNumber ? -1 : leftNumber > rightNumber ? 1 : 0;
    } else if ((leftNumber >= 0) != (rightNumber >= 0)) {
        order = leftNumber >= 0 ? -1 : 1;  // numbers before other texts
    } else {
        order = CompareStringW(LOCALE_USER_DEFAULT, NORM_IGNORECASE, left.c_str(),
                               static_cast<int>(left.size()), right.c_str(),
                               static_cast<int>(right.size())) -
                CSTR_EQUAL;
    }
    // Reversing happens before the tie-break, so equal rows with data 3 and 5 stay in that order
    // in both directions, while numbers move behind other texts when descending.
    if (descending) order = -order;
    if (order != 0) return order;
    return first < second ? -1 : first > second ? 1 : 0;
}

}  // namespace

void FitLastColumn(HWND dialog, HWND list, int minimumInDialogUnits) {
    const int columns = columnCount(list);
    if (columns == 0) return;
    // A header's text needs room for the header's own margins and the sort
    // arrow beside it.
    RECT headerRoom{0, 0, 22, 0};
    MapDialogRect(dialog, &headerRoom);
    const auto headerWidth = [&](int column) {
        wchar_t title[256] = {};
        LVCOLUMNW info{};
        info.mask = LVCF_TEXT;
        info.pszText = title;
        info.cchTextMax = static_cast<int>(std::size(title));
        // A column that cannot be read asks for no width, leaving its cells to decide.
        if (!ListView_GetColumn(list, column, &info)) return 0;
        return ListView_GetStringWidth(list, title) + static_cast<int>(headerRoom.right);
    };
    int others = 0;
    for (int i = 0; i + 1 < columns; ++i) {
        // Autosizing looks at the cells only, so the header's width is checked separately and the
        // wider one wins.
        ListView_SetColumnWidth(list, i, LVSCW_AUTOSIZE);
        const int header = headerWidth(i);
        if (ListView_GetColumnWidth(list, i) < header) ListView_SetColumnWidth(list, i, header);
        others += ListView_GetColumnWidth(list, i);
    }
    // The last column's widest cell (the list measures it with its own font).
    ListView_SetColumnWidth(list, columns - 1, LVSCW_AUTOSIZE);
    int width = std::max(ListView_GetColumnWidth(list, columns - 1), headerWidth(columns - 1));
    RECT minimum{0, 0, minimumInDialogUnits, 0};
    MapDialogRect(dialog, &minimum);
    if (width < minimum.right) width = minimum.right;
    // The client area once the rows are in: without a horizontal scroll
    // bar unless the texts need one.
    RECT client{};
    // Measured after the other columns have their widths, since these can decide whether scroll
    // bars take part of the client area.
    GetClientRect(list, &client);
    const int rest = static_cast<int>(client.right - client.left) - others;
    // With 400 pixels of client area and 250 used by the others, 150 remain: a last column needing
    // 120 gets 150, one needing 180 keeps 180 and the list scrolls sideways. A negative rest also
    // falls back to the needed width.
    ListView_SetColumnWidth(list, columns - 1, rest > width ? rest : width);
}

void SortOnHeaderClick(HWND list, ListSort& sort, int column) {
    if (column < 0) return;
    // Compared with the old column before that is overwritten. Repeated clicks on one column give
    // ascending, descending, ascending; another column starts ascending.
    sort.descending = sort.column == column && !sort.descending;
    sort.column = column;
    ApplyListSort(list, sort);
}

void ApplyListSort(HWND list, const ListSort& sort) {
    if (sort.column < 0) return;
    SortRequest request{{}, sort.descending};
    // The map is keyed by row data, so five rows of which two share a number leave only four
    // entries, and the count check below then keeps both the rows and the arrow as they were.
    for (int row = 0; row < ListView_GetItemCount(list); ++row)
        request.texts[RowData(list, row)] = cellText(list, row, sort.column);
    if (request.texts.size() != static_cast<std::size_t>(ListView_GetItemCount(list)))
        return;  // two rows share their data: not rows of things to sort
    // The message returns only when sorting is done, so the request can live on the stack.
    SendMessageW(list, LVM_SORTITEMS, reinterpret_cast<WPARAM>(&request),
                 reinterpret_cast<LPARAM>(&compareRows));
    // The arrow on the sorted column's header.
    if (const HWND header = ListView_GetHeader(list)) {
        for (int i = 0; i < Header_GetItemCount(header); ++i) {
            HDITEMW item{};
            item.mask = HDI_FORMAT;
            // The present format is read first so that its other flags, such as alignment, are
            // written back unchanged.
            SendMessageW(header, HDM_GETITEMW, static_cast<WPARAM>(i),
                         reinterpret_cast<LPARAM>(&item));
            // Both arrows are cleared on every column, which removes the one left by an earlier
            // sort.
            item.fmt &= ~(HDF_SORTUP | HDF_SORTDOWN);
            if (i == sort.column) item.fmt |= sort.descending ? HDF_SORTDOWN : HDF_SORTUP;
            SendMessageW(header, HDM_SETITEMW, static_cast<WPARAM>(i),
                         reinterpret_cast<LPARAM>(&item));
        }
    }
    // Sorting may have carried the focused row out of sight.
    const int focused = ListView_GetNextItem(list, -1, LVNI_FOCUSED);
    if (focused >= 0) ListView_EnsureVisible(list, focused, FALSE);
}

int SelectedListRow(HWND list) { return ListView_GetNextItem(list, -1, LVNI_SELECTED); }

void SelectListRow(HWND list, int row) {
    // In a list allowing several selected rows, this adds to the selection and does not clear the
    // others.
    ListView_SetItemState(list, row, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    ListView_EnsureVisible(list, row, FALSE);
}

std::vector<int> SelectedListRows(HWND list) {
    std::vector<int> rows;
    // Each search starts after the row just found, so the rows come out ascending and without
    // repeats; no selection gives an empty vector.
    for (int row = ListView_GetNextItem(list, -1, LVNI_SELECTED); row >= 0;
         row = ListView_GetNextItem(list, row, LVNI_SELECTED))
        rows.push_back(row);
    return rows;
}

void AddTickBoxes(HWND list) {
    // The mask limits the change to the tick box bit, keeping the styles SetUpReportList set.
    ListView_SetExtendedListViewStyleEx(list, LVS_EX_CHECKBOXES, LVS_EX_CHECKBOXES);
}

void SetRowTicked(HWND list, int row, bool ticked) {
    ListView_SetCheckState(list, row, ticked ? TRUE : FALSE);
}

bool RowTicked(HWND list, int row) { return ListView_GetCheckState(list, row) != FALSE; }

// Unticking, a mere selection or focus change, and a new row getting its empty box all give false,
// because only a move from another state image to 2 counts.
bool ChangeTicks(const NMLISTVIEW& change) {
    // State image 2 is the ticked box, 1 the empty one.
    return (change.uChanged & LVIF_STATE) &&
           (change.uNewState & LVIS_STATEIMAGEMASK) == INDEXTOSTATEIMAGEMASK(2) &&
           (change.uOldState & LVIS_STATEIMAGEMASK) != INDEXTOSTATEIMAGEMASK(2);
}

}  // namespace tw::app
