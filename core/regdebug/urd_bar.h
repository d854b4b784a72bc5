// The register debugger of OXCore: its control panel (CURDBar, a modeless
// dialog that picks a box and keeps a session with it) and the register
// accesses behind the Urd* exports, each one request 127 (read) or 128
// (write) sent as a transfer action.
//
// Everything here runs on the thread that called UrdOpen: the panel, the
// dispatcher window and the session's notifications live there, and a
// register access keeps that thread's messages flowing while it waits.
#pragma once

#include <windows.h>

#include <array>
#include <cstdint>
#include <functional>
#include <string>

#include "core/box/box_model.h"

namespace ox {

// The box directory dialog as the panel's "Connect..." uses it: shown over
// parent with preselected (may be null) chosen; IDOK with *chosen set (a
// reference the caller owns; null when no box was chosen), or IDCANCEL.
using BoxDirectoryChooser =
    std::function<int(HWND parent, COstrelBox* preselected, COstrelBox** chosen)>;
// Null restores the default: the program's box directory.
void SetBoxDirectoryChooser(BoxDirectoryChooser chooser);

// The 72-byte register request: header (code 127 or 128, body length 40),
// the last address byte as a 32-bit number at 36, the earlier address bytes
// (up to 3) at 40, their number at 44, the data length at 45 and, for a
// write, the data at 46. Lengths must be 1..4.
std::array<uint8_t, 72> BuildRegisterRequest(bool write, int addressLength, int dataLength,
                                             const BYTE* address, const BYTE* data);
// "Reading %d bytes from 0x%X%s..." or "Writing %d bytes at 0x%X%s...": the
// data length, the last address byte and "[%04X]" of the earlier ones (a
// little-endian number) when there are any.
std::wstring RegisterAccessText(bool write, int addressLength, int dataLength,
                                const BYTE* address);

// Whether size bytes from p lie in committed memory that can be read (or
// written) as it stands: no guard page, no page without access. Nothing to
// check for a size of 0 or less.
bool IsReadableRange(const void* p, ptrdiff_t size);
bool IsWritableRange(const void* p, ptrdiff_t size);

class CURDBar final : public IOXSessionCallback {
 public:
  CURDBar() = default;
  CURDBar(const CURDBar&) = delete;
  CURDBar& operator=(const CURDBar&) = delete;

  // The process's panel (created at first use, never destroyed: a library
  // unload leaves no window to it).
  static CURDBar& Get();

  // UrdOpen without the load sequence: 1 when the panel exists already;
  // otherwise brings up the dispatcher window, the language strings, a
  // box manager (no search) with the stored boxes of the device profile,
  // and the panel. 0 on failure (what was brought up is taken down again).
  int Open();
  // Destroys the panel; its destruction takes everything down.
  int Close();
  // Copies the status text (ANSI, at most 59 characters and a 0) into a
  // buffer that must be writable for 60 bytes: the low 32 bits of the
  // buffer's address, or E_POINTER (nothing copied) for a bad buffer.
  int GetStatus(char* buffer);
  // UrdGetReg (write false) and UrdSetReg: 1 on success, else 0 with the
  // reason in the status text.
  int Access(bool write, int addressLength, int dataLength, const BYTE* address, BYTE* data);

  HWND hwnd() const { return hwnd_; }
  HWND owner() const { return owner_; }
  const std::wstring& status() const { return status_; }
  COstrelBox* box() const { return box_.Get(); }
  COstrelBoxSession* session() const { return session_.Get(); }
  bool requestRunning() const { return action_ != nullptr; }

  // IOXSessionCallback.
  void OnSessionNotify(COstrelBoxSession* session, int bits) override;

 private:
  static INT_PTR CALLBACK DialogProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
  void OnInitDialog(HWND hwnd);
  void OnConnect();
  void OnCancel();
  void OnDestroy();
  void Refresh();
  // Detaches the session's callback, finishes it with hr and releases it.
  void EndSession(HRESULT hr);
  // The session has finished: its result becomes the status; released.
  void TakeSessionEnd();
  // Keeps the thread's messages flowing until the action is no longer
  // pending or the session goes away.
  void WaitForAction(COstrelBoxAction* action);
  void TakeDown();

  HWND hwnd_ = nullptr;
  HWND owner_ = nullptr;
  ComPtr<COstrelBox> box_;
  ComPtr<COstrelBoxSession> session_;
  COstrelBoxAction* action_ = nullptr;  // the running request (not referenced)
  std::wstring status_;
};

}  // namespace ox
