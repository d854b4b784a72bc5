// CFavoriteGroups: the favourites of the open group and the groups on disk.
// A group is a package in "Favorites\" of the program folder (any kind the
// package storage writes: compound file, folder or our archive; a zip
// archive is never opened as a group) holding "property.xml", "library.xml"
// (root "VXFavorites", one "Item" per favourite in button order) and the
// favourites' pictures. Each input (0 to 9) of each box is given a group in
// the device profile ("Input" record, attribute "FvrName").
//
// Group packages are outside input: picture names from "library.xml" go
// through the package storage's name check, so nothing outside a package is
// opened or deleted (a refused name loses its picture, never the group).
// Packages are opened with the package password of the program's settings,
// which is never logged.
//
// The favourites toolbar owns one object and shows its favourites; what the
// groups need from the toolbar (its buttons, its window, its dialogs and
// message boxes, the names of the box's input) goes through
// IFavoriteGroupsView. UI thread only.
#pragma once

#include <windows.h>
#include <msxml2.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/skin/storage/cabinet.h"
#include "core/ui/favourites/favorite_item.h"
#include "framework/com/com.h"

namespace Gdiplus {
class Bitmap;
}

namespace ox {

class ProfileStore;
class PictureBudget;

// Language texts of the favourites are in this section.
inline constexpr wchar_t kFavoritesSection[] = L"favorites";
// The group packages' folder under the program folder.
inline constexpr wchar_t kFavoritesFolder[] = L"Favorites\\";
inline constexpr int kMaxFavoriteInputs = 10;

class IFavoriteGroupsView {
 public:
  // The favourites changed (all of them, or their command ids): the view
  // rebuilds its buttons from Items().
  virtual void OnFavoritesChanged() = 0;
  // A group was opened (enable the toolbar) or closed (disable it).
  virtual void OnGroupOpened(bool open) = 0;
  // A message box (type MB_...); the button, IDCANCEL without a window.
  virtual int ShowMessage(const std::wstring& text, UINT type) = 0;
  // The group properties dialog, new (create) or modify; true on OK.
  virtual bool EditGroupProperties(bool create, std::wstring* name, std::wstring* description) = 0;
  // The import dialog: true with a file chosen.
  virtual bool ChooseImportFile(std::wstring* path) = 0;
  // The display name and the connector text of an input of the main
  // window's box; false when there is none.
  virtual bool GetInputNames(int input, std::wstring* displayName, std::wstring* connector) = 0;
  // Step of SetInput: the view takes the current remote control's commands.
  virtual void OnRemoteChanged() {}

 protected:
  ~IFavoriteGroupsView() = default;
};

class CFavoriteGroups {
 public:
  // profile answers the device profile (null: none loaded).
  CFavoriteGroups(IFavoriteGroupsView* view, std::function<ProfileStore*()> profile);
  ~CFavoriteGroups();
  CFavoriteGroups(const CFavoriteGroups&) = delete;
  CFavoriteGroups& operator=(const CFavoriteGroups&) = delete;

  // ---- Favourites of the open group, in button order ----
  const std::vector<std::unique_ptr<FavoriteItem>>& Items() const { return items_; }
  FavoriteItem* FindItem(uint32_t commandId) const;
  // Adds a copy of item with the next free command id (the ids of the group
  // are renumbered when the free ones have run out); a group that still
  // cannot take it refuses with a message. Then the group is listed and
  // saved. False when refused or not saved.
  bool AddFavorite(const FavoriteItem& item);
  // Removes a favourite and (unless another one shows it) its picture
  // entry, then saves.
  bool RemoveFavorite(uint32_t commandId);
  // Removes every favourite and their pictures, then saves.
  bool RemoveAll();
  // Moves a favourite to a position of the button order (a drop); the next
  // save writes it.
  bool MoveFavorite(uint32_t commandId, size_t index);
  // What clicking a favourite does, when its update rule allows it
  // (IsFavoriteUsable against the current remote's commands): a control
  // favourite's command id (from the command map, never added to it), a
  // channel's number. False when nothing is to be done.
  bool GetAction(uint32_t commandId, const std::vector<std::wstring>& supportedCommands,
                 uint32_t* command, std::wstring* channelNumber) const;
  // A favourite's picture from the open group, decoded; null when its name
  // is refused, its size is past a button's limit or what is left of the
  // group's budget of decoded pixels, or it does not decode.
  std::unique_ptr<Gdiplus::Bitmap> LoadPicture(const std::wstring& image);
  // The pictures shown for the open group are dropped (all of its buttons
  // are made again): their pixels go back to the group's budget.
  void ForgetPictures();

  // ---- Groups ----
  HRESULT LoadGroup(const std::wstring& path);
  HRESULT SaveGroup();
  HRESULT CloseGroup();
  HRESULT CreateGroup(const wchar_t* name, const wchar_t* description);
  // FALSE when the group (or a new default group) is open.
  BOOL SwitchGroup(const std::wstring& path);
  HRESULT DeleteGroup();
  HRESULT ImportGroup();
  HRESULT ExportGroup();
  HRESULT EditGroupProperties();
  HRESULT NewGroup();
  HRESULT SetGroupState(const std::wstring& path, BOOL empty);
  BOOL IsGroupEmpty(const std::wstring& path);
  void ScanGroups();
  std::wstring MakeUniqueGroupFileName(BOOL keepEmpty) const;
  std::wstring MakeUniqueGroupName(const std::wstring& name, const std::wstring* exclude) const;

  // ---- Boxes and inputs; boxId is the box id text (32 hex digits) ----
  HRESULT SetInput(const std::wstring& boxId, int input);
  HRESULT SaveInputAssignment(const std::wstring& boxId, int input);
  HRESULT ImportLegacyFavorites(const std::wstring& boxId);

  // A picture file taken into a package as a BMP thumbnail whose longer
  // side is 64; its entry name, empty when the file does not decode or
  // cannot be made a thumbnail.
  static std::wstring StoreThumbnail(IVXCabinet* cabinet, const std::wstring& file);

  // The package of a path, opened once and kept (type 0 sniffs); null for a
  // zip archive or when it does not open.
  IVXCabinet* GetPackage(const std::wstring& path, DWORD flags, CabinetType type);

  const std::wstring& currentPath() const { return currentPath_; }
  // The open group's package (no reference added), or null.
  IVXCabinet* cabinet() const { return cabinet_.Get(); }
  const std::vector<std::wstring>& groupPaths() const { return groupPaths_; }
  const std::vector<std::wstring>& groupNames() const { return groupNames_; }
  const std::vector<std::wstring>& emptyGroupPaths() const { return emptyGroupPaths_; }
  const std::wstring& groupByInput(int input) const { return groupByInput_[input]; }
  int inputIndex() const { return inputIndex_; }
  void SetExportFolder(const std::wstring& folder) { exportFolder_ = folder; }
  const std::wstring& exportFolder() const { return exportFolder_; }

 private:
  // "library.xml" written from the favourites (without the input's
  // assignment).
  HRESULT SaveLibrary();
  HRESULT InitGroupPackage(IVXCabinet* cabinet, const wchar_t* name, const wchar_t* description);
  void RemoveAllItems();
  void RenumberItems();
  // Deletes a picture entry of the open group unless another favourite
  // (other than except) shows it or its name is refused.
  void DeletePicture(const std::wstring& image, const FavoriteItem* except);
  HRESULT FindDevice(const std::wstring& boxId, std::wstring* dbid);
  std::wstring FavoritesFolder() const;

  IFavoriteGroupsView* view_;
  std::function<ProfileStore*()> profile_;
  std::wstring currentPath_;
  std::wstring boxId_;
  int inputIndex_ = -1;
  ComPtr<IVXCabinet> cabinet_;
  // What the open group's pictures take decoded, together.
  std::unique_ptr<PictureBudget> pictures_;
  ComPtr<IXMLDOMDocument> document_;
  std::vector<std::unique_ptr<FavoriteItem>> items_;
  uint32_t lastId_ = 0;  // the last command id given; 0 after RemoveAllItems
  std::map<std::wstring, ComPtr<IVXCabinet>> packageCache_;  // by lower-case path
  std::wstring groupByInput_[kMaxFavoriteInputs];
  std::vector<std::wstring> groupPaths_, groupNames_, emptyGroupPaths_;
  std::wstring exportFolder_;
};

// The display name and connector text of an input of a box configuration,
// as the view answers GetInputNames.
class BoxConfig;
bool GetFavoriteInputNames(const BoxConfig& config, int input, std::wstring* displayName,
                           std::wstring* connector);

}  // namespace ox
