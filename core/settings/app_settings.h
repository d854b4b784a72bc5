// Application-level settings of OXCore.ini used by several parts of the
// program: feature switches, built-in secrets, the programme guide, video
// panels, product ids, the tuning wizard, plug-in and skin selections, URL
// settings and opening web addresses. On the user-interface thread.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

namespace ox {

// ---- Feature switches ----------------------------------------------------

// Whether switch id is on (non-zero): 6 RemoteFwUpdate, 9 HighQualityMode,
// 11 DebugRemote (its value as it is), 14 DevOnlyWizardPage, 15 and 16 the
// partner edition (Main/OEM is "HALVERN" in any case); 12 and 13 are always
// off; every other id only through the process-wide override.
int IsFeatureEnabled(int id);
// The override (0 for the whole run; nothing in the program sets it).
void SetFeatureOverride(int value);

// ---- Built-in secrets ----------------------------------------------------

// Values that used to be built into the program, now settings of section
// "Defaults" with these defaults (a value may be stored protected, see
// protected_text.h):
//   AdminPassword       "vorpl"   factory password of the administrator
//   GuestPassword       "mabir"   factory password of the guest account
//   PackagePassword     "Qp3xWv8LtR2kHy6ZbN9c"  zip password of packages
//   PlaceholderPassword "Kw4$pT9zQe2Lx7"  shown for a box password not read
enum class BuiltInSecret { kAdminPassword, kGuestPassword, kPackagePassword, kPlaceholderPassword };
std::wstring GetBuiltInSecret(BuiltInSecret which);
// The package password held for a while, wiped when it goes.
class PackagePassword {
 public:
  PackagePassword() : text_(GetBuiltInSecret(BuiltInSecret::kPackagePassword)) {}
  ~PackagePassword() { SecureZeroMemory(text_.data(), text_.size() * sizeof(wchar_t)); }
  PackagePassword(const PackagePassword&) = delete;
  PackagePassword& operator=(const PackagePassword&) = delete;
  const wchar_t* get() const { return text_.c_str(); }

 private:
  std::wstring text_;
};
// The factory password of an account: the administrator's for "admin"
// (compared ignoring case), else the guest's.
std::wstring GetFactoryPassword(const wchar_t* user);

// ---- Settings ------------------------------------------------------------

void GetEpgLineupId(std::wstring* out);
void SetEpgLineupId(const wchar_t* text);
void GetEpgZipId(std::wstring* out);
void SetEpgZipId(const wchar_t* text);
void GetEpgServerUrl(std::wstring* out);
void GetEpgInfoServerUrl(std::wstring* out);

// The most a package's entry may inflate to, in bytes: Main/MaxPackageEntryMB
// (in MiB, 64 when absent or not positive).
uint64_t GetPackageEntryLimit();
// The decoded pixels the pictures of one package (a theme, a remote
// package, a favourites group) may take together: Main/MaxPictureMegapixels
// (in millions of pixels); 0 when absent or not positive (the default, a few
// screens' worth, is the skin engine's).
int64_t GetPictureBudget();

BOOL GetAttachFrameVideoPanels();
void SetAttachFrameVideoPanels(BOOL attach);

// Main/ProductID (ignoring case) in the built-in list: list 1 (non-zero)
// enables the online-account step, list 0 the mobile task.
BOOL MatchProductId(int list);

// Starts TQTuning/TuningWizard (resolved against the program folder) with
// the screen rectangle of the main window's video player as
// "left,top,width,height"; on success TQTuning/TuningFirstTime = 0.
BOOL LaunchTuningWizard();

void GetVisualizationDllPath(std::wstring* out);
void SetVisualizationDll(const wchar_t* path);
void GetSkinPath(std::wstring* out);
void SetCurrentSkin(const wchar_t* path, BOOL restart);

// The URL setting of key in section; an http:// or https:// value gets the
// parameters prodid, version and langid (and becomes lower case).
void GetUrlSetting(std::wstring* out, const wchar_t* key, const wchar_t* section);
std::wstring GetUrlSetting(const wchar_t* key, const wchar_t* section);
BOOL OpenUrlSetting(const wchar_t* key, BOOL useOpenCommand, int show);
// Opens a web address (".\" meaning the program folder); a failure is shown
// to the user ("error.open.url" of "player.messages") and gives FALSE.
BOOL OpenUrl(const wchar_t* url, BOOL useOpenCommand, int show);
// Opens an HTML help topic (".\" meaning the "Language" folder).
BOOL OpenHtmlHelp(const wchar_t* topic, int show);

// The remote-control command texts of the language strings (one slot, no
// IUnknown): "%s.name" and "%s.category" of section "remote.translate"
// replace the given texts when not empty. Returns 0.
class IRemoteAppCallback {
 public:
  virtual int GetRemoteCommandText(const wchar_t* name, std::wstring* displayName,
                                   std::wstring* category) = 0;

 protected:
  ~IRemoteAppCallback() = default;
};
// The application's implementation.
IRemoteAppCallback* GetRemoteCommandTexts();

}  // namespace ox
