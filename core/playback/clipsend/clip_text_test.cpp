/*
 * Pins down the exact output of the wizard's string functions with fixed inputs, including hostile
 * or malformed ones. The cases cover name checks, URL building, remote folders, the project files,
 * and the duration and result texts. They need no window, network or file, and each test stands
 * alone.
 */
#include "core/playback/clipsend/clip_text.h"

#include <gtest/gtest.h>

namespace ox::clipsend {
namespace {

TEST(ClipProjectName, OnlyAPlainFileNameIsUsed) {
  for (const wchar_t* good : {L"clip", L"{6B29FC40-CA47-1067-B31D-00DD010662DA}", L"my clip.v2",
                              L"Ärger_im_Büro"})
    EXPECT_TRUE(IsPlainFileName(good)) << good;
  // These cover path parts, drive and stream colons, wildcards, outer blanks and dots, device
  // names in any case, a control character and '%'.
  for (const wchar_t* bad : {L"", L".", L"..", L"..\\..\\Windows\\win", L"../up", L"a/b", L"a\\b",
                             L"C:clip", L"clip:stream", L"a*", L"a?", L"a\"b", L"<a>", L"a|b",
                             L"trailing.", L"trailing ", L" leading", L"CON", L"nul.txt", L"com1",
                             L"LPT9.wmv", L"tab\tname", L"100%s"})
    EXPECT_FALSE(IsPlainFileName(bad)) << bad;
  // 100 characters is the longest name accepted, so 101 is the first length to fail.
  EXPECT_FALSE(IsPlainFileName(std::wstring(101, L'a')));
  // Starts with a device name but is not one, which shows that the whole stem is compared.
  EXPECT_TRUE(IsPlainFileName(L"console"));
}

TEST(ClipUrls, TheNameTokenIsReplacedLiterallyAndEncoded) {
  // Only the first "%s" is replaced; every other '%' stays as it is, so a
  // setting can never act as a format.
  EXPECT_EQ(ReplaceNameToken(L"http://h/p?n=%s&x=%s", L"N"), L"http://h/p?n=N&x=%s");
  EXPECT_EQ(ReplaceNameToken(L"http://h/%d%n%x%%/%s", L"N"), L"http://h/%d%n%x%%/N");
  EXPECT_EQ(ReplaceNameToken(L"http://h/none", L"N"), L"http://h/none");
  // A token inside the inserted value must survive, as the result is not searched again.
  EXPECT_EQ(ReplaceNameToken(L"%s", L"%s%n"), L"%s%n");
  EXPECT_EQ(UrlWithProjectName(L"http://h/send?p=%s",
                               L"{6B29FC40-CA47-1067-B31D-00DD010662DA}"),
            L"http://h/send?p=%7B6B29FC40-CA47-1067-B31D-00DD010662DA%7D");
  // The accented letter becomes two UTF-8 bytes and so two escapes, while '~' is unreserved and
  // stays.
  EXPECT_EQ(PercentEncode(L"a b&c/\u00e9~"), L"a%20b%26c%2F%C3%A9~");
  EXPECT_TRUE(IsWebUrl(L"http://x/"));
  EXPECT_TRUE(IsWebUrl(L"HTTPS://x/"));
  // The leading blank matters: the scheme has to start at the first character.
  for (const wchar_t* other : {L"file:///C:/Windows/notepad.exe", L"C:\\Windows\\notepad.exe",
                               L"ftp://x/", L"mailto:a@b", L"javascript:alert(1)", L"httpx://x",
                               L" http://x/", L""})
    EXPECT_FALSE(IsWebUrl(other)) << other;
}

TEST(ClipUrls, UploadsGoIntoTheUrlsFolder) {
  EXPECT_EQ(UrlPath(L"ftp://u:p@host:21/clips/new/"), L"/clips/new/");
  EXPECT_EQ(UrlPath(L"ftp://host"), L"");
  EXPECT_EQ(UrlPath(L"http://host/a/b?q=/c"), L"/a/b");
  EXPECT_EQ(RemoteNameInFolder(L"ftp://host:2121/clips/", L"p.wmv"), L"/clips/p.wmv");
  // A file name at the end of the URL's path is dropped and only its folder is used.
  EXPECT_EQ(RemoteNameInFolder(L"ftp://host/clips/index.html", L"p.jpg"), L"/clips/p.jpg");
  // Without a path the name stays relative; with a lone '/' it becomes absolute.
  EXPECT_EQ(RemoteNameInFolder(L"ftp://host", L"p"), L"p");
  EXPECT_EQ(RemoteNameInFolder(L"ftp://host/", L"p"), L"/p");
}

TEST(ClipProjectFiles, XmlValuesAreEscapedAndFieldsKeepTheirPlaces) {
  // The trailing control character is expected to vanish, since XML 1.0 can't hold it.
  EXPECT_EQ(EscapeXml(L"<a href=\"x\">Tom & Jerry's</a>\x01"),
            L"&lt;a href=&quot;x&quot;&gt;Tom &amp; Jerry&apos;s&lt;/a&gt;");
  ClipXmlValues v;
  v.id = L"p";
  v.title = L"\"/><Evil a=\"";
  // A value that looks like another token must come out unchanged, although that token has a value
  // too.
  v.keywords = L"$(emails)";
  v.emails = L"a@b, c@d";
  EXPECT_EQ(FillXmlTemplate(L"<Clip id=\"$(id)\" title=\"$(title)\" keywords=\"$(keywords)\" "
                            L"emails=\"$(emails)\" size=\"0\" $(unknown)/>",
                            v),
            L"<Clip id=\"p\" title=\"&quot;/&gt;&lt;Evil a=&quot;\" keywords=\"$(emails)\" "
            L"emails=\"a@b, c@d\" size=\"0\" $(unknown)/>");
  // ';' in any value cannot shift the fields; with e-mail off the text ends
  // in two empty fields.
  EXPECT_EQ(ProjectText(L"Goal; replay", L"0:01:05", L"09:30PM, October 21, 2015", L"me;you",
                        L"a@b;c@d"),
            L"Goal, replay;Duration: 0:01:05;Posted: 09:30PM, October 21, 2015;me,you;a@b,c@d");
  EXPECT_EQ(ProjectText(L"T", L"0:00:01", L"P", L"", L""), L"T;Duration: 0:00:01;Posted: P;;");
  EXPECT_EQ(ToUtf8(L"\u00e9\u20ac"), "\xC3\xA9\xE2\x82\xAC");
}

TEST(ClipTexts, DurationsAndResultTexts) {
  EXPECT_EQ(FormatClipDuration(0, true), L"0:00:00.0");
  EXPECT_EQ(FormatClipDuration(65432, true), L"0:01:05.4");
  EXPECT_EQ(FormatClipDuration(65432, false), L"0:01:05");
  // 7259999 ms ends in 59.999 seconds and must show 59.9, not round up to the next minute.
  EXPECT_EQ(FormatClipDuration(3600000 * 2 + 59999, true), L"2:00:59.9");
  EXPECT_EQ(ComposeResultText(L"Access denied.\r\n", 0x80070005, L"\nDetails: ", L"550 no"),
            L"Access denied.\nError code: 80070005\nDetails: 550 no");
  // With no code text there is no leading line break, and with no extra text the label is left out
  // too.
  EXPECT_EQ(ComposeResultText(L"", 0xA0000007, L"\nDetails: ", L""), L"Error code: A0000007");
}

}  // namespace
}  // namespace ox::clipsend
