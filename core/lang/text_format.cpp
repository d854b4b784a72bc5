/*
 * Produces texts in ring buffers that belong to the calling thread and expands macros in them
 * through one process-wide provider. Formatting and string loading first fill one ring text;
 * ExpandMacros takes a second one only when a name was asked, so a single call can use up two of
 * the sixteen. Callers borrow the results and must copy what they want to keep. The time and
 * version functions write to the caller's string and leave the ring alone.
 */
#include "core/lang/text_format.h"

#include <atomic>
#include <mutex>
#include <vector>

#include "core/lang/resource_modules.h"
#include "core/lang/text_macros.h"
#include "core/util/wide.h"
#include "framework/app/app.h"

namespace ox {
namespace {

// One ring takes 16 * 4096 * 2 bytes, 128 KB, so it lives on the heap and is made only when a
// thread first asks for a text.
struct TextRing {
  wchar_t texts[16][kRingTextSize];
  unsigned next = 0;
};

void WINAPI FreeTextRing(void* ring) { delete static_cast<TextRing*>(ring); }

// The fiber-local slot of the rings; its callback frees a thread's ring
// when the thread ends.
class RingSlot {
 public:
  RingSlot() : index_(FlsAlloc(&FreeTextRing)) {}
  ~RingSlot() {
    // FlsFree runs the callback for the rings still stored, so they are freed here too.
    if (index_ != FLS_OUT_OF_INDEXES) FlsFree(index_);
  }
  TextRing* Get() {
    auto* ring = static_cast<TextRing*>(FlsGetValue(index_));
    if (!ring) {
      ring = new TextRing;
      FlsSetValue(index_, ring);
    }
    return ring;
  }

 private:
  DWORD index_;
};

RingSlot& Slot() {
  static RingSlot slot;
  return slot;
}

// Not owned: the provider must outlive its registration. While it is null, texts keep their macros
// as written.
std::atomic<IStrAppCallback*> g_str_callback{nullptr};

class AppNameMacros : public IStrAppCallback {
 public:
  int GetMacroValue(const wchar_t* name, wchar_t* buffer, int size) override {
    if (!name || lstrcmpiW(name, L"AppName") != 0) return 0;
    CAppBase* app = GetApp();
    // With no application or an empty title this returns 0, which ExpandMacros takes as an unknown
    // name, so "$(AppName)" stays in the text.
    return CopyStringN(buffer, app ? app->GetAppTitle().c_str() : L"", size);
  }
};

// Copies text (cut at 4095 characters) into a new ring text.
wchar_t* CopyToRing(std::wstring_view text) {
  wchar_t* slot = NextRingText();
  size_t n = std::min<size_t>(text.size(), kRingTextSize - 1);
  text.copy(slot, n);
  slot[n] = L'\0';
  return slot;
}

}  // namespace

wchar_t* NextRingText() {
  TextRing* ring = Slot().Get();
  // next may stand at 16 between calls: sixteen calls give texts 0 to 15, and the seventeenth
  // wraps and reuses text 0.
  if (ring->next > 15) ring->next = 0;
  return ring->texts[ring->next++];
}

void SetStrAppCallback(IStrAppCallback* callback) { g_str_callback = callback; }
IStrAppCallback* GetStrAppCallback() { return g_str_callback; }

IStrAppCallback* GetAppNameMacros() {
  static AppNameMacros macros;
  return &macros;
}

int CopyStringN(wchar_t* dst, const wchar_t* src, int size) {
  if (!dst || size < 1) return 0;
  int n = 0;
  if (src) {
    // With size 4, "abcdef" becomes "abc" and 3 is returned; one place is kept for the terminator.
    while (n < size - 1 && src[n]) {
      dst[n] = src[n];
      ++n;
    }
  }
  dst[n] = L'\0';
  return n;
}

// Returns the very pointer it was given when no name was asked; ExpandWindowMacros relies on that
// to see whether anything happened.
const wchar_t* ExpandMacros(const wchar_t* text) {
  IStrAppCallback* provider = GetStrAppCallback();
  if (!text || !provider) return text;
  MacroLookup lookup = [provider](std::u16string_view name) -> std::optional<std::u16string> {
    std::wstring n(AsWide(name));
    wchar_t value[kRingTextSize];
    int count = provider->GetMacroValue(n.c_str(), value, kRingTextSize);
    if (count <= 0) return std::nullopt;
    // The count is capped at 4095, so a provider that reports more than it was given room for
    // cannot make this read past value.
    return ToU16(std::wstring_view(value, std::min(count, kRingTextSize - 1)));
  };
  std::u16string expanded;
  if (!ExpandMacroText(AsU16(text), lookup, &expanded)) return text;
  return CopyToRing(AsWide(expanded));
}

const wchar_t* FormatTextV(const wchar_t* format, const std::span<const FormatArg>* args) {
  if (!format) format = L"";
  const wchar_t* text;
  // Null args and an empty list differ: with null the format is copied as it stands, percent signs
  // included, while an empty list still goes through the formatter.
  if (args) {
    text = CopyToRing(AsWide(FormatChecked(AsU16(format), *args)));
  } else {
    text = CopyToRing(format);
  }
  return ExpandMacros(text);
}

const wchar_t* LoadResString(UINT id) {
  wchar_t* slot = NextRingText();
  // LoadString leaves an empty text when the id is unknown, so the slot is terminated either way.
  GetResourceModules().LoadString(id, slot, kRingTextSize);
  return ExpandMacros(slot);
}

BOOL ExpandWindowMacros(HWND window, BOOL children) {
  auto expand = [](HWND w) {
    wchar_t text[kRingTextSize];
    GetWindowTextW(w, text, kRingTextSize);
    const wchar_t* expanded = ExpandMacros(text);
    // Comparing pointers, not contents, avoids setting the text of windows that have no macro.
    if (expanded != text) SetWindowTextW(w, expanded);
  };
  expand(window);
  if (children) {
    for (HWND child = GetWindow(window, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
      expand(child);
    }
  }
  return TRUE;
}

void FormatTimeString(std::wstring* out, const SYSTEMTIME* time, DWORD flags, LCID locale,
                      const wchar_t* format) {
  wchar_t buffer[256];
  int n = GetTimeFormatW(locale, flags, time, format, buffer, 256);
  out->assign(n > 0 ? buffer : L"");
}

BOOL GetFileVersionString(const wchar_t* file, const wchar_t* key, std::wstring* out) {
  DWORD handle = 0;
  DWORD size = GetFileVersionInfoSizeW(file, &handle);
  if (size == 0) return FALSE;
  std::vector<uint8_t> data(size);
  if (!GetFileVersionInfoW(file, 0, size, data.data())) return FALSE;
  // Used when the file names no translation; otherwise the first pair replaces it, for example
  // 0x0407 and 0x04B0 give "040704B0".
  wchar_t translation[16] = L"040904b0";
  struct LangCodePage {
    WORD language;
    WORD code_page;
  }* pairs = nullptr;
  UINT length = 0;
  if (VerQueryValueW(data.data(), L"\\VarFileInfo\\Translation", reinterpret_cast<void**>(&pairs),
                     &length) &&
      length >= sizeof(LangCodePage)) {
    wsprintfW(translation, L"%04X%04X", pairs[0].language, pairs[0].code_page);
  }
  std::wstring query = std::wstring(L"\\StringFileInfo\\") + translation + L"\\" + key;
  wchar_t* value = nullptr;
  UINT chars = 0;
  if (!VerQueryValueW(data.data(), query.c_str(), reinterpret_cast<void**>(&value), &chars)) {
    return FALSE;
  }
  // value points into data, so it is copied before data goes. An empty value leaves out as it was
  // and still returns TRUE.
  if (value && chars > 0 && value[0]) out->assign(value, wcsnlen(value, chars));
  return TRUE;
}

BOOL GetModuleVersionString(HMODULE module, const wchar_t* key, std::wstring* out) {
  wchar_t path[MAX_PATH * 4];
  DWORD n = GetModuleFileNameW(module, path, MAX_PATH * 4);
  // A cut path is refused, since it would name another file or none.
  if (n == 0 || n >= MAX_PATH * 4) return FALSE;
  return GetFileVersionString(path, key, out);
}

}  // namespace ox
