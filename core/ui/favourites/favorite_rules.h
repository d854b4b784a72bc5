// The rules of favourites that need no window: the record of a favourite,
// the names of group files, groups and picture entries, the escaping of
// stored texts, thumbnail sizes, the logo filter and the command ids given
// to favourites. Portable (built natively too).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/settings/command_ranges.h"

namespace ox {

// ---- The record ------------------------------------------------------------

enum FavoriteType : int { kFavoriteUnknown = 0, kFavoriteControl = 1, kFavoriteChannel = 2 };

// What a group's "library.xml" (and a logo library's) says of one favourite.
struct FavoriteRecord {
  int type = kFavoriteChannel;
  std::wstring id;  // command name (control), logo id, or empty
  std::wstring image;  // picture entry inside the package; empty: none
  bool isImage = true;
  std::wstring caption;
  std::wstring number;  // digits and "-", a trailing "+" sends Enter after them
  std::wstring description;
};

// "channel" 2, "control" 1 (exact case), anything else 0.
int ParseFavoriteType(const std::wstring& text);
const wchar_t* FavoriteTypeText(int type);  // "control" for 1, else "channel"
// The text of "is.image" (an absent attribute reads as "false"): true
// unless it contains "false".
bool ParseIsImage(const std::optional<std::wstring>& text);

// ---- Texts and names ---------------------------------------------------------

// Stored names and descriptions keep line breaks as the two characters "\n"
// and "\r": escape turns LF and CR into them, !escape turns them back.
std::wstring EscapeText(const std::wstring& text, bool escape);

bool SameTextIgnoringCase(const std::wstring& a, const std::wstring& b);
std::wstring LowerText(const std::wstring& text);

// The file of the next group in folder (with its trailing "\"): an empty
// group's file (the first of emptyPaths) is reused unless keepEmpty;
// otherwise "Favorites.tqf", then "Favorites(2).tqf" ... A candidate equal
// (ignoring case) to a listed group (and with keepEmpty to an empty one), or
// for which taken answers true (a file that is there but is no group of
// ours), is passed over; a reused empty group's file is never "taken".
// Empty when every one of the 1000 candidates is passed over.
std::wstring MakeUniqueGroupFileName(const std::wstring& folder,
                                     const std::vector<std::wstring>& groupPaths,
                                     const std::vector<std::wstring>& emptyPaths, bool keepEmpty,
                                     const std::function<bool(const std::wstring&)>& taken);

// A group name no other listed group has: name, "name Copy", "name
// Copy(2)" ... (ignoring case); a group named like exclude (the one being
// renamed) does not count.
std::wstring MakeUniqueGroupName(const std::wstring& name, const std::wstring* exclude,
                                 const std::vector<std::wstring>& groupNames);

// The entry name for a picture file taken into a package: its file name,
// else "copy1_<name>" ... "copy1000_<name>"; empty when all are present.
std::wstring MakePictureEntryName(const std::wstring& fileName,
                                  const std::function<bool(const std::wstring&)>& exists);

// The file name an export proposes: the group's name without the
// characters a file name cannot hold (and without trailing dots and
// blanks), followed by extension; packageFileName when nothing is left.
std::wstring MakeExportFileName(const std::wstring& groupName, const std::wstring& extension,
                                const std::wstring& packageFileName);

// The part after the last "\" or "/".
std::wstring FileNamePart(const std::wstring& path);

// ---- Thumbnails --------------------------------------------------------------

struct ThumbnailSize {
  uint32_t width;
  uint32_t height;
};
// The longer side becomes 64, the other in proportion (rounded down);
// nothing when a side is or would become 0 (a 1 x 1000 picture).
std::optional<ThumbnailSize> GetThumbnailSize(uint32_t width, uint32_t height);

// ---- Logo libraries ----------------------------------------------------------

// Whether a library is for the box's country: country -1, no "Country"
// element, or an element whose code is the country or -1. Codes that do not
// read as numbers are given as nothing and skipped.
bool CountryMatches(const std::vector<std::optional<int>>& codes, int country);
// A "Country" element's "code" read as a decimal integer.
std::optional<int> ParseCountryCode(const std::wstring& text);

// Whether a library's item is listed: its type is the one asked for and its
// id is not empty; a search (lower case) is in its lower-cased caption or
// description; supportedIds (when given) holds its id, ignoring case.
bool IsLogoListed(const FavoriteRecord& item, int type, const std::wstring& search,
                  const std::vector<std::wstring>* supportedIds);

// ---- Command ids ---------------------------------------------------------------

// Favourites take command ids from the favourite span of the central table
// (41640 up, below 43000 where the names of the command map start),
// passing over the ids other ranges claim inside it: the simulator
// commands, the connect commands and the preview button.
inline constexpr uint32_t kFavoriteIdFirst = kCommandsFavourite.first;
inline constexpr uint32_t kFavoriteIdEnd = kCommandsFavourite.last + 1;

bool IsFavoriteId(uint32_t id);
// The first favourite id after `after` (kFavoriteIdFirst for 0); 0 when
// none is left below kFavoriteIdEnd.
uint32_t NextFavoriteId(uint32_t after);
// How many favourites a group can hold at once.
size_t FavoriteIdCapacity();

// Whether a favourite's button is enabled: a channel's number read as a
// decimal integer is not negative; a control's id is one of the current
// remote control's commands (ignoring case).
bool IsFavoriteUsable(const FavoriteRecord& item, const std::vector<std::wstring>& supportedCommands);

}  // namespace ox
