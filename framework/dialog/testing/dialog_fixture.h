// The fixture of the dialog and property-sheet tests: an application
// object (the modal loops pre-translate through it), the common controls,
// and a visible owner window.
#pragma once

#include <windows.h>
#include <commctrl.h>
#include <gtest/gtest.h>

#include <string>

#include "framework/app/app.h"
#include "framework/window/window.h"

namespace ox::test {

class DialogFixture : public testing::Test {
 protected:
  void SetUp() override {
    SetApp(&app_);
    INITCOMMONCONTROLSEX icc = {sizeof icc, ICC_WIN95_CLASSES | ICC_INTERNET_CLASSES};
    InitCommonControlsEx(&icc);
    owner_.CreateEx(0, CWnd::RegisterWndClass(0), L"Owner", WS_POPUP | WS_VISIBLE | WS_CAPTION, 20,
                    20, 300, 200, nullptr, nullptr);
  }
  void TearDown() override {
    owner_.DestroyWindow();
    SetApp(nullptr);
  }
  static void Click(CWnd& dialog, int id) {
    ::SendMessageW(::GetDlgItem(dialog.m_hWnd, id), BM_CLICK, 0, 0);
  }

  CAppBase app_;
  CWnd owner_;
};

}  // namespace ox::test
