/*
 * Checks the address rules, the local help page rule and the handler command line with tables of
 * inputs and exact expected results. The functions work on text only, so the paths and programs
 * named here need not exist. Many refused entries differ from an accepted one in a single detail,
 * which shows the rule that stops them.
 */
#include "core/system/url_rules.h"

#include <gtest/gtest.h>

namespace ox {
namespace {

TEST(UrlRules, OnlyWebAddressesOpen) {
  struct Case {
    const wchar_t* url;
    bool allowed;
    // The expected result with allowMailto set; it differs from the column above only for the
    // complete mailto address.
    bool allowed_with_mailto;
  } cases[] = {
      {L"http://www.example.com/guide?x=1", true, true},
      {L"HTTPS://example.com", true, true},
      {L"https://127.0.0.1:8080/a b", true, true},
      {L"mailto:support@example.com", false, true},
      {L"mailto:", false, false},
      {L"http://", false, false},
      {L"http:///etc/passwd", false, false},
      {L"http:\\\\server\\share", false, false},
      {L"file:///C:/Windows/system32/calc.exe", false, false},
      {L"C:\\Windows\\system32\\calc.exe", false, false},
      {L"\\\\server\\share\\setup.exe", false, false},
      {L"calc.exe", false, false},
      {L"javascript:alert(1)", false, false},
      {L"ms-settings:network", false, false},
      {L" http://example.com", false, false},
      {L"http://example.com\n", false, false},
      {L"http://exa\x01mple.com", false, false},
      {L"", false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsShellOpenAllowed(c.url, false), c.allowed) << c.url;
    // Running each address with both settings shows that allowing mailto opens nothing else in the
    // table.
    EXPECT_EQ(IsShellOpenAllowed(c.url, true), c.allowed_with_mailto) << c.url;
  }
}

TEST(UrlRules, LocalHelpPagesOfTheProgramFolder) {
  // Ends in a backslash, unlike the share folder at the end of this test, so both spellings of a
  // folder are covered.
  const wchar_t folder[] = L"C:\\Program Files\\Ostrel\\";
  // Accepted paths come back with their own letter case, not the folder's. In the third, "doc" is
  // added and then removed by "..". Among the refused ones, "help\..\..\x.htm" resolves to
  // "C:\Program Files\x.htm": two steps, no more than the folder's own two, so it lies outside.
  struct Case {
    const wchar_t* path;
    const wchar_t* opened;  // null: refused
  } cases[] = {
      {L"C:\\Program Files\\Ostrel\\help.htm", L"C:\\Program Files\\Ostrel\\help.htm"},
      {L"c:\\program files\\ostrel\\Help\\Index.HTML", L"c:\\program files\\ostrel\\Help\\Index.HTML"},
      {L"C:\\Program Files\\Ostrel\\.\\doc\\..\\Guide.chm", L"C:\\Program Files\\Ostrel\\Guide.chm"},
      {L"C:/Program Files/Ostrel/help//a.htm", L"C:\\Program Files\\Ostrel\\help\\a.htm"},
      {L"C:\\Program Files\\Ostrel\\..\\Other\\help.htm", nullptr},
      {L"C:\\Program Files\\Ostrel\\help\\..\\..\\x.htm", nullptr},
      {L"C:\\Program Files\\Ostrel2\\help.htm", nullptr},
      {L"C:\\Program Files\\Ostrel\\OstrelPlayer.exe", nullptr},
      {L"C:\\Program Files\\Ostrel\\setup.bat", nullptr},
      {L"C:\\Program Files\\Ostrel\\readme", nullptr},
      {L"C:\\Program Files\\Ostrel\\help.htm.exe", nullptr},
      {L"C:\\Program Files\\Ostrel\\run.exe:help.htm", nullptr},
      {L"C:\\Program Files\\Ostrel\\help.htm.", nullptr},
      {L"C:\\Program Files\\Ostrel\\*.htm", nullptr},
      {L"C:\\Program Files\\Ostrel\\a\"b.htm", nullptr},
      {L"C:\\Program Files\\Ostrel\\", nullptr},
      {L"C:\\Program Files\\Ostrel", nullptr},
      {L"Program Files\\Ostrel\\help.htm", nullptr},
      {L".\\help.htm", nullptr},
      {L"\\\\server\\share\\help.htm", nullptr},
      {L"http://example.com/help.htm", nullptr},
      {L"", nullptr},
  };
  // A null expectation is compared as an empty text, which is how a refusal is returned.
  for (const Case& c : cases)
    EXPECT_EQ(LocalHelpPagePath(c.path, folder), c.opened ? c.opened : L"") << c.path;
  // A program folder on a share, given without its trailing backslash.
  EXPECT_EQ(LocalHelpPagePath(L"\\\\srv\\apps\\Ostrel\\x.htm", L"\\\\SRV\\Apps\\Ostrel"),
            L"\\\\srv\\apps\\Ostrel\\x.htm");
}

TEST(UrlRules, HandlerCommands) {
  // The first two handlers lose their registered options, as the program part ends at ".EXE" or at
  // the closing quote. The rundll32 entry contains no ".EXE", so its whole text stays, "%1"
  // included, and the URL is still added at the end.
  struct Case {
    const wchar_t* handler;
    const wchar_t* url;
    const wchar_t* command;
  } cases[] = {
      {L"C:\\PROGRA~1\\BROWSER.EXE -nohome", L"http://a/b",
       L"C:\\PROGRA~1\\BROWSER.EXE \"http://a/b\""},
      {L"  \"c:\\program files\\web\\web.exe\" -url \"%1\"  ", L"http://a/",
       L"\"C:\\PROGRAM FILES\\WEB\\WEB.EXE\" \"http://a/\""},
      {L"rundll32 url.dll,FileProtocolHandler %1", L"http://a/",
       L"RUNDLL32 URL.DLL,FILEPROTOCOLHANDLER %1 \"http://a/\""},
      {L"browser.exe", L"http://a/?q=\"x\"", L"BROWSER.EXE \"http://a/?q=%22x%22\""},
      {L"browser.exe", L"\"http://a/?q=\"x\"\"", L"BROWSER.EXE \"http://a/?q=%22x%22\""},
      {L"browser.exe", L"\"http://a/", L"BROWSER.EXE \"http://a/"},
  };
  for (const Case& c : cases) {
    // The comparison is exact, so it also fixes the upper-cased program, the single blank and the
    // unchanged case of the URL.
    EXPECT_EQ(BuildHandlerCommand(c.handler, c.url), c.command) << c.handler << L" " << c.url;
  }
}

}  // namespace
}  // namespace ox
