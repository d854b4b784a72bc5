/*
 * Reads firmware package files and puts their versions in order. ReadFirmwarePackage measures the
 * file and hands its first 64 bytes to ParseFirmwareHeader, which checks them and fills the info
 * record; the payload is loaded only after that, and only on request. FindNewestFirmwarePackage
 * repeats the header-only read over a folder and keeps the highest version key above a minimum.
 * Both version parsers share one scanner, which stops at the terminating zero and therefore needs
 * terminated text.
 */
#include "core/firmware/firmware_package.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <system_error>

namespace ox {
namespace {

bool IsBlank(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// One scanf-style %d: leading blanks, an optional sign and at least one
// digit, at most maxWidth characters after the blanks (0: no limit). The
// value wraps like the C library's conversion of an oversized number into
// 32 bits, which is all a 16-bit field keeps anyway.
bool ScanInt(const char*& p, size_t maxWidth, int32_t* out) {
  while (IsBlank(*p)) ++p;
  const char* start = p;
  // A sign uses up width but leading blanks do not: with a width of 2, "-12" is read as -1 and the
  // 2 is left for the next scan.
  auto room = [&] { return maxWidth == 0 || static_cast<size_t>(p - start) < maxWidth; };
  bool negative = false;
  if ((*p == '-' || *p == '+') && room()) {
    negative = *p == '-';
    ++p;
  }
  // Unsigned, so that an oversized number wraps instead of overflowing: 4294967297 becomes 1.
  uint32_t value = 0;
  const char* digits = p;
  while (room() && *p >= '0' && *p <= '9') {
    value = value * 10 + static_cast<uint32_t>(*p - '0');
    ++p;
  }
  if (p == digits) return false;
  *out = static_cast<int32_t>(negative ? 0u - value : value);
  return true;
}

// p moves past the dot only on success, though skipped blanks stay consumed either way.
bool ScanDot(const char*& p, bool skipBlanks) {
  if (skipBlanks)
    while (IsBlank(*p)) ++p;
  if (*p != '.') return false;
  ++p;
  return true;
}

// The header's version text, "%02d.%02d.%04d".
bool ParseHeaderVersion(const char* text, FirmwareVersion* out) {
  int32_t v[3];
  const char* p = text;
  if (!ScanInt(p, 2, &v[0]) || !ScanDot(p, false) || !ScanInt(p, 2, &v[1]) ||
      !ScanDot(p, false) || !ScanInt(p, 4, &v[2]))
    return false;
  *out = {static_cast<uint16_t>(v[0]), static_cast<uint16_t>(v[1]), static_cast<uint16_t>(v[2])};
  return true;
}

// One byte of major, one of minor and 16 bits of build, so 1.2.345 becomes 0x01020159. The higher
// bytes of major and minor do not take part.
uint32_t CompareKey(const FirmwareVersion& v) {
  return (static_cast<uint32_t>(v.major) << 24) | ((static_cast<uint32_t>(v.minor) << 16) & 0xFF0000u) |
         v.build;
}

bool HasBinExtension(const std::filesystem::path& p) {
  std::string ext = p.extension().string();
  // The lambda takes unsigned char because tolower is undefined for negative values, which a plain
  // char may hold.
  std::transform(ext.begin(), ext.end(), ext.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return ext == ".bin";
}

}  // namespace

bool ParseFirmwareVersion(const char* text, FirmwareVersion* out) {
  if (!text || !out) return false;
  int32_t v[3];
  const char* p = text;
  if (!ScanInt(p, 0, &v[0]) || !ScanDot(p, true) || !ScanInt(p, 0, &v[1]) || !ScanDot(p, true) ||
      !ScanInt(p, 0, &v[2]))
    return false;
  *out = {static_cast<uint16_t>(v[0]), static_cast<uint16_t>(v[1]), static_cast<uint16_t>(v[2])};
  return true;
}

int CompareFirmwareVersion(const FirmwareVersion& a, const FirmwareVersion& b) {
  uint32_t ka = CompareKey(a), kb = CompareKey(b);
  return ka < kb ? -1 : (ka > kb ? 1 : 0);
}

uint32_t FirmwareScanKey(const FirmwareVersion& v) {
  // Gives the same number as CompareKey, by masking before the shifts instead of after.
  return (((static_cast<uint32_t>(v.major & 0xFF) << 8) | (v.minor & 0xFF)) << 16) | v.build;
}

const char* FirmwareErrorKey(FirmwareStatus status) {
  switch (status) {
    case FirmwareStatus::kFormat: return "error.file.format";
    case FirmwareStatus::kReadFailed: return "error.while.reading.file";
    default: return nullptr;
  }
}

FirmwareStatus ParseFirmwareHeader(const uint8_t* data, size_t size, uint64_t fileSize,
                                   FirmwarePackageInfo* info) {
  if (!data || size < kFirmwareHeaderSize) return FirmwareStatus::kFormat;
  // Comes after the size check: with too few bytes info is left untouched, while later failures
  // leave it zeroed except for the payload size.
  std::memset(info, 0, sizeof(*info));
  uint64_t payload = fileSize >= kFirmwareHeaderSize ? fileSize - kFirmwareHeaderSize : 0;
  // A file of 100 bytes gives 36. Sizes beyond 32 bits are held at the largest value instead of
  // wrapping to a small one.
  info->body.payloadSize = static_cast<uint32_t>(std::min<uint64_t>(payload, 0xFFFFFFFFu));
  if (std::memcmp(data, "OXPB", 4) != 0) return FirmwareStatus::kFormat;
  // The 12-byte field need not hold a terminating zero.
  char text[13];
  std::memcpy(text, data + 24, 12);
  text[12] = '\0';
  FirmwareVersion v;
  if (!ParseHeaderVersion(text, &v)) return FirmwareStatus::kFormat;
  info->body.major = v.major;
  info->body.minor = v.minor;
  info->body.build = v.build;
  std::memcpy(info->body.boxData, data + 36, 12);
  std::memcpy(info->body.hardwareCode, data + 21, 3);
  // The comparison includes the terminating zero, so "APPLNX" counts as another kind and not as an
  // application.
  if (std::memcmp(data + 48, "APPLN", 6) == 0)
    info->body.partKind = kFirmwarePartApplication;
  else if (std::memcmp(data + 48, "CONFIG", 7) == 0)
    info->body.partKind = kFirmwarePartConfiguration;
  else
    info->body.partKind = kFirmwarePartOther;
  std::memcpy(&info->body.boxWord, data + 60, 4);
  return FirmwareStatus::kOk;
}

FirmwareStatus ReadFirmwarePackage(const std::filesystem::path& path, FirmwarePackageInfo* info,
                                   FirmwarePayload* payload, int* osError) {
  // Emptied first, so that no failure leaves the caller with the payload of an earlier read.
  if (payload) payload->reset();
  // Cleared so that a failed open does not report an error left by some earlier call.
  errno = 0;
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    if (osError) *osError = errno;
    return FirmwareStatus::kOpenFailed;
  }
  in.seekg(0, std::ios::end);
  std::streamoff length = in.tellg();
  in.seekg(0, std::ios::beg);
  if (length < 0) return FirmwareStatus::kReadFailed;
  uint8_t header[kFirmwareHeaderSize];
  in.read(reinterpret_cast<char*>(header), sizeof(header));
  if (in.gcount() != static_cast<std::streamsize>(sizeof(header))) return FirmwareStatus::kFormat;
  FirmwareStatus status = ParseFirmwareHeader(header, sizeof(header), static_cast<uint64_t>(length), info);
  // Without a payload pointer the size limit below is not applied.
  if (status != FirmwareStatus::kOk || !payload) return status;
  // Cannot go below zero, as 64 header bytes have been read by now.
  uint64_t size = static_cast<uint64_t>(length) - kFirmwareHeaderSize;
  if (size > kFirmwareMaxPayload) return FirmwareStatus::kFormat;
  // At least one byte is requested, because malloc(0) may return null, which would look like a
  // lack of memory for a package without payload.
  FirmwarePayload buffer(static_cast<uint8_t*>(std::malloc(std::max<uint64_t>(size, 1))));
  if (!buffer) return FirmwareStatus::kFormat;
  in.read(reinterpret_cast<char*>(buffer.get()), static_cast<std::streamsize>(size));
  if (static_cast<uint64_t>(in.gcount()) != size) return in.bad() ? FirmwareStatus::kReadFailed : FirmwareStatus::kFormat;
  *payload = std::move(buffer);
  return FirmwareStatus::kOk;
}

bool FindNewestFirmwarePackage(const std::filesystem::path& folder, const uint8_t* hardwareCode,
                               const FirmwareVersion& minimum, FirmwarePackageInfo* info,
                               std::filesystem::path* path) {
  std::error_code ec;
  std::filesystem::directory_iterator it(folder, ec), end;
  if (ec) return false;
  bool found = false;
  // Starting from the minimum makes one comparison do both jobs: a package must beat the minimum
  // and also the best one so far.
  uint32_t best = FirmwareScanKey(minimum);
  for (; it != end; it.increment(ec)) {
    if (ec) break;
    if (it->is_directory(ec) || !HasBinExtension(it->path())) continue;
    FirmwarePackageInfo candidate;
    // Files that cannot be read or are not packages are skipped, so one bad file does not end the
    // search.
    if (ReadFirmwarePackage(it->path(), &candidate, nullptr) != FirmwareStatus::kOk) continue;
    if (hardwareCode && std::memcmp(candidate.body.hardwareCode, hardwareCode, 3) != 0) continue;
    uint32_t key = FirmwareScanKey(VersionOf(candidate));
    // Of two packages with equal keys the first one met stays, and directory order is unspecified.
    // info and path are written only for a better package, so they keep the caller's values when
    // nothing is found.
    if (key <= best) continue;
    best = key;
    *info = candidate;
    *path = it->path();
    found = true;
  }
  return found;
}

}  // namespace ox
