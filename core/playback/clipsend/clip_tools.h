// The program's tools of the clip-and-send wizard (MakeClipSendTools):
// the clip file player (CFilePlayer) for the edit page, the ASF clip cutter
// for the copy page, and the shell for the preview address.
#pragma once

#include <memory>

#include "core/playback/clipplayer/file_player.h"
#include "core/playback/clipsend/clip_wizard.h"

namespace ox::clipsend {

// The edit page's player over CFilePlayer, on the graph the factory makes
// (the platform's filter graph in the program).
std::unique_ptr<IClipPlayer> MakeClipFilePlayer(ClipGraphFactory factory = CreateDirectShowClipGraph);

// The cutter over CutAsfClip.
IClipCutter& AsfClipCutter();

// Opens a web address (http or https only) with the shell's "open" verb.
void OpenUrlInShell(const std::wstring& url);

}  // namespace ox::clipsend
