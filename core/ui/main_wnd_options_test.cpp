// The options sheet and the box dialogs as the program opens them: through
// the frames' menu commands in the program's own run, with the sheet's
// pages driven inside its modal loop, message boxes answered and the file
// dialog's choice given by the test.
#include <gtest/gtest.h>

#include <windows.h>
#include <commctrl.h>
#include <prsht.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/box/box_config.h"
#include "core/box/oxil_link.h"
#include "core/lang/res_db.h"
#include "core/net/proxy_config.h"
#include "core/settings/app_settings.h"
#include "core/settings/command_ranges.h"
#include "core/ui/boxdlg/box_directory.h"
#include "core/ui/frame_fullscreen.h"
#include "core/ui/frame_video.h"
#include "core/ui/main_wnd.h"
#include "core/ui/options/options_dlg.h"
#include "core/ui/options/options_resource.h"
#include "core/ui/testing/player_window_test.h"
#include "framework/app/app.h"
#include "framework/app/testing/program_folder.h"
#include "framework/dialog/dialog.h"
#include "framework/menu/menu.h"
#include "framework/routing/cmd_ui.h"
#include "framework/seams/seams.h"
#include "tests/support/input_in_front.h"
#include "tests/support/screenshot.h"

namespace ox {
namespace {

using test::InputInFront;
using test::MessageBoxAnswers;
using test::PlayerRun;

std::wstring Folder() { return GetProgramFolder(); }

std::wstring ItemText(HWND dialog, int id) {
  wchar_t text[512] = {};
  GetDlgItemTextW(dialog, id, text, 512);
  return text;
}

std::vector<std::wstring> ComboTexts(HWND dialog, int id) {
  std::vector<std::wstring> texts;
  HWND combo = GetDlgItem(dialog, id);
  const int count = static_cast<int>(SendMessageW(combo, CB_GETCOUNT, 0, 0));
  for (int i = 0; i < count; ++i) {
    wchar_t text[256] = {};
    SendMessageW(combo, CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text));
    texts.push_back(text);
  }
  return texts;
}

void Click(CWnd& page, int id) {
  HWND button = GetDlgItem(page.m_hWnd, id);
  page.SendMessage(WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(button));
}

void SetCheck(CWnd& page, int id, bool on) {
  CheckDlgButton(page.m_hWnd, id, on ? BST_CHECKED : BST_UNCHECKED);
  Click(page, id);
}

void Choose(CWnd& page, int id, int index) {
  HWND combo = GetDlgItem(page.m_hWnd, id);
  SendMessageW(combo, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
  page.SendMessage(WM_COMMAND, MAKEWPARAM(id, CBN_SELCHANGE), reinterpret_cast<LPARAM>(combo));
}

void PressApply(COptionsDlg& sheet) {
  sheet.SendMessage(WM_COMMAND, MAKEWPARAM(kApplyNowButton, BN_CLICKED),
                    reinterpret_cast<LPARAM>(GetDlgItem(sheet.m_hWnd, kApplyNowButton)));
}

std::wstring Ini(const wchar_t* section, const wchar_t* key) {
  wchar_t text[512] = {};
  GetPrivateProfileStringW(section, key, L"", text, 512, (Folder() + L"OXCore.ini").c_str());
  return text;
}

std::string ReadBytes(const std::wstring& path) {
  std::ifstream in(std::filesystem::path(path), std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool WriteBytes(const std::wstring& path, const std::string& bytes) {
  std::ofstream out(std::filesystem::path(path), std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

// The sheet of a modal step (fails the test when it is another window).
COptionsDlg* SheetOf(CWnd& modal) {
  auto* sheet = dynamic_cast<COptionsDlg*>(&modal);
  const std::wstring title = modal.GetWindowText();
  EXPECT_NE(sheet, nullptr) << "the modal window is not the options sheet: \""
                            << std::string(title.begin(), title.end()) << "\"";
  return sheet;
}

// Opens the options sheet from the video frame's menu command and runs the
// steps inside its modal loop (and the dialogs it opens).
void OptionsFromMenu(CMainWnd& main, std::vector<ModalDriver::Step> steps, UINT command = kCmdOptions) {
  ModalDriver driver(std::move(steps), 20000);
  main.GetVideoFrame()->SendMessage(WM_COMMAND, command, 0);
  EXPECT_FALSE(driver.timedOut());
}

TEST_F(PlayerRun, MenusOpenTheOptionsSheetAndTheBoxDialogs) {
  Run(L"", SW_SHOWNORMAL, [&](CMainWnd& main) {
    CFrameVideo* video = main.GetVideoFrame();
    EXPECT_TRUE(CommandEnabled(*video, kCmdOptions));
    EXPECT_TRUE(CommandEnabled(*video, kCmdViewDevices));
    EXPECT_TRUE(CommandEnabled(*video, kCmdHelpAbout));
    // The box's properties wait for a connected box.
    EXPECT_FALSE(CommandEnabled(*video, kCmdBoxProperties));
    HMENU menu = video->GetFrameMenu();
    ASSERT_NE(menu, nullptr);
    HMENU player = GetSubMenu(menu, 0);
    EXPECT_EQ(GetMenuItemID(player, 0), kCmdViewDevices);
    EXPECT_EQ(GetMenuItemID(player, 1), kCmdBoxProperties);
    EXPECT_EQ(GetMenuItemID(player, 2), kCmdOptions);
    EXPECT_EQ(GetMenuItemID(GetSubMenu(menu, 3), 0), kCmdHelpAbout);

    std::vector<std::wstring> tabs;
    std::wstring caption;
    int pages = 0;
    bool languageShown = true;
    OptionsFromMenu(main, {[&](CWnd& modal) {
      COptionsDlg* sheet = SheetOf(modal);
      if (!sheet) return;
      caption = sheet->GetWindowText();
      pages = sheet->GetPageCount();
      HWND tab = PropSheet_GetTabControl(sheet->m_hWnd);
      for (int i = 0; i < TabCtrl_GetItemCount(tab); ++i) {
        wchar_t text[64] = {};
        TCITEMW item = {};
        item.mask = TCIF_TEXT, item.pszText = text, item.cchTextMax = 64;
        TabCtrl_GetItem(tab, i, &item);
        tabs.push_back(text);
      }
      sheet->SetActivePage(&sheet->m_advanced);
      // Only the English file is installed: no choice, no combo.
      languageShown = IsWindowVisible(GetDlgItem(sheet->m_advanced.m_hWnd, IDC_ADV_LANGUAGE)) != FALSE ||
                      IsWindowVisible(GetDlgItem(sheet->m_advanced.m_hWnd, IDC_ADV_LANGUAGE_LABEL)) != FALSE;
      PropSheet_PressButton(sheet->m_hWnd, PSBTN_CANCEL);
    }});
    EXPECT_EQ(caption, L"Options");
    EXPECT_EQ(pages, 5);
    EXPECT_EQ(tabs, (std::vector<std::wstring>{L"Stream", L"Encoding", L"Connection", L"Advanced", L"Skins"}));
    EXPECT_FALSE(languageShown);

    std::wstring directoryClass;
    {
      ModalDriver driver({[&](CWnd& modal) {
        directoryClass = dynamic_cast<CBoxDirectoryDlg*>(&modal) ? L"directory" : modal.GetWindowText();
        modal.SendMessage(WM_COMMAND, IDCANCEL, 0);
      }}, 20000);
      video->SendMessage(WM_COMMAND, kCmdViewDevices, 0);
      EXPECT_FALSE(driver.timedOut());
    }
    EXPECT_EQ(directoryClass, L"directory");
    std::wstring about;
    {
      ModalDriver driver({[&](CWnd& modal) {
        about = modal.GetWindowText();
        modal.SendMessage(WM_COMMAND, IDOK, 0);
      }}, 20000);
      video->SendMessage(WM_COMMAND, kCmdHelpAbout, 0);
      EXPECT_FALSE(driver.timedOut());
    }
    EXPECT_NE(about.find(L"About"), std::wstring::npos) << about;
  });
}

TEST_F(PlayerRun, ApplyButtonReachesTheMainWindowAndAFailedCheckStopsIt) {
  MessageBoxAnswers answers({IDOK});
  Run(L"", SW_SHOWNORMAL, [&](CMainWnd& main) {
    const DWORD flagsBefore = main.TestWarningFlags(0xFFFFFFFF);
    ASSERT_EQ(flagsBefore & kWarnConnectLastBox, 0u);
    DWORD flagsAfterFailure = 0, flagsAfterApply = 0;
    bool proxyPasswordHidden = false;
    ProxyConfig proxyAfterApply;
    OptionsFromMenu(main, {[&](CWnd& modal) {
      COptionsDlg* sheet = SheetOf(modal);
      if (!sheet) return;
      // A changed switch, then a precharge time out of range on the stream
      // page: Apply stops at the check, before the main window hears.
      sheet->SetActivePage(&sheet->m_advanced);
      SetCheck(sheet->m_advanced, IDC_ADV_RECONNECT, true);
      sheet->SetActivePage(&sheet->m_stream);
      CheckDlgButton(sheet->m_stream.m_hWnd, IDC_STR_AUTOMATIC, BST_UNCHECKED);
      CheckDlgButton(sheet->m_stream.m_hWnd, IDC_STR_MANUAL, BST_CHECKED);
      Click(sheet->m_stream, IDC_STR_MANUAL);
      SetDlgItemTextW(sheet->m_stream.m_hWnd, IDC_STR_PRECHARGE, L"99");
      PressApply(*sheet);
      flagsAfterFailure = main.TestWarningFlags(0xFFFFFFFF);
      // Mended, with a proxy: Apply reaches the main window.
      SetDlgItemTextW(sheet->m_stream.m_hWnd, IDC_STR_PRECHARGE, L"9");
      sheet->SetActivePage(&sheet->m_connect);
      SetCheck(sheet->m_connect, IDC_CON_USE_PROXY, true);
      Choose(sheet->m_connect, IDC_CON_TYPE, 2);  // SOCKS 5
      SetDlgItemTextW(sheet->m_connect.m_hWnd, IDC_CON_ADDRESS, L"proxy.example");
      SetDlgItemTextW(sheet->m_connect.m_hWnd, IDC_CON_PORT, L"8080");
      SetDlgItemTextW(sheet->m_connect.m_hWnd, IDC_CON_PASSWORD, L"s3cret");
      proxyPasswordHidden =
          (GetWindowLongPtrW(GetDlgItem(sheet->m_connect.m_hWnd, IDC_CON_PASSWORD), GWL_STYLE) & ES_PASSWORD) != 0;
      PressApply(*sheet);
      flagsAfterApply = main.TestWarningFlags(0xFFFFFFFF);
      proxyAfterApply = GetProxyConfig();
      PropSheet_PressButton(sheet->m_hWnd, PSBTN_CANCEL);
    }});
    EXPECT_EQ(flagsAfterFailure, flagsBefore);
    EXPECT_EQ(flagsAfterApply, flagsBefore | kWarnConnectLastBox);
    EXPECT_EQ(proxyAfterApply.use_proxy, 1);
    EXPECT_EQ(proxyAfterApply.kind, 2);
    EXPECT_EQ(proxyAfterApply.address, L"proxy.example");
    EXPECT_EQ(proxyAfterApply.port, 8080);
    EXPECT_EQ(proxyAfterApply.password, L"s3cret");
    EXPECT_TRUE(proxyPasswordHidden) << "the proxy's password edit never shows its text";
    // The player's settings went to the file; the proxy's password never
    // in the clear.
    EXPECT_EQ(Ini(L"PlayerProperties", L"PrechargeTime"), L"9");
    EXPECT_EQ(Ini(L"Connection", L"ProxyAddress"), L"proxy.example");
    std::wstring stored;
    for (const wchar_t* key : {L"ProxyPassword", L"ProxyPasswd"}) stored += Ini(L"Connection", key);
    EXPECT_EQ(stored.find(L"s3cret"), std::wstring::npos);

    // Switching the proxy off keeps its address and port for next time.
    OptionsFromMenu(main, {[&](CWnd& modal) {
      COptionsDlg* sheet = SheetOf(modal);
      if (!sheet) return;
      sheet->SetActivePage(&sheet->m_connect);
      EXPECT_TRUE(IsWindowEnabled(GetDlgItem(sheet->m_connect.m_hWnd, IDC_CON_PASSWORD)));
      Choose(sheet->m_connect, IDC_CON_TYPE, 1);  // SOCKS 4: no account
      EXPECT_FALSE(IsWindowEnabled(GetDlgItem(sheet->m_connect.m_hWnd, IDC_CON_USER)));
      EXPECT_FALSE(IsWindowEnabled(GetDlgItem(sheet->m_connect.m_hWnd, IDC_CON_PASSWORD)));
      SetCheck(sheet->m_connect, IDC_CON_USE_PROXY, false);
      PropSheet_PressButton(sheet->m_hWnd, PSBTN_OK);
    }});
    EXPECT_EQ(GetProxyConfig().use_proxy, 0);
    EXPECT_EQ(GetProxyConfig().address, L"proxy.example");
    EXPECT_EQ(GetProxyConfig().port, 8080);
    GetProxyConfig() = ProxyConfig();
    GetProxyConfig().Exchange(TRUE);
  });
  ASSERT_FALSE(answers.requests().empty());
  EXPECT_NE(answers.requests()[0].text.find(L"between 1 and 15"), std::wstring::npos) << answers.requests()[0].text;
  for (const auto& request : answers.requests()) EXPECT_EQ(request.text.find(L"s3cret"), std::wstring::npos);
  EXPECT_EQ(ReadLog().find("s3cret"), std::string::npos) << "no password in the run's log";
}

// As a person uses the sheet, with real clicks: showing each page (its tab
// clicked) leaves Apply off, for nothing changed; a radio clicked is the
// only one of its group checked and turns Apply on, and Apply (clicked)
// stores the choice.
TEST_F(PlayerRun, ShowingPagesChangesNothingAndClickedRadiosApply) {
  Run(L"", SW_SHOWNORMAL, [&](CMainWnd& main) {
    std::vector<int> applyOnAfterShowing;
    int pages = 0;
    bool applyOnAfterClick = false, manualAlone = false, customAlone = false, applyOffAfterApply = false;
    OptionsFromMenu(main, {[&](CWnd& modal) {
      COptionsDlg* sheet = SheetOf(modal);
      if (!sheet) return;
      HWND tab = sheet->GetTabControl()->m_hWnd;
      HWND apply = GetDlgItem(sheet->m_hWnd, kApplyNowButton);
      auto show = [&](int index) {
        RECT item = {};
        TabCtrl_GetItemRect(tab, index, &item);
        return InputInFront(
            tab, [&] { test::ClickWindowAt(tab, {(item.left + item.right) / 2, (item.top + item.bottom) / 2}); },
            [&] { return sheet->GetActiveIndex() == index; });
      };
      auto click = [&](CWnd& page, int id) {
        HWND radio = GetDlgItem(page.m_hWnd, id);
        return InputInFront(radio, [&] { test::ClickWindow(radio); },
                            [&] { return SendMessageW(radio, BM_GETCHECK, 0, 0) == BST_CHECKED; });
      };
      pages = TabCtrl_GetItemCount(tab);
      for (int i = 0; i < pages; ++i) {
        EXPECT_TRUE(show(i)) << "page " << i;
        if (IsWindowEnabled(apply)) applyOnAfterShowing.push_back(i);
      }
      ASSERT_TRUE(show(sheet->GetPageIndex(&sheet->m_encode)));
      ASSERT_TRUE(click(sheet->m_encode, IDC_ENC_CUSTOM));
      customAlone = !IsDlgButtonChecked(sheet->m_encode.m_hWnd, IDC_ENC_AUTOMATIC) &&
                    IsWindowEnabled(GetDlgItem(sheet->m_encode.m_hWnd, IDC_ENC_BITRATE));
      ASSERT_TRUE(show(sheet->GetPageIndex(&sheet->m_stream)));
      const bool wasManual = IsDlgButtonChecked(sheet->m_stream.m_hWnd, IDC_STR_MANUAL) == BST_CHECKED;
      ASSERT_TRUE(click(sheet->m_stream, wasManual ? IDC_STR_AUTOMATIC : IDC_STR_MANUAL));
      ASSERT_TRUE(click(sheet->m_stream, IDC_STR_MANUAL));
      manualAlone = !IsDlgButtonChecked(sheet->m_stream.m_hWnd, IDC_STR_AUTOMATIC) &&
                    IsWindowEnabled(GetDlgItem(sheet->m_stream.m_hWnd, IDC_STR_PRECHARGE));
      applyOnAfterClick = IsWindowEnabled(apply) != FALSE;
      applyOffAfterApply =
          InputInFront(apply, [&] { test::ClickWindow(apply); }, [&] { return !IsWindowEnabled(apply); });
      PropSheet_PressButton(sheet->m_hWnd, PSBTN_CANCEL);
    }});
    EXPECT_GE(pages, 5);
    EXPECT_EQ(applyOnAfterShowing, std::vector<int>{}) << "pages that turned Apply on by showing";
    EXPECT_TRUE(customAlone);
    EXPECT_TRUE(manualAlone);
    EXPECT_TRUE(applyOnAfterClick);
    EXPECT_TRUE(applyOffAfterApply);
    EXPECT_EQ(Ini(L"PlayerProperties", L"PrechargeAuto"), L"0");
  });
}

// The one-click toggle clicked on the advanced page and confirmed with OK
// is the stored choice, and a change of mode afterwards (the video frame
// stores its placement) keeps it.
TEST_F(PlayerRun, OneClickToggleFromOptionsOutlivesAModeChange) {
  struct Case {
    int storedBefore;    // Main/AttachFrameVideoPanels before the sheet opens
    const wchar_t* ini;  // after OK and after the mode change
  };
  for (const Case& c : {Case{0, L"1"}, Case{1, L"0"}}) {
    SCOPED_TRACE(c.storedBefore);
    app().WriteProfileInt(L"Main", L"AttachFrameVideoPanels", c.storedBefore);
    Run(L"", SW_SHOWNORMAL, [&](CMainWnd& main) {
      bool shownChecked = false, clicked = false;
      OptionsFromMenu(main, {[&](CWnd& modal) {
        COptionsDlg* sheet = SheetOf(modal);
        if (!sheet) return;
        HWND tab = sheet->GetTabControl()->m_hWnd;
        const int index = sheet->GetPageIndex(&sheet->m_advanced);
        RECT item = {};
        TabCtrl_GetItemRect(tab, index, &item);
        ASSERT_TRUE(InputInFront(
            tab, [&] { test::ClickWindowAt(tab, {(item.left + item.right) / 2, (item.top + item.bottom) / 2}); },
            [&] { return sheet->GetActiveIndex() == index; }));
        HWND check = GetDlgItem(sheet->m_advanced.m_hWnd, IDC_ADV_ONE_CLICK);
        const UINT before = static_cast<UINT>(SendMessageW(check, BM_GETCHECK, 0, 0));
        shownChecked = before == (c.storedBefore ? BST_UNCHECKED : BST_CHECKED);
        clicked = InputInFront(check, [&] { test::ClickWindow(check); },
                               [&] { return SendMessageW(check, BM_GETCHECK, 0, 0) != before; });
        HWND ok = GetDlgItem(sheet->m_hWnd, IDOK);
        // Taken: the sheet has ended.
        InputInFront(ok, [&] { test::ClickWindow(ok); },
                     [&] { return !PropSheet_GetCurrentPageHwnd(sheet->m_hWnd); });
      }});
      EXPECT_TRUE(shownChecked);
      EXPECT_TRUE(clicked);
      EXPECT_EQ(Ini(L"Main", L"AttachFrameVideoPanels"), c.ini);
      CFrameVideo* video = main.GetVideoFrame();
      video->SendMessage(WM_COMMAND, kCmdFullScreen, 0);
      ASSERT_EQ(main.GetShowMode(), kShowFullScreen);
      main.GetFullScreenFrame()->SendMessage(WM_COMMAND, kCmdFullScreen, 0);
      ASSERT_EQ(main.GetShowMode(), kShowWindowed);
      EXPECT_EQ(Ini(L"Main", L"AttachFrameVideoPanels"), c.ini);
      EXPECT_EQ(video->IsKeepPanels() != FALSE, c.storedBefore == 0);
    });
    EXPECT_EQ(Ini(L"Main", L"AttachFrameVideoPanels"), c.ini) << "after the program ends";
  }
}

TEST_F(PlayerRun, EncoderProfileAndLanQualityRoundTrip) {
  // A stored profile 5 and a LAN level with a hole; custom values stored.
  test::WriteTextFile(Folder() + L"OXCore.ini",
                      L"[Main]\r\n[EncodeConrol]\r\nFixedEncoding=0\r\nProfile=5\r\nBitRate=700\r\n"
                      L"HiResLAN=1\r\nVeryHiResLAN=0\r\nUltraHiResLAN=1\r\n",
                      test::TextEncoding::kAnsi);
  int profileItem = -1, lanLevel = 0;
  std::wstring lanText;
  Run(L"", SW_SHOWNORMAL, [&](CMainWnd& main) {
    OptionsFromMenu(main, {[&](CWnd& modal) {
      COptionsDlg* sheet = SheetOf(modal);
      if (!sheet) return;
      sheet->SetActivePage(&sheet->m_stream);
      lanLevel = static_cast<int>(SendDlgItemMessageW(sheet->m_stream.m_hWnd, IDC_STR_LAN_QUALITY, TBM_GETPOS, 0, 0));
      lanText = ItemText(sheet->m_stream.m_hWnd, IDC_STR_LAN_TEXT);
      sheet->SetActivePage(&sheet->m_encode);
      profileItem = static_cast<int>(SendDlgItemMessageW(sheet->m_encode.m_hWnd, IDC_ENC_PROFILE, CB_GETCURSEL, 0, 0));
      PropSheet_PressButton(sheet->m_hWnd, PSBTN_OK);
    }});
  });
  EXPECT_EQ(lanLevel, 3);
  EXPECT_EQ(lanText, L"Level 3 of 4: the higher, the more the network carries.");
  EXPECT_EQ(profileItem, 2);
  // Saved back: the profile as 2, the level as its three flags, and the
  // custom values untouched by the automatic choice.
  EXPECT_EQ(Ini(L"EncodeConrol", L"Profile"), L"2");
  EXPECT_EQ(Ini(L"EncodeConrol", L"HiResLAN"), L"1");
  EXPECT_EQ(Ini(L"EncodeConrol", L"VeryHiResLAN"), L"1");
  EXPECT_EQ(Ini(L"EncodeConrol", L"UltraHiResLAN"), L"0");
  EXPECT_EQ(Ini(L"EncodeConrol", L"BitRate"), L"700");
}

TEST_F(PlayerRun, PartnerEditionHasNoConnectionPageAndTheLastPageComesBack) {
  test::WriteTextFile(Folder() + L"OXCore.ini", L"[Main]\r\nOEM=HALVERN\r\n", test::TextEncoding::kAnsi);
  Run(L"", SW_SHOWNORMAL, [&](CMainWnd& main) {
    std::vector<UINT> templates;
    OptionsFromMenu(main, {[&](CWnd& modal) {
      COptionsDlg* sheet = SheetOf(modal);
      if (!sheet) return;
      for (int i = 0; i < sheet->GetPageCount(); ++i) templates.push_back(sheet->GetPage(i)->m_nIDTemplate);
      sheet->SetActivePage(&sheet->m_skins);
      PropSheet_PressButton(sheet->m_hWnd, PSBTN_CANCEL);
    }});
    EXPECT_EQ(templates, (std::vector<UINT>{IDD_PG_STREAM, IDD_PG_ENCODE, IDD_PG_ADVANCED, IDD_PG_SKINS}));
    int reopened = -1;
    OptionsFromMenu(main, {[&](CWnd& modal) {
      COptionsDlg* sheet = SheetOf(modal);
      if (!sheet) return;
      reopened = sheet->GetActiveIndex();
      PropSheet_PressButton(sheet->m_hWnd, PSBTN_CANCEL);
    }});
    EXPECT_EQ(reopened, 3);
    // The status line's command opens the encoding page.
    OptionsFromMenu(main, {[&](CWnd& modal) {
      COptionsDlg* sheet = SheetOf(modal);
      if (!sheet) return;
      reopened = sheet->GetActiveIndex();
      PropSheet_PressButton(sheet->m_hWnd, PSBTN_CANCEL);
    }}, kCmdStatusCorvyd);
    EXPECT_EQ(reopened, 1);
  });
}

// Language files as data: a copy of the English file under another name,
// and one without a language name.
void InstallLanguages() {
  const std::wstring folder = Folder() + L"Language\\";
  CResDB english;
  ASSERT_TRUE(english.Open((folder + L"English.rdb").c_str()));
  for (const auto& [file, name] : {std::pair{L"Deutsch.rdb", L"Deutsch (Deutschland)"},
                                   std::pair{L"Aaa.rdb", L"Zulu test"}}) {
    ASSERT_TRUE(CopyFileW((folder + L"English.rdb").c_str(), (folder + file).c_str(), FALSE));
    WritePrivateProfileStringW(L"Main", L"language.name", name, (folder + file).c_str());
  }
  test::WriteTextFile(folder + L"Nameless.rdb", L"[Main]\r\nResDBVersion=1\r\n[strings]\r\nx=y\r\n",
                      test::TextEncoding::kAnsi);
}

void RemoveLanguages() {
  for (const wchar_t* file : {L"Deutsch.rdb", L"Aaa.rdb", L"Nameless.rdb"})
    DeleteFileW((Folder() + L"Language\\" + file).c_str());
}

TEST_F(PlayerRun, LanguageChoiceIsCheckedAskedAndStored) {
  InstallLanguages();
  const std::wstring before = GetLanguageFilePath();
  for (const int answer : {IDCANCEL, IDNO}) {
    MessageBoxAnswers answers({answer});
    std::vector<std::wstring> items;
    std::wstring checkTitle, afterCancel;
    Run(L"", SW_SHOWNORMAL, [&](CMainWnd& main) {
      OptionsFromMenu(main, {[&](CWnd& modal) {
                               COptionsDlg* sheet = SheetOf(modal);
                               if (!sheet) return;
                               sheet->SetActivePage(&sheet->m_advanced);
                               items = ComboTexts(sheet->m_advanced.m_hWnd, IDC_ADV_LANGUAGE);
                               Choose(sheet->m_advanced, IDC_ADV_LANGUAGE, 1);  // Aaa.rdb comes first
                               PropSheet_PressButton(sheet->m_hWnd, PSBTN_OK);
                             },
                             [&](CWnd& check) {  // the language check
                               checkTitle = check.GetWindowText();
                               check.SendMessage(WM_COMMAND, IDOK, 0);
                             }});
    });
    // Sorted by file name; the file without a name is left out.
    EXPECT_EQ(items, (std::vector<std::wstring>{L"Automatic (the language of Windows)", L"Zulu test",
                                                L"Deutsch (Deutschland)", L"English (United States)"}));
    EXPECT_EQ(checkTitle, L"Language");
    ASSERT_EQ(answers.requests().size(), 1u);
    EXPECT_NE(answers.requests()[0].text.find(L"Zulu test"), std::wstring::npos);
    if (answer == IDCANCEL) {
      EXPECT_EQ(GetLanguageFilePath(), before);
    } else {
      EXPECT_EQ(Ini(L"Languages", L"Current"), L"Aaa.rdb");
      EXPECT_FALSE(static_cast<COstrelApp&>(app()).restartFlag());
    }
  }
  RemoveLanguages();
}

TEST_F(PlayerRun, LanguageAndSkinTogetherAskOneQuestion) {
  InstallLanguages();
  const std::wstring skins = Folder() + L"Skin\\";
  MessageBoxAnswers answers({IDNO});
  Run(L"", SW_SHOWNORMAL, [&](CMainWnd& main) {
    OptionsFromMenu(main, {[&](CWnd& modal) {
                             COptionsDlg* sheet = SheetOf(modal);
                             if (!sheet) return;
                             sheet->SetActivePage(&sheet->m_advanced);
                             Choose(sheet->m_advanced, IDC_ADV_LANGUAGE, 2);  // Deutsch.rdb
                             sheet->SetActivePage(&sheet->m_skins);
                             sheet->m_skins.FillList(skins + L"GrayExplorer.tqs");
                             // The selection's timer, at once (no pump inside a driven step).
                             sheet->m_skins.SendMessage(WM_TIMER, 10203, 0);
                             EXPECT_EQ(sheet->m_skins.SelectedPath(), skins + L"GrayExplorer.tqs");
                             PropSheet_PressButton(sheet->m_hWnd, PSBTN_OK);
                           },
                           [&](CWnd& check) { check.SendMessage(WM_COMMAND, IDOK, 0); }});
  });
  RemoveLanguages();
  // One question for both; No stores both without a restart.
  ASSERT_EQ(answers.requests().size(), 1u);
  EXPECT_NE(answers.requests()[0].text.find(L"new language and the new skin"), std::wstring::npos);
  EXPECT_EQ(Ini(L"Languages", L"Current"), L"Deutsch.rdb");
  EXPECT_EQ(Ini(L"Skins", L"Current"), L"GrayExplorer.tqs");
  EXPECT_FALSE(static_cast<COstrelApp&>(app()).restartFlag());
}

TEST_F(PlayerRun, SkinsImportKeepBothReplaceAndRemove) {
  const std::wstring skins = Folder() + L"Skin\\";
  const std::wstring outside = Folder() + L"import\\";
  CreateDirectoryW(outside.c_str(), nullptr);
  ASSERT_TRUE(CopyFileW((skins + L"Redline.tqs").c_str(), (outside + L"Redline.tqs").c_str(), FALSE));
  ASSERT_TRUE(CopyFileW((skins + L"GrayExplorer.tqs").c_str(), (outside + L"Gray.tqs").c_str(), FALSE));
  ASSERT_TRUE(DeleteFileW((skins + L"GrayExplorer.tqs").c_str()));
  WIN32_FILE_ATTRIBUTE_DATA sourceBefore = {};
  GetFileAttributesExW((outside + L"Redline.tqs").c_str(), GetFileExInfoStandard, &sourceBefore);

  std::wstring chosen;
  FileDialogHook previous = SetFileDialogHook([&](const FileDialogRequest&) { return chosen; });
  // Keep both twice, replace the live skin (refused), import another
  // skin, remove it, and try to remove a folder skin.
  MessageBoxAnswers answers({IDNO, IDNO, IDYES, IDOK, IDOK}, IDOK);
  std::vector<std::wstring> names;
  std::wstring liveSkin, question;
  Run(L"", SW_SHOWNORMAL, [&](CMainWnd& main) {
    OptionsFromMenu(main, {[&](CWnd& modal) {
      COptionsDlg* sheet = SheetOf(modal);
      if (!sheet) return;
      CPgSkinsOptions& page = sheet->m_skins;
      sheet->SetActivePage(&page);
      liveSkin = page.m_currentSkin;
      chosen = outside + L"Redline.tqs";
      Click(page, IDC_SKN_IMPORT);  // No: "Redline Copy"
      Click(page, IDC_SKN_IMPORT);  // No: "Redline Copy(2)"
      Click(page, IDC_SKN_IMPORT);  // Yes: the live skin is not replaced
      chosen = outside + L"Gray.tqs";
      Click(page, IDC_SKN_IMPORT);  // a new name: no question
      for (int i = 0; i < page.ItemCount(); ++i) names.push_back(page.ItemName(i));
      // The imported one is selected: removed after the question (OK).
      page.RemoveSelectedSkin();
      EXPECT_EQ(GetFileAttributesW((skins + L"Gray.tqs").c_str()), INVALID_FILE_ATTRIBUTES);
      // A folder skin is never removed.
      page.FillList(skins + L"Redline-copy");
      PumpMessagesUntil([] { return false; }, 500);
      page.RemoveSelectedSkin();
      PropSheet_PressButton(sheet->m_hWnd, PSBTN_CANCEL);
    }});
  });
  SetFileDialogHook(previous);
  std::vector<std::wstring> texts;
  for (const auto& request : answers.requests()) texts.push_back(request.text);
  const bool firstCopyIsFolder = (GetFileAttributesW((skins + L"Redline-copy").c_str()) & FILE_ATTRIBUTE_DIRECTORY) != 0;
  const bool secondCopyIsFolder =
      (GetFileAttributesW((skins + L"Redline-copy(2)").c_str()) & FILE_ATTRIBUTE_DIRECTORY) != 0;
  const bool folderKept = GetFileAttributesW((skins + L"Redline-copy").c_str()) != INVALID_FILE_ATTRIBUTES;
  // Put the shipped skins back as they were.
  for (const wchar_t* name : {L"Redline-copy", L"Redline-copy(2)"}) {
    std::error_code error;
    std::filesystem::remove_all(std::filesystem::path(skins + name), error);
  }
  CopyFileW((outside + L"Gray.tqs").c_str(), (skins + L"GrayExplorer.tqs").c_str(), FALSE);
  EXPECT_EQ(liveSkin, skins + L"Redline.tqs");
  std::sort(names.begin(), names.end());
  ASSERT_EQ(names.size(), 4u);
  EXPECT_EQ(names[1], L"Redline");
  EXPECT_EQ(names[2], L"Redline Copy");
  EXPECT_EQ(names[3], L"Redline Copy(2)");
  // The zip copies became folder packages beside the shipped skin; the
  // user's file was only read.
  EXPECT_TRUE(firstCopyIsFolder);
  EXPECT_TRUE(secondCopyIsFolder);
  WIN32_FILE_ATTRIBUTE_DATA sourceAfter = {};
  GetFileAttributesExW((outside + L"Redline.tqs").c_str(), GetFileExInfoStandard, &sourceAfter);
  EXPECT_EQ(CompareFileTime(&sourceBefore.ftLastWriteTime, &sourceAfter.ftLastWriteTime), 0);
  EXPECT_EQ(sourceBefore.nFileSizeLow, sourceAfter.nFileSizeLow);
  ASSERT_EQ(texts.size(), 6u);
  EXPECT_NE(texts[0].find(L"already installed"), std::wstring::npos) << texts[0];
  EXPECT_NE(texts[2].find(L"already installed"), std::wstring::npos);
  EXPECT_NE(texts[3].find(L"in use cannot be removed or replaced"), std::wstring::npos) << texts[3];
  EXPECT_NE(texts[4].find(L"Remove the skin"), std::wstring::npos) << texts[4];
  EXPECT_NE(texts[5].find(L"is a folder"), std::wstring::npos) << texts[5];
  EXPECT_TRUE(folderKept);
}

// A keep-both import whose package breaks off while it is unpacked (an
// entry that would land outside its folder): the page says the import
// failed and the skin folder is as it was, so the list shows the skin once.
TEST_F(PlayerRun, SkinsKeepBothImportThatFailsLeavesNothingBehind) {
  const std::wstring skins = Folder() + L"Skin\\";
  const std::wstring outside = Folder() + L"import\\";
  CreateDirectoryW(outside.c_str(), nullptr);
  // The shipped zip package with its last entry's name (in the local header
  // and the central directory alike) turned into one that climbs out.
  std::string bytes = ReadBytes(skins + L"Redline.tqs");
  for (size_t at = 0; (at = bytes.find("plain.png", at)) != std::string::npos; at += 9) bytes.replace(at, 3, "../");
  ASSERT_NE(bytes.find("../in.png"), std::string::npos);
  ASSERT_TRUE(WriteBytes(outside + L"Broken.tqs", bytes));
  auto folderNames = [&] {
    std::vector<std::wstring> names;
    WIN32_FIND_DATAW found = {};
    HANDLE find = FindFirstFileW((skins + L"*").c_str(), &found);
    if (find == INVALID_HANDLE_VALUE) return names;
    do names.push_back(found.cFileName);
    while (FindNextFileW(find, &found));
    FindClose(find);
    std::sort(names.begin(), names.end());
    return names;
  };
  const std::vector<std::wstring> before = folderNames();

  FileDialogHook previous = SetFileDialogHook([&](const FileDialogRequest&) { return outside + L"Broken.tqs"; });
  MessageBoxAnswers answers({IDNO, IDOK}, IDOK);  // keep both; the failure
  std::vector<std::wstring> names;
  bool answered = false;
  Run(L"", SW_SHOWNORMAL, [&](CMainWnd& main) {
    OptionsFromMenu(main, {[&](CWnd& modal) {
      COptionsDlg* sheet = SheetOf(modal);
      if (!sheet) return;
      HWND tab = sheet->GetTabControl()->m_hWnd;
      const int index = sheet->GetPageIndex(&sheet->m_skins);
      RECT item = {};
      TabCtrl_GetItemRect(tab, index, &item);
      ASSERT_TRUE(InputInFront(
          tab, [&] { test::ClickWindowAt(tab, {(item.left + item.right) / 2, (item.top + item.bottom) / 2}); },
          [&] { return sheet->GetActiveIndex() == index; }));
      CPgSkinsOptions& page = sheet->m_skins;
      HWND import = GetDlgItem(page.m_hWnd, IDC_SKN_IMPORT);
      // (The import asks its questions through the message-box seam, which
      // takes no input: the first one seen is the click come through.)
      answered = InputInFront(import, [&] { test::ClickWindow(import); }, [&] { return !answers.requests().empty(); }) &&
                 PumpMessagesUntil([&] { return answers.requests().size() >= 2; }, 10000);
      for (int i = 0; i < page.ItemCount(); ++i) names.push_back(page.ItemName(i));
      PropSheet_PressButton(sheet->m_hWnd, PSBTN_CANCEL);
    }});
  });
  SetFileDialogHook(previous);
  const std::vector<std::wstring> after = folderNames();
  EXPECT_TRUE(answered);
  ASSERT_EQ(answers.requests().size(), 2u);
  EXPECT_NE(answers.requests()[0].text.find(L"already installed"), std::wstring::npos) << answers.requests()[0].text;
  EXPECT_NE(answers.requests()[1].text.find(L"Redline"), std::wstring::npos) << answers.requests()[1].text;
  EXPECT_EQ(after, before) << "the skin folder as it was";
  EXPECT_EQ(std::count(names.begin(), names.end(), std::wstring(L"Redline")), 1) << "listed once";
  EXPECT_EQ(std::count(names.begin(), names.end(), std::wstring(L"Redline Copy")), 0);
}

// A replace takes the place of the installed package with that name,
// whatever the chosen file is called: chosen under another file name, and
// then under the live skin's file name (the live skin stays as it is). The
// new package is the one listed, and the one used once chosen.
TEST_F(PlayerRun, SkinsReplaceTakesThePlaceOfThePackageWithThatName) {
  const std::wstring skins = Folder() + L"Skin\\";
  const std::wstring outside = Folder() + L"import\\", other = outside + L"other\\";
  CreateDirectoryW(outside.c_str(), nullptr);
  CreateDirectoryW(other.c_str(), nullptr);
  const std::string gray = ReadBytes(skins + L"GrayExplorer.tqs"), live = ReadBytes(skins + L"Redline.tqs");
  // Newer versions of the grey skin: the same zip package with a comment
  // of its own (the end record's last field), so the bytes tell them apart.
  auto version = [&](const std::string& comment) {
    std::string bytes = gray;
    if (bytes.size() < 22 || bytes.compare(bytes.size() - 22, 4, "PK\x05\x06") != 0) return std::string();
    bytes[bytes.size() - 2] = static_cast<char>(comment.size());
    bytes[bytes.size() - 1] = 0;
    return bytes + comment;
  };
  const std::string first = version("first replacement"), second = version("second replacement");
  ASSERT_FALSE(first.empty()) << "the shipped skin is a zip package";
  ASSERT_TRUE(WriteBytes(outside + L"Gray.tqs", first));
  ASSERT_TRUE(WriteBytes(other + L"Redline.tqs", second));

  std::wstring chosen;
  FileDialogHook previous = SetFileDialogHook([&](const FileDialogRequest&) { return chosen; });
  MessageBoxAnswers answers({IDYES, IDYES, IDNO}, IDOK);
  std::string afterFirst, afterSecond, liveAfter;
  bool strayCopy = true, leftover = true;
  std::vector<std::wstring> names;
  std::wstring selected;
  Run(L"", SW_SHOWNORMAL, [&](CMainWnd& main) {
    OptionsFromMenu(main, {[&](CWnd& modal) {
      COptionsDlg* sheet = SheetOf(modal);
      if (!sheet) return;
      CPgSkinsOptions& page = sheet->m_skins;
      sheet->SetActivePage(&page);
      chosen = outside + L"Gray.tqs";
      Click(page, IDC_SKN_IMPORT);  // Yes: replace
      afterFirst = ReadBytes(skins + L"GrayExplorer.tqs");
      strayCopy = GetFileAttributesW((skins + L"Gray.tqs").c_str()) != INVALID_FILE_ATTRIBUTES;
      chosen = other + L"Redline.tqs";
      Click(page, IDC_SKN_IMPORT);  // Yes: replace
      afterSecond = ReadBytes(skins + L"GrayExplorer.tqs");
      liveAfter = ReadBytes(skins + L"Redline.tqs");
      leftover = GetFileAttributesW((skins + L"GrayExplorer.tqs.import").c_str()) != INVALID_FILE_ATTRIBUTES;
      for (int i = 0; i < page.ItemCount(); ++i) names.push_back(page.ItemName(i));
      // The replaced skin is the one selected after the import; Apply uses
      // it (No: stored without a restart).
      PumpMessagesUntil([&] { return !page.SelectedPath().empty(); }, 3000);
      selected = page.SelectedPath();
      PressApply(*sheet);
      PropSheet_PressButton(sheet->m_hWnd, PSBTN_CANCEL);
    }});
  });
  SetFileDialogHook(previous);
  // Put the shipped skins back as they were.
  WriteBytes(skins + L"GrayExplorer.tqs", gray);
  if (liveAfter != live) WriteBytes(skins + L"Redline.tqs", live);
  DeleteFileW((skins + L"Gray.tqs").c_str());

  std::vector<std::wstring> texts;
  for (const auto& request : answers.requests()) texts.push_back(request.text);
  ASSERT_EQ(texts.size(), 3u) << "two questions and the apply question, no failure";
  EXPECT_NE(texts[0].find(L"already installed"), std::wstring::npos) << texts[0];
  EXPECT_NE(texts[1].find(L"already installed"), std::wstring::npos) << texts[1];
  EXPECT_NE(texts[2].find(L"is used when"), std::wstring::npos) << texts[2];
  EXPECT_TRUE(afterFirst == first) << "the installed package holds the chosen one";
  EXPECT_FALSE(strayCopy) << "no second package under the chosen file's name";
  EXPECT_TRUE(afterSecond == second);
  EXPECT_TRUE(liveAfter == live) << "the live skin's file is never written";
  EXPECT_FALSE(leftover);
  // Each name once: no second package of the replaced name.
  std::wstring listed;
  for (const std::wstring& name : names) listed += L"\"" + name + L"\" ";
  EXPECT_GE(names.size(), 2u);
  std::sort(names.begin(), names.end());
  EXPECT_EQ(std::adjacent_find(names.begin(), names.end()), names.end()) << std::string(listed.begin(), listed.end());
  EXPECT_EQ(selected, skins + L"GrayExplorer.tqs");
  EXPECT_EQ(Ini(L"Skins", L"Current"), L"GrayExplorer.tqs");
  // The user's files were only read.
  EXPECT_TRUE(ReadBytes(outside + L"Gray.tqs") == first);
  EXPECT_TRUE(ReadBytes(other + L"Redline.tqs") == second);
}

TEST_F(PlayerRun, SkinChoiceIsAppliedOnlyFromItsPage) {
  MessageBoxAnswers answers({IDNO});
  const std::wstring skins = Folder() + L"Skin\\";
  Run(L"", SW_SHOWNORMAL, [&](CMainWnd& main) {
    OptionsFromMenu(main, {[&](CWnd& modal) {
      COptionsDlg* sheet = SheetOf(modal);
      if (!sheet) return;
      CPgSkinsOptions& page = sheet->m_skins;
      sheet->SetActivePage(&page);
      page.FillList(skins + L"GrayExplorer.tqs");
      PumpMessagesUntil([&] { return page.SelectedPath() == skins + L"GrayExplorer.tqs"; }, 3000);
      EXPECT_EQ(page.SelectedPath(), skins + L"GrayExplorer.tqs");
      // Apply from another page leaves the skin alone.
      sheet->SetActivePage(&sheet->m_stream);
      PressApply(*sheet);
      EXPECT_EQ(Ini(L"Skins", L"Current"), L"");
      sheet->SetActivePage(&page);
      PressApply(*sheet);  // asked: No stores it without a restart
      PropSheet_PressButton(sheet->m_hWnd, PSBTN_CANCEL);
    }});
  });
  ASSERT_EQ(answers.requests().size(), 1u);
  EXPECT_NE(answers.requests()[0].text.find(L"is used when"), std::wstring::npos);
  EXPECT_EQ(Ini(L"Skins", L"Current"), L"GrayExplorer.tqs");
  EXPECT_FALSE(static_cast<COstrelApp&>(app()).restartFlag());
}

TEST_F(PlayerRun, DeveloperPageExchangesWithTheLogAndTheProtocolLibrary) {
  // The sheet never shows this page (its switch is off); its exchange is
  // the program's all the same.
  EnsureCoreLoaded();
  PlayerProperties properties;
  CDevOnlySettingsPage page(&properties);
  OXILSettings saved = {};
  ASSERT_TRUE(OxilGetSettings(&saved));
  page.ExchangeSettings(FALSE);
  page.m_serverAddress = std::wstring(200, L'a');
  page.m_serverPort = 4443;
  page.m_level = 2;
  page.ExchangeSettings(TRUE);
  OXILSettings now = {};
  ASSERT_TRUE(OxilGetSettings(&now));
  EXPECT_EQ(std::wstring(now.ServerAddress), std::wstring(127, L'a'));
  EXPECT_EQ(now.ServerPort, 4443);
  EXPECT_EQ(Ini(L"OXIL", L"ServerAddress").size(), 127u);
  OxilSetSettings(&saved);
}

TEST_F(PlayerRun, FirmwareTagAndInputMenu) {
  Run(L"", SW_SHOWNORMAL, [&](CMainWnd& main) {
    CMenu popup(CreatePopupMenu());
    AppendMenuW(popup, MF_STRING, 41112, L"&Stereo\tCtrl+1");
    CCmdUI ui;
    ui.m_nID = 41112, ui.m_pMenu = &popup, ui.m_nIndex = 0;
    auto text = [&] {
      wchar_t buffer[128] = {};
      GetMenuStringW(popup, 0, buffer, 128, MF_BYPOSITION);
      return std::wstring(buffer);
    };
    EXPECT_TRUE(main.UpdateFirmwareTag(TRUE, &ui));
    EXPECT_EQ(text(), L"&Stereo\t[Firmware update needed]");
    EXPECT_FALSE(main.UpdateFirmwareTag(TRUE, &ui));
    EXPECT_TRUE(main.UpdateFirmwareTag(FALSE, &ui));
    EXPECT_EQ(text(), L"&Stereo");
    DestroyMenu(popup.Detach());

    // The input sub-menu: greyed without a configuration; a box with four
    // inputs gets four radio items and loses the fifth.
    HMENU menu = CreatePopupMenu();
    HMENU inputs = CreatePopupMenu();
    for (UINT id = 41060; id <= 41064; ++id) AppendMenuW(inputs, MF_STRING, id, L"old");
    AppendMenuW(menu, MF_STRING, kCmdOptions, L"Options");
    AppendMenuW(menu, MF_POPUP, reinterpret_cast<UINT_PTR>(inputs), L"Input");
    EXPECT_TRUE(main.UpdateInputMenu(menu, nullptr));
    EXPECT_TRUE(GetMenuState(menu, 1, MF_BYPOSITION) & MF_GRAYED);
    BoxConfig config;
    config.inputCount = 4;
    ASSERT_EQ(config.GetInputCount(), 4);
    EXPECT_TRUE(main.UpdateInputMenu(menu, &config));
    EXPECT_FALSE(GetMenuState(menu, 1, MF_BYPOSITION) & MF_GRAYED);
    ASSERT_EQ(GetMenuItemCount(inputs), 4);
    for (int i = 0; i < 4; ++i) {
      MENUITEMINFOW item = {};
      wchar_t buffer[128] = {};
      item.cbSize = sizeof item, item.fMask = MIIM_FTYPE | MIIM_ID | MIIM_STRING;
      item.dwTypeData = buffer, item.cch = 128;
      ASSERT_TRUE(GetMenuItemInfoW(inputs, static_cast<UINT>(i), TRUE, &item));
      EXPECT_EQ(item.wID, 41060u + static_cast<UINT>(i));
      EXPECT_TRUE(item.fType & MFT_RADIOCHECK);
      EXPECT_NE(std::wstring(buffer).find(L":\t"), std::wstring::npos) << buffer;
    }
    DestroyMenu(menu);
  });
}

// The tip the main window gives a tool-tip control for id.
std::string TipA(CMainWnd& main, HWND tip, UINT id) {
  NMTTDISPINFOA info = {};
  info.hdr.hwndFrom = tip, info.hdr.idFrom = id, info.hdr.code = TTN_NEEDTEXTA;
  main.SendMessage(WM_NOTIFY, id, reinterpret_cast<LPARAM>(&info));
  return info.lpszText == info.szText ? std::string(info.szText) : std::string();
}
std::wstring TipW(CMainWnd& main, HWND tip, UINT id) {
  NMTTDISPINFOW info = {};
  info.hdr.hwndFrom = tip, info.hdr.idFrom = id, info.hdr.code = TTN_NEEDTEXTW;
  main.SendMessage(WM_NOTIFY, id, reinterpret_cast<LPARAM>(&info));
  return info.lpszText == info.szText ? std::wstring(info.szText) : std::wstring();
}

TEST_F(PlayerRun, ToolTipsWithShortcutsFitTheirBuffer) {
  for (const bool debugRemote : {false, true}) {
    test::WriteTextFile(Folder() + L"OXCore.ini", debugRemote ? L"[Main]\r\nDebugRemote=1\r\n" : L"[Main]\r\n",
                        test::TextEncoding::kAnsi);
    Run(L"", SW_SHOWNORMAL, [&](CMainWnd& main) {
      HWND tip = CreateWindowExW(0, TOOLTIPS_CLASSW, L"", WS_POPUP, 0, 0, 0, 0, main.GetVideoFrame()->m_hWnd,
                                 nullptr, nullptr, nullptr);
      if (!debugRemote) {
        // Only the inputs' tips come from the main window, and they need a box.
        EXPECT_EQ(TipW(main, tip, kCmdViewRemote), L"");
      } else {
        // The remote is wanted (its command is checked): the second
        // variant, with its key.
        EXPECT_EQ(TipW(main, tip, kCmdViewRemote), L"Hide the remote control (Ctrl+R)");
        EXPECT_EQ(TipA(main, tip, kCmdViewRemote), "Hide the remote control (Ctrl+R)");
        // The longest text is cut to 79 characters and the terminator.
        const std::wstring longest = TipW(main, tip, kCmdViewDevices);
        EXPECT_EQ(longest.size(), 79u);
        EXPECT_EQ(longest.substr(0, 20), L"Choose the Ostrelbox");
        EXPECT_EQ(TipA(main, tip, kCmdViewDevices).size(), 79u);
        // A command without a text of ours shows its name.
        EXPECT_EQ(TipW(main, tip, kCmdWindowed), L"<noname> [id.bar.restore=unmapped]");
      }
      DestroyWindow(tip);
    });
  }
}

// ---- On a virtual display ---------------------------------------------------------------

TEST_F(PlayerRun, OptionsPagesOnScreen) {
  const char* shot = getenv("OX_SCREENSHOT");
  if (!shot) GTEST_SKIP() << "paints on a display: run through scripts/xvfb-run";
  Run(L"", SW_SHOWNORMAL, [&](CMainWnd& main) {
    OptionsFromMenu(main, {[&](CWnd& modal) {
      COptionsDlg* sheet = SheetOf(modal);
      if (!sheet) return;
      for (int i = 0; i < sheet->GetPageCount(); ++i) {
        sheet->SetActivePage(i);
        RedrawWindow(sheet->m_hWnd, nullptr, nullptr, RDW_FRAME | RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
        PumpMessagesUntil([] { return false; }, 600);
        const RECT r = sheet->GetWindowRect();
        std::string path = shot;
        path.insert(path.rfind('.'), "_options" + std::to_string(i));
        std::vector<uint32_t> pixels = test::CaptureScreen(r);
        EXPECT_TRUE(test::SaveBitmap(path.c_str(), r.right - r.left, r.bottom - r.top, pixels)) << path;
        if (sheet->GetPage(i) != &sheet->m_skins) continue;
        // The skin preview's frame is drawn on all four sides: its edges
        // differ from the page beside them.
        RECT frame = {};
        GetWindowRect(GetDlgItem(sheet->m_skins.m_hWnd, IDC_SKN_PREVIEW_AREA), &frame);
        auto at = [&](LONG x, LONG y) {
          return pixels[static_cast<size_t>(y - r.top) * (r.right - r.left) + (x - r.left)] & 0xFFFFFF;
        };
        const LONG midX = (frame.left + frame.right) / 2, midY = (frame.top + frame.bottom) / 2;
        // (A line within the edge's outer three pixels.)
        auto edge = [&](LONG x, LONG y, int dx, int dy) {
          for (int k = 0; k < 3; ++k)
            if (at(x + k * dx, y + k * dy) != at(x - 3 * dx, y - 3 * dy)) return true;
          return false;
        };
        EXPECT_TRUE(edge(frame.right - 1, midY, -1, 0)) << "right edge";
        EXPECT_TRUE(edge(frame.left, midY, 1, 0)) << "left edge";
        EXPECT_TRUE(edge(midX, frame.bottom - 1, 0, -1)) << "bottom edge";
        EXPECT_TRUE(edge(midX, frame.top, 0, 1)) << "top edge";
      }
      PropSheet_PressButton(sheet->m_hWnd, PSBTN_CANCEL);
    }});
  });
}

}  // namespace
}  // namespace ox
