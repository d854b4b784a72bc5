// The box debug-log listener of the manufacturing test: the box, told by
// request 105 where to connect, sends its own debug log over TCP; the
// listener accepts that connection on its thread, splits the stream into
// frames (debug_frame.h) and hands each debug text to its sink.
//
// It listens only on the address it is given: the loopback or this
// computer's own address on the box's network (LocalAddressTowards), the
// same address request 105 names, never on every address. A connection from
// any peer but the box is closed at once and logged. Connections are served
// one after the other.
#pragma once

#include <winsock2.h>
#include <windows.h>

#include <cstdint>
#include <memory>

namespace ox {

// What the listener reports, on its own thread (the sink carries the text
// to the user-interface thread itself). A text is box data: it is written
// as data, never used as a format.
class IBoxDbgInfoSink {
 public:
  // A connection from the box was accepted; peer is its dotted IPv4 text.
  virtual void OnConnect(SOCKET socket, const char* peer) = 0;
  // The connection ended: 0 when the box closed it, -3 after a frame that
  // announced more than 480 bytes, else the socket's error code.
  virtual void OnDisconnect(SOCKET socket, int error) = 0;
  // One debug text frame, zero-terminated.
  virtual void OnDebugText(SOCKET socket, const char* text) = 0;

 protected:
  ~IBoxDbgInfoSink() = default;
};

class BoxDebugLogListener {
 public:
  // The port the box is told to connect to.
  static constexpr uint16_t kDefaultPort = 5555;
  // How long Stop waits for the thread.
  static constexpr DWORD kStopWaitMs = 5000;

  // stopWaitMs: how long Stop waits for the thread before it goes on
  // without it.
  explicit BoxDebugLogListener(DWORD stopWaitMs = kStopWaitMs) : stopWaitMs_(stopWaitMs) {}
  ~BoxDebugLogListener() { Stop(); }
  BoxDebugLogListener(const BoxDebugLogListener&) = delete;
  BoxDebugLogListener& operator=(const BoxDebugLogListener&) = delete;

  // Listens on localAddress and port (IPv4, host byte order) for the box at
  // boxAddress, reporting to sink (may be null). False when already started,
  // for no address, every address or a broadcast or multicast one, for no
  // box address, and when the socket cannot be bound or the thread not
  // started (the listener is stopped then).
  bool Start(uint32_t localAddress, uint16_t port, uint32_t boxAddress, IBoxDbgInfoSink* sink);
  // Closes the listening socket and an open connection, waits for the
  // thread (at most the stop wait) and only then forgets the sink: no sink
  // call begins after Stop returns, and none is still running (a thread
  // that Stop gave up on is waited for while it is inside a sink call).
  // Nothing happens when stopped.
  void Stop();
  bool IsStarted() const { return state_ != nullptr; }
  // The address listened on (host byte order; 0 when stopped): the one
  // request 105 names.
  uint32_t GetLocalAddress() const { return localAddress_; }

  struct State;

 private:
  std::shared_ptr<State> state_;  // shared with the thread
  uint32_t localAddress_ = 0;
  DWORD stopWaitMs_;
};

// This computer's IPv4 address on the way to the box (host byte order): the
// local end a connection to the box has. 0 when there is none.
uint32_t LocalAddressTowards(uint32_t boxAddress);

// A dotted IPv4 text of an address in host byte order.
void FormatIPv4(uint32_t address, char (&out)[16]);

}  // namespace ox
