// Test helpers that talk to the fake peers of tests/peers over loopback:
// their control ports (scripting and records) and small Winsock helpers.
#pragma once

#include <winsock2.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace ox::test {

// Starts Winsock for the test program (idempotent).
void StartWinsock();

// Sends one control command to 127.0.0.1:port and returns the answer's
// lines without the closing END; fails the test on ERR or no answer.
std::vector<std::string> PeerCommand(int port, const std::string& command);

// One record line "KIND t=.. key=value ..." split into fields; "kind" holds
// the first word.
std::map<std::string, std::string> ParseRecord(const std::string& line);

// The records of a peer whose kind is `kind`.
std::vector<std::map<std::string, std::string>> PeerRecords(int ctlPort, const std::string& kind);

// Polls until pred(records) holds or ms pass; returns the last records.
bool WaitForRecords(int ctlPort, const std::string& kind, int ms,
                    const std::function<bool(const std::vector<std::map<std::string, std::string>>&)>& pred);

std::string Hex(const void* data, size_t size);
std::string HexOf(const std::string& bytes);
std::string Unhex(const std::string& hex);

}  // namespace ox::test
