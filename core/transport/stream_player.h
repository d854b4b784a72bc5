// What a box session needs of the video player that shows its stream, and
// the sink through which the player reports back. The player windows
// implement IStreamPlayer; tests bind a double.
#pragma once

#include <windows.h>

#include <string>

namespace ox {

class COstrelBoxSession;
class IStreamPlayer;

// Player events: 0 playback failed (value: the HRESULT), 1 the play state
// changed (value: the new play state). Called on the player's thread.
class IAsfPlayerAdviceSink {
 public:
  virtual void OnPlayerEvent(IStreamPlayer* player, int event, int value) = 0;

 protected:
  ~IAsfPlayerAdviceSink() = default;
};

enum PlayerEvent : int {
  kPlayerEventError = 0,
  kPlayerEventPlayState = 1,
};

// Play state 1: not connected to a stream.
inline constexpr int kPlayStateNotConnected = 1;

class IStreamPlayer {
 public:
  // The sink events go to (null: none).
  virtual void SetAdviceSink(IAsfPlayerAdviceSink* sink) = 0;
  virtual HRESULT ShowVideo(BOOL show) = 0;
  // Takes the session and asks it for the stream (StartStream).
  virtual HRESULT AttachSession(COstrelBoxSession* session) = 0;
  // Stops showing and playing, lets go of the session.
  virtual void DetachSession() = 0;
  // The one message text the player shows over the video.
  virtual std::wstring GetMessageText() = 0;
  virtual void SetMessageText(const std::wstring& text) = 0;
  // Whether the player's window still exists.
  virtual bool HasWindow() = 0;
  virtual int GetPlayState() = 0;
  // The player's status line for its play state ("status.streaming", ...).
  virtual std::wstring GetStatusText() = 0;

 protected:
  ~IStreamPlayer() = default;
};

}  // namespace ox
