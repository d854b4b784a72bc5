// The application's message box and the user texts of failure codes.
#pragma once

#include <windows.h>

#include <string>

namespace ox {

// Shows text through the thread's main window (its ShowMessage) when there
// is one, else through the application's default message box. The button.
int AppMessageBox(const wchar_t* text, UINT type, UINT helpId = 0);

// The user text of a failure: the language string chosen by code (with the
// '|'-separated arguments, at most 10 parts, for the codes that take them),
// else the stream transport's name of the code, else the system's message,
// else "format.error.operation.failed"; then formatted with format (null:
// the language string "format.error") given the text and the code.
void FormatErrorMessage(std::wstring* out, HRESULT code, const wchar_t* arguments = nullptr,
                        const wchar_t* format = nullptr);
std::wstring FormatErrorMessage(HRESULT code);

}  // namespace ox
