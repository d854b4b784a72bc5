/*
 * Shows messages through the main window or a default box, and turns failure codes into user text.
 * The text comes from the first source that has one: language string, stream error name, system
 * message, general failure string. Whatever was found is then put into an outer format together
 * with the code.
 */
#include "core/lang/app_message.h"

#include <vector>

#include "core/lang/checked_format.h"
#include "core/lang/error_keys.h"
#include "core/lang/res_db.h"
#include "core/stream/stream_errors.h"
#include "core/util/text_helpers.h"
#include "core/util/wide.h"
#include "framework/app/app.h"

namespace ox {

int AppMessageBox(const wchar_t* text, UINT type, UINT helpId) {
  if (IMainWindow* main = GetThreadMainWindow()) return main->ShowMessage(text, type, helpId);
  return AppDefaultMessageBox(text, type, helpId);
}

void FormatErrorMessage(std::wstring* out, HRESULT code, const wchar_t* arguments,
                        const wchar_t* format) {
  const uint32_t ucode = static_cast<uint32_t>(code);
  std::vector<std::u16string> parts;
  if (arguments && *arguments) {
    parts = SplitPipeList(AsU16(arguments));
    if (parts.size() > 10) parts.resize(10);
  }
  const CResDB& db = GetLanguageDB();
  std::wstring text;
  // Whether arguments exist takes part in the choice of the string.
  ErrorMessageKey key = FindErrorMessageKey(ucode, !parts.empty());
  if (key.key) {
    text = db.GetText(reinterpret_cast<const wchar_t*>(key.key));
    if (key.with_parts) {
      std::vector<FormatArg> args(parts.begin(), parts.end());
      text = ToWide(FormatChecked(AsU16(text), args));
    }
  }
  // Also reached when a key was found but its language string is empty.
  if (text.empty()) {
    if (std::optional<std::u16string> name = GetStreamErrorName(ucode)) {
      text = ToWide(*name);
    } else {
      wchar_t buffer[4096] = L"";
      // No inserts are passed, so placeholders must stay as they are. On failure n is 0 and the
      // general string follows.
      DWORD n = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                               ucode, LANG_USER_DEFAULT, buffer, 4096, nullptr);
      text.assign(buffer, n);
      if (text.empty()) text = db.GetText(L"format.error.operation.failed");
    }
  }
  // Texts of fewer than two characters get no line break.
  if (text.size() >= 2 && text.back() != L'\r' && text.back() != L'\n') text += L"\r\n";
  std::wstring outer = format ? std::wstring(format) : db.GetText(L"format.error");
  *out = ToWide(FormatChecked(AsU16(outer), {FormatArg(text), FormatArg(ucode)}));
}

std::wstring FormatErrorMessage(HRESULT code) {
  std::wstring text;
  FormatErrorMessage(&text, code);
  return text;
}

}  // namespace ox
