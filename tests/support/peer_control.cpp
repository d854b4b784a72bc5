/*
 * Sends text commands to a peer's control port on loopback, one connection for each, and turns the
 * answers into lines and the lines into key=value maps. WaitForRecords polls through PeerRecords,
 * which fetches the log with PeerCommand and filters it by kind. A failed connection, an ERR line
 * or an answer cut short becomes a gtest failure, while the lines read so far are still returned.
 */
#include "tests/support/peer_control.h"

#include <ws2tcpip.h>

#include <gtest/gtest.h>

#include <sstream>

namespace ox::test {

void StartWinsock() {
  // The static initializer calls WSAStartup once and keeps its result, so a failed start fails the
  // assertion on later calls too.
  static bool started = [] {
    WSADATA data;
    return WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  ASSERT_TRUE(started);
}

std::vector<std::string> PeerCommand(int port, const std::string& command) {
  StartWinsock();
  std::vector<std::string> lines;
  SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  // This bounds each recv, not the whole answer: a silent peer ends the loop below after ten
  // seconds.
  DWORD ms = 10000;
  setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&ms), sizeof(ms));
  sockaddr_in to = {};
  to.sin_family = AF_INET;
  to.sin_port = htons(u_short(port));
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(s, reinterpret_cast<sockaddr*>(&to), sizeof(to)) != 0) {
    closesocket(s);
    ADD_FAILURE() << "peer control port " << port << " unreachable";
    return lines;
  }
  const std::string line = command + "\n";
  send(s, line.data(), int(line.size()), 0);
  std::string all;
  char buf[65536];
  for (;;) {
    const int n = recv(s, buf, sizeof(buf), 0);
    if (n <= 0) break;
    all.append(buf, size_t(n));
    // END may arrive split over two recv calls, so the gathered text is tested and not the last
    // piece.
    if (all.size() >= 4 && (all.compare(all.size() - 4, 4, "END\n") == 0)) break;
    if (all.rfind("ERR ", 0) == 0 && all.back() == '\n') break;
  }
  closesocket(s);
  std::istringstream in(all);
  std::string l;
  bool ended = false;
  while (std::getline(in, l)) {
    if (l == "END") {
      ended = true;
      break;
    }
    if (l.rfind("ERR ", 0) == 0) {
      ADD_FAILURE() << "peer answered " << l << " to " << command.substr(0, 80);
      break;
    }
    lines.push_back(l);
  }
  EXPECT_TRUE(ended) << "no complete answer to " << command.substr(0, 80);
  return lines;
}

std::map<std::string, std::string> ParseRecord(const std::string& line) {
  std::map<std::string, std::string> out;
  std::istringstream in(line);
  std::string word;
  in >> word;
  out["kind"] = word;
  while (in >> word) {
    // The first = splits the word, so a=b=c gives a the value b=c; a repeated key keeps its last
    // value.
    const size_t eq = word.find('=');
    if (eq != std::string::npos) out[word.substr(0, eq)] = word.substr(eq + 1);
  }
  return out;
}

std::vector<std::map<std::string, std::string>> PeerRecords(int ctlPort, const std::string& kind) {
  std::vector<std::map<std::string, std::string>> out;
  for (const auto& l : PeerCommand(ctlPort, "log")) {
    auto r = ParseRecord(l);
    if (kind.empty() || r["kind"] == kind) out.push_back(std::move(r));
  }
  return out;
}

bool WaitForRecords(int ctlPort, const std::string& kind, int ms,
                    const std::function<bool(const std::vector<std::map<std::string, std::string>>&)>& pred) {
  const DWORD start = GetTickCount();
  for (;;) {
    // The records are checked before the clock, so even with ms at 0 pred runs once.
    if (pred(PeerRecords(ctlPort, kind))) return true;
    if (GetTickCount() - start >= DWORD(ms)) return false;
    Sleep(20);
  }
}

std::string Hex(const void* data, size_t size) {
  static const char kDigits[] = "0123456789abcdef";
  std::string s;
  const auto* p = static_cast<const unsigned char*>(data);
  for (size_t i = 0; i < size; ++i) {
    s.push_back(kDigits[p[i] >> 4]);
    s.push_back(kDigits[p[i] & 15]);
  }
  return s;
}

std::string HexOf(const std::string& bytes) { return Hex(bytes.data(), bytes.size()); }

// Two digits make a byte, so 0aff gives 0x0a and 0xff; an odd last digit is dropped, and a pair
// such as zz makes stoi throw.
std::string Unhex(const std::string& hex) {
  std::string out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(char(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return out;
}

}  // namespace ox::test
