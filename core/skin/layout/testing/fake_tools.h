// Test doubles of skin controls' surroundings (Windows): a draw tool that
// records what it is asked to draw, and a control window that records what
// its controls hand it and post to it.
#pragma once

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

#include "core/skin/draw/draw_tool.h"
#include "core/skin/layout/control_host.h"
#include "framework/com/com.h"

namespace ox::skintest {

class FakeTool : public ComObject<FakeTool, IVXDrawTool> {
 public:
  static constexpr QiEntry kInterfaces[] = {QiEntryOf<FakeTool, IVXDrawTool>(IID_IUnknown)};

  struct Call {
    RECT rect;
    uint32_t state;
    std::wstring text;
    RECT clip;  // the device context's clip box at the call
  };

  explicit FakeTool(std::wstring name = L"fake", SIZE size = {0, 0}) : name_(std::move(name)), size_(size) {}

  // The tool's region at any size: rect (relative to the tool's rectangle);
  // an empty rect gives no region.
  RECT regionRect = {};
  std::vector<Call> calls;
  int regionsMade = 0;

  std::wstring STDMETHODCALLTYPE GetId() override { return name_; }
  void STDMETHODCALLTYPE Reserved1(WORD, WORD) override {}
  void STDMETHODCALLTYPE SetDPI(int, int) override {}
  void STDMETHODCALLTYPE DrawFrame(HDC dc, const RECT* rect, int) override { Record(dc, rect, 0, nullptr); }
  void STDMETHODCALLTYPE Draw(HDC dc, const RECT* rect, uint32_t state, const wchar_t* text) override {
    Record(dc, rect, state, text);
  }
  HRGN STDMETHODCALLTYPE CreateRegion(int, int) override {
    ++regionsMade;
    if (IsRectEmpty(&regionRect)) return nullptr;
    return CreateRectRgnIndirect(&regionRect);
  }
  void STDMETHODCALLTYPE GetSize(SIZE* out, const wchar_t*) override { *out = size_; }
  BOOL STDMETHODCALLTYPE IsTextTool() override { return FALSE; }
  void STDMETHODCALLTYPE Reserved2(WORD) override {}
  BOOL STDMETHODCALLTYPE HasAlpha() override { return TRUE; }

 private:
  void Record(HDC dc, const RECT* rect, uint32_t state, const wchar_t* text) {
    Call c{*rect, state, text ? text : L"", {}};
    if (dc) GetClipBox(dc, &c.clip);
    calls.push_back(c);
  }
  std::wstring name_;
  SIZE size_;
};

// A control window that records the notification records it receives and
// the commands posted to it, then routes them on as any control window.
class RecordingOwner : public CVXControlHost {
 public:
  struct Record {
    UINT code;
    UINT_PTR id;
    HWND from;
    uint32_t oldState = 0, newState = 0;  // state records
    int32_t pos = 0, min = 0, max = 0;     // slider records
    uint32_t stateAtCommand = 0;           // commands: the control's state then
  };
  std::vector<Record> notifications;
  std::vector<Record> commands;
  // Asked for the control's state when a command arrives.
  std::function<uint32_t(UINT id)> stateOf;
  LRESULT notifyResult = 0;
  // Rectangles repainted at once.
  std::vector<RECT> redraws;
  void RedrawNow(const RECT& rect) override {
    redraws.push_back(rect);
    CVXControlHost::RedrawNow(rect);
  }

  // A hidden top-level window (or a child of parent).
  bool CreateWindowFor(HWND parent = nullptr, UINT id = 0);

  OptResult OnNotify(const NMHDR& header) override;
  OptResult OnCommand(UINT id, UINT code, HWND control) override;
};

// Runs the thread's posted messages until none is left.
void PumpMessages();

}  // namespace ox::skintest
