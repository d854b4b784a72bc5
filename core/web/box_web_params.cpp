/*
 * Collects what the account pages need to know from box objects and program settings, then leaves
 * ordering and escaping to the portable formatters. BoxParams does the work for both box forms:
 * the single-box form passes kInclude, the all-boxes form passes kOmit and no configuration. Texts
 * are wide on the program's side and UTF-16 on the formatter's side, so they are converted on the
 * way in and out.
 */
#include "core/web/box_web_params.h"

#include "core/box/box_model.h"
#include "core/lang/res_db.h"
#include "core/lang/text_format.h"
#include "core/system/system.h"
#include "core/values/country_file.h"
#include "core/web/web_params.h"
#include "framework/app/app.h"
#include "framework/com/com.h"

namespace ox {

namespace {

// Copies unit by unit, which keeps surrogate pairs intact because wchar_t is 16 bits wide on
// Windows.
std::u16string U16(const std::wstring& s) { return std::u16string(s.begin(), s.end()); }
std::wstring Wide(const std::u16string& s) { return std::wstring(s.begin(), s.end()); }

std::wstring BoxParams(COstrelBox* box, const BoxConfig* config, BoxPassword password) {
  BoxInfo info;
  box->GetInfo(0x0100 | 0x0400, &info);
  BoxParamFacts facts;
  facts.name = U16(info.name);
  facts.finderId = U16(info.id);
  std::wstring user, secret;
  box->GetCredentials(&user, &secret);
  facts.userName = U16(user);
  if (password == BoxPassword::kInclude) facts.password = U16(secret);
  // The secret is fetched even with kOmit, so it is cleared in both cases before the string
  // releases its buffer.
  SecureZeroMemory(secret.data(), secret.size() * sizeof(wchar_t));
  facts.config = config;
  // The same condition as in the formatter, which uses the country only when the configuration has
  // parts.
  if (config && config->mask.parts != 0)
    facts.countryIso3 = U16(CVXCountry().GetCountryString(config->GetInput(-1).country, L"iso-a3"));
  std::wstring out = Wide(FormatBoxParams(facts, password));
  SecureZeroMemory(facts.password.data(), facts.password.size() * sizeof(char16_t));
  return out;
}

}  // namespace

std::wstring FormatBoxParams(COstrelBox* box, const BoxConfig* config) {
  return box ? BoxParams(box, config, BoxPassword::kInclude) : std::wstring();
}

std::wstring FormatAllBoxesParams() {
  std::wstring out;
  if (!g_pBoxManager) return out;
  for (int i = 0, n = g_pBoxManager->GetBoxCount(); i < n; ++i) {
    ComPtr<COstrelBox> box;
    // A box that can't be fetched is left out and the rest are still listed.
    if (FAILED(g_pBoxManager->GetBox(i, box.Put())) || !box) continue;
    if (box->TestFlags(kBoxFound | kBoxStored)) {
      std::wstring query = BoxParams(box.Get(), nullptr, BoxPassword::kOmit);
      if (!query.empty()) out += query + L"\n";
    }
  }
  return out;
}

std::wstring FormatCommonParams(const wchar_t* action) {
  CAppBase* app = GetApp();
  // Without an app object the product is empty, but product_id still appears in the query.
  std::wstring product = app ? app->GetProfileString(L"Main", L"ProductID", L"") : std::wstring();
  std::wstring version;
  GetModuleVersionString(GetModuleBase(), L"FileVersion", &version);
  return Wide(FormatCommonParamsFrom(U16(action ? action : L""), U16(product), U16(LanguageText("language.id")),
                                     U16(version)));
}

}  // namespace ox
