// Test helpers for the router library tests: the SHA-256 a pin names and a
// library image with another machine field (such an image is never run).
#pragma once

#include <windows.h>
#include <bcrypt.h>

#include <cstdint>
#include <cstring>
#include <string>

namespace ox::test {

inline std::string Sha256Hex(const std::string& bytes) {
  uint8_t digest[32] = {};
  BCRYPT_ALG_HANDLE algorithm = nullptr;
  BCryptOpenAlgorithmProvider(&algorithm, BCRYPT_SHA256_ALGORITHM, nullptr, 0);
  BCRYPT_HASH_HANDLE hash = nullptr;
  BCryptCreateHash(algorithm, &hash, nullptr, 0, nullptr, 0, 0);
  BCryptHashData(hash, reinterpret_cast<PUCHAR>(const_cast<char*>(bytes.data())), ULONG(bytes.size()), 0);
  BCryptFinishHash(hash, digest, 32, 0);
  BCryptDestroyHash(hash);
  BCryptCloseAlgorithmProvider(algorithm, 0);
  std::string hex;
  for (uint8_t b : digest) {
    hex += "0123456789abcdef"[b >> 4];
    hex += "0123456789abcdef"[b & 15];
  }
  return hex;
}

inline std::wstring Sha256HexW(const std::string& bytes) {
  const std::string hex = Sha256Hex(bytes);
  return std::wstring(hex.begin(), hex.end());
}

inline std::string WithMachine(std::string image, uint16_t machine) {
  uint32_t lfanew = 0;
  std::memcpy(&lfanew, image.data() + 0x3C, 4);
  image[lfanew + 4] = char(machine & 0xFF);
  image[lfanew + 5] = char(machine >> 8);
  return image;
}

}  // namespace ox::test
