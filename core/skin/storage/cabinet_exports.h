// Entries exported by the zip and compound-file cabinets to files of their
// own choosing: "TMPStorage\<local time>.str" in the program folder. The
// cabinet deletes these when it closes, and only these: a file the caller
// named is the caller's.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace ox {

class CabinetExports {
 public:
  // A new export path (the folder is created first); empty when the folder
  // cannot be made.
  std::wstring NewPath();
  // Deletes every file NewPath handed out that still exists.
  void DeleteOwn();

 private:
  std::vector<std::wstring> own_;
};

}  // namespace ox
