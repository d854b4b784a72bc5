// List-view helpers of the AV pages.
#pragma once

#include <windows.h>

#include <string>

namespace ox::wizard::avlist {

// One column as wide as the list (less the scroll bar), full-row
// selection, and an image list whose height fixes the rows' height.
void PrepareList(HWND list, int rowHeight);
// Appends an item with its text and data.
void AddItem(HWND list, const std::wstring& text, LPARAM data);
// The data of the selected item, none without one.
LPARAM SelectedData(HWND list, LPARAM none);

}  // namespace ox::wizard::avlist
