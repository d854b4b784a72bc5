/*
 * Answers questions about the application's settings from its profile, with defaults, and writes
 * some of them back. Reads go through ProfileInt and ProfileString, which ask GetApp() at each
 * call, so without an application object they give the default, and writes do nothing. The only
 * value kept between calls is the feature override. A web address passes from GetUrlSetting, which
 * adds product, version and language, through OpenUrlSetting to OpenUrl, which resolves the
 * program folder and tells the user about a failure.
 */
#include "core/settings/app_settings.h"

#include <shellapi.h>

#include <cwctype>

#include "core/crypto/protected_text.h"
#include "core/lang/app_message.h"
#include "core/lang/res_db.h"
#include "core/lang/text_format.h"
#include "core/settings/url_params.h"
#include "core/util/wide.h"
#include "framework/app/app.h"
#include "core/system/url.h"
#include "framework/handle/handle.h"

namespace ox {
namespace {

// Non-zero turns on most switches whatever the profile says; 11, 12 and 13 do not look at it.
int g_feature_override = 0;

CAppBase* App() { return GetApp(); }

// The cast to int keeps a stored -3 negative, which the checks for positive numbers in
// GetPackageEntryLimit and GetPictureBudget rely on.
int ProfileInt(const wchar_t* section, const wchar_t* key, int defaultValue) {
  CAppBase* app = App();
  return app ? static_cast<int>(app->GetProfileInt(section, key, defaultValue)) : defaultValue;
}

std::wstring ProfileString(const wchar_t* section, const wchar_t* key, const wchar_t* defaultValue) {
  CAppBase* app = App();
  return app ? app->GetProfileString(section, key, defaultValue) : std::wstring(defaultValue);
}

void WriteString(const wchar_t* section, const wchar_t* key, const wchar_t* value) {
  if (CAppBase* app = App()) app->WriteProfileString(section, key, value);
}

// Keeps what follows the last backslash: "D:\skins\Blue.tqs" gives "Blue.tqs", and a text without
// a backslash stays whole. Null gives an empty name.
std::wstring FileNamePart(const wchar_t* path) {
  std::wstring p = path ? path : L"";
  size_t slash = p.find_last_of(L'\\');
  return slash == std::wstring::npos ? p : p.substr(slash + 1);
}

bool StartsWithNoCase(const std::wstring& text, const wchar_t* prefix) {
  size_t n = wcslen(prefix);
  return text.size() >= n && _wcsnicmp(text.c_str(), prefix, n) == 0;
}

// Product identifiers of the maker, per list.
const wchar_t* const kProductIdsList1[] = {L"OXP-1000", L"OXP-1010", L"OXP-1100",
                                           L"OXP-2000", L"OXP-2010", L"OXP-2100"};
const wchar_t* const kProductIdsList0[] = {L"OXP-3000", L"OXP-3010"};

}  // namespace

// Switches joined with || give 1 or 0 whatever number is stored, so HighQualityMode=7 answers 1.
// Switch 11 passes its number through, and the default case passes the override itself.
int IsFeatureEnabled(int id) {
  switch (id) {
    case 6: return ProfileInt(L"Main", L"RemoteFwUpdate", 0) != 0 || g_feature_override;
    case 9: return ProfileInt(L"Main", L"HighQualityMode", 0) != 0 || g_feature_override;
    case 11: return ProfileInt(L"Main", L"DebugRemote", 0);
    case 12:
    case 13: return 0;
    case 14: return ProfileInt(L"Main", L"DevOnlyWizardPage", 0) != 0 || g_feature_override;
    case 15:
    case 16: {
      std::wstring oem = ProfileString(L"Main", L"OEM", L"");
      return _wcsicmp(oem.c_str(), L"HALVERN") == 0 || g_feature_override;
    }
    default: return g_feature_override;
  }
}

void SetFeatureOverride(int value) { g_feature_override = value; }

std::wstring GetBuiltInSecret(BuiltInSecret which) {
  const wchar_t* key = L"";
  const wchar_t* fallback = L"";
  // A new enumerator needs a case of its own, since key and fallback start out empty.
  switch (which) {
    case BuiltInSecret::kAdminPassword: key = L"AdminPassword"; fallback = L"vorpl"; break;
    case BuiltInSecret::kGuestPassword: key = L"GuestPassword"; fallback = L"mabir"; break;
    case BuiltInSecret::kPackagePassword:
      key = L"PackagePassword";
      fallback = L"Qp3xWv8LtR2kHy6ZbN9c";
      break;
    case BuiltInSecret::kPlaceholderPassword:
      key = L"PlaceholderPassword";
      fallback = L"Kw4$pT9zQe2Lx7";
      break;
  }
  std::wstring stored = ProfileString(L"Defaults", key, L"");
  std::wstring secret;
  // The fallback covers three cases: nothing stored, a text UnprotectText refuses, and one that
  // turns out empty.
  if (stored.empty() || !UnprotectText(stored, &secret) || secret.empty()) return fallback;
  return secret;
}

std::wstring GetFactoryPassword(const wchar_t* user) {
  bool admin = user && _wcsicmp(user, L"admin") == 0;
  return GetBuiltInSecret(admin ? BuiltInSecret::kAdminPassword : BuiltInSecret::kGuestPassword);
}

// A lineup id never set reads as empty, while the zip id below has a default of its own. The
// setters store null as an empty text.
void GetEpgLineupId(std::wstring* out) { *out = ProfileString(L"EPG", L"LineupID", L""); }
void SetEpgLineupId(const wchar_t* text) { WriteString(L"EPG", L"LineupID", text ? text : L""); }
void GetEpgZipId(std::wstring* out) { *out = ProfileString(L"EPG", L"ZipID", L"10001"); }
void SetEpgZipId(const wchar_t* text) { WriteString(L"EPG", L"ZipID", text ? text : L""); }
void GetEpgServerUrl(std::wstring* out) {
  *out = ProfileString(L"EPG", L"url.epg.server", L"http://guide.ostrelbox.invalid/epg/service.asmx");
}
void GetEpgInfoServerUrl(std::wstring* out) {
  *out = ProfileString(L"EPG", L"url.info.server", L"http://info.ostrelbox.invalid/programme.aspx");
}

uint64_t GetPackageEntryLimit() {
  const int mib = ProfileInt(L"Main", L"MaxPackageEntryMB", 64);
  // ProfileInt supplies 64 only for a missing key, so a stored 0 or negative number is caught
  // here. Widening comes before the shift because 2048 MiB already exceeds an int.
  return uint64_t(mib > 0 ? mib : 64) << 20;
}

int64_t GetPictureBudget() {
  const int megapixels = ProfileInt(L"Main", L"MaxPictureMegapixels", 0);
  // The product is formed in 64 bits, as 2148 megapixels would overflow an int; 40 gives 40000000.
  return megapixels > 0 ? int64_t(megapixels) * 1000000 : 0;
}

BOOL GetAttachFrameVideoPanels() { return ProfileInt(L"Main", L"AttachFrameVideoPanels", 0) != 0; }
void SetAttachFrameVideoPanels(BOOL attach) {
  if (CAppBase* app = App()) app->WriteProfileInt(L"Main", L"AttachFrameVideoPanels", attach ? 1 : 0);
}

BOOL MatchProductId(int list) {
  std::wstring id = ProfileString(L"Main", L"ProductID", L"");
  if (id.empty()) return FALSE;
  // Generic because the two arrays differ in length and therefore in type.
  auto match = [&](const auto& ids) {
    for (const wchar_t* candidate : ids) {
      if (_wcsicmp(candidate, id.c_str()) == 0) return TRUE;
    }
    return FALSE;
  };
  return list ? match(kProductIdsList1) : match(kProductIdsList0);
}

BOOL LaunchTuningWizard() {
  std::wstring program = ProfileString(L"TQTuning", L"TuningWizard", L"");
  if (program.empty()) return FALSE;
  // A name with a drive colon or a leading backslash is used as it stands; "missing-wizard.exe" is
  // looked for in the program folder.
  if (!(program.size() > 1 && (program[1] == L':' || program[0] == L'\\'))) {
    program = GetProgramFolder() + program;
  }
  IMainWindow* main = GetThreadMainWindow();
  HWND player = main ? main->GetVideoPlayer() : nullptr;
  RECT r;
  // The wizard is told where the video is, so without a player rectangle nothing is started. A
  // player at 10,20 that is 300 wide and 200 high is passed as "10,20,300,200".
  if (!player || !GetWindowRect(player, &r)) return FALSE;
  // The program is named on its own, so no character of its path can
  // change what is started.
  std::wstring command = L"\"" + program + L"\" " + std::to_wstring(r.left) + L"," +
                         std::to_wstring(r.top) + L"," + std::to_wstring(r.right - r.left) + L"," +
                         std::to_wstring(r.bottom - r.top);
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESHOWWINDOW;
  startup.wShowWindow = SW_SHOWNORMAL;
  PROCESS_INFORMATION process = {};
  // CreateProcessW may write into its command line, hence the modifiable buffer from data().
  if (!CreateProcessW(program.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                      &startup, &process)) {
    return FALSE;
  }
  // Not waited for: its handles go with this call.
  const UniqueHandle thread(process.hThread), started(process.hProcess);
  // Reached only after a successful start, so a failed one leaves the first-time flag as it was.
  if (CAppBase* app = App()) app->WriteProfileInt(L"TQTuning", L"TuningFirstTime", 0);
  return TRUE;
}

void GetVisualizationDllPath(std::wstring* out) {
  *out = GetProgramFolder() + L"Plugins\\" +
         ProfileString(L"Visualizations", L"VisualizationDLL", L"");
}

// Only the file name is stored, because GetVisualizationDllPath puts the Plugins folder in front
// of it again.
void SetVisualizationDll(const wchar_t* path) {
  WriteString(L"Visualizations", L"VisualizationDLL", FileNamePart(path).c_str());
}

void GetSkinPath(std::wstring* out) {
  const wchar_t* edition = IsFeatureEnabled(15) ? L"GrayExplorer.tqs" : L"Redline.tqs";
  // Skins/Current wins over Skins/Default, which wins over the edition's skin. The default is read
  // first because it serves as the fallback of the second read.
  std::wstring fallback = ProfileString(L"Skins", L"Default", edition);
  *out = GetProgramFolder() + L"Skin\\" + ProfileString(L"Skins", L"Current", fallback.c_str());
}

void SetCurrentSkin(const wchar_t* path, BOOL restart) {
  // An empty path also skips the restart, even when one is asked for.
  if (!path || !*path) return;
  // Stored before the restart, so that the next run finds the new name.
  WriteString(L"Skins", L"Current", FileNamePart(path).c_str());
  if (restart) {
    if (CAppBase* app = App()) app->Restart();
  }
}

void GetUrlSetting(std::wstring* out, const wchar_t* key, const wchar_t* section) {
  *out = ProfileString(section, key, L"");
  if (out->empty()) return;
  // Anything but a web address, such as ".\readme.htm", goes back as stored, without parameters.
  if (!StartsWithNoCase(*out, L"http://") && !StartsWithNoCase(*out, L"https://")) return;
  std::u16string url = ToU16(*out);
  // A parameter the address already has is replaced, not doubled: "?prodid=old&x=1" keeps x and
  // gets the current id.
  AddUrlParameter(url, u"ProdID", AsU16(ProfileString(L"Main", L"ProductID", L"")));
  std::wstring version;
  if (GetModuleVersionString(nullptr, L"FileVersion", &version)) {
    // Only the part before the first blank is sent; if no version can be read, the parameter is
    // left out.
    size_t blank = version.find(L' ');
    if (blank != std::wstring::npos) version.resize(blank);
    AddUrlParameter(url, u"Version", AsU16(version));
  }
  int language = GetLanguageDB().GetInt(L"Main", L"language.id", 0, 1, -1);
  // Keeps the low 16 bits, the width of a Windows language id: 0x0409 is sent as 1033, and a
  // negative number cannot bring a minus sign into the address.
  AddUrlParameter(url, u"LangID", AsU16(std::to_wstring(static_cast<unsigned>(language & 0xFFFF))));
  *out = ToWide(url);
}

std::wstring GetUrlSetting(const wchar_t* key, const wchar_t* section) {
  std::wstring url;
  GetUrlSetting(&url, key, section);
  return url;
}

BOOL OpenUrlSetting(const wchar_t* key, BOOL useOpenCommand, int show) {
  if (!key || !*key) return FALSE;
  std::wstring url;
  GetUrlSetting(&url, key, L"URL");
  // A missing setting fails quietly; the message of OpenUrl appears only when there was something
  // to open.
  if (url.empty()) return FALSE;
  return OpenUrl(url.c_str(), useOpenCommand, show);
}

BOOL OpenUrl(const wchar_t* url, BOOL useOpenCommand, int show) {
  if (!url) return FALSE;
  std::wstring target = url;
  if (target.compare(0, 2, L".\\") == 0) target = GetProgramFolder() + target.substr(2);
  if (ShellOpenUrl(target.c_str(), useOpenCommand, show)) return TRUE;
  // The message names the resolved target, not the text passed in.
  std::wstring format = GetLanguageDB().GetText(L"error.open.url", L"player.messages");
  AppMessageBox(FormatText(format.c_str(), target), MB_ICONERROR);
  return FALSE;
}

BOOL OpenHtmlHelp(const wchar_t* topic, int show) {
  if (!topic) return FALSE;
  std::wstring target = topic;
  if (target.compare(0, 2, L".\\") == 0) target = GetProgramFolder() + L"Language\\" + target.substr(2);
  wchar_t windows[MAX_PATH];
  UINT n = GetWindowsDirectoryW(windows, MAX_PATH);
  std::wstring program = std::wstring(windows, n) + L"\\hh.exe";
  // The quotes keep a path with blanks together as one argument.
  std::wstring parameters = L"\"" + target + L"\"";
  auto result = reinterpret_cast<INT_PTR>(
      ShellExecuteW(nullptr, L"open", program.c_str(), parameters.c_str(), nullptr, show));
  // ShellExecuteW reports success as a value above 32; lower values are error codes.
  if (result > 32) return TRUE;
  std::wstring format = GetLanguageDB().GetText(L"error.open.html.help.link", L"player.messages");
  AppMessageBox(FormatText(format.c_str(), target), MB_ICONERROR);
  return FALSE;
}

namespace {

class RemoteCommandTexts : public IRemoteAppCallback {
 public:
  int GetRemoteCommandText(const wchar_t* name, std::wstring* displayName,
                           std::wstring* category) override {
    if (!name) return 0;
    const CResDB& db = GetLanguageDB();
    std::wstring base = name;
    // For "id.remote.play" this reads "id.remote.play.name". The caller's text stays when the
    // translation is empty, and either output may be null.
    std::wstring text = db.GetText((base + L".name").c_str(), L"remote.translate");
    if (!text.empty() && displayName) *displayName = text;
    text = db.GetText((base + L".category").c_str(), L"remote.translate");
    if (!text.empty() && category) *category = text;
    return 0;
  }
};

}  // namespace

IRemoteAppCallback* GetRemoteCommandTexts() {
  // One stateless object serves all callers, who must not delete it; the interface's protected
  // destructor prevents that.
  static RemoteCommandTexts texts;
  return &texts;
}

}  // namespace ox
