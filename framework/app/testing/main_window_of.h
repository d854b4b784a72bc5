// For tests: a window object of kind Base that can be the thread's main
// window (IMainWindow), answering every message box with IDOK.
#pragma once

#include <windows.h>

#include "framework/app/app.h"

namespace ox::test {

template <class Base>
class MainWindowOf : public Base, public IMainWindow {
 public:
  using Base::Base;
  HWND GetHwnd() const override { return this->m_hWnd; }
  int ShowMessage(const wchar_t*, UINT, UINT) override { return IDOK; }
  HWND GetActiveFrame() const override { return nullptr; }
  HWND GetVideoPlayer() const override { return nullptr; }
};

}  // namespace ox::test
