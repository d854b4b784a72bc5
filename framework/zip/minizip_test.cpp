// minizip's unzip as our build compiles it: plain entries, and entries
// protected with the traditional zip password (decryption compiled in).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/test_support.h"
#include "unzip.h"

namespace {

// Reads one entry; returns the unz status of the first failing call.
int ReadEntry(const std::string& zip, const char* name, const char* password, std::string* out) {
  unzFile f = unzOpen64(zip.c_str());
  // The value lies outside minizip's own codes, so an archive that did not open can't be mistaken
  // for a missing entry.
  if (!f) return -1000;
  int rc = unzLocateFile(f, name, 0);
  if (rc == UNZ_OK) rc = password ? unzOpenCurrentFilePassword(f, password) : unzOpenCurrentFile(f);
  if (rc == UNZ_OK) {
    char buf[4096];
    int n;
    while ((n = unzReadCurrentFile(f, buf, sizeof buf)) > 0) out->append(buf, size_t(n));
    // A count below zero is an error and not the end of the entry; what was read before it is
    // already in *out.
    if (n < 0) rc = n;
    // minizip compares the CRC on closing, once an entry was read to its end, so damaged text only
    // shows here; an earlier error keeps its place in rc.
    int close = unzCloseCurrentFile(f);
    if (rc == UNZ_OK) rc = close;
  }
  unzClose(f);
  return rc;
}

TEST(Minizip, ReadsPlainAndPasswordProtectedEntries) {
  const std::string expected = ox::test::ReadFile(ox::test::DataPath("zip/Skin.xml"));
  // An empty reference would match an entry that gave nothing.
  ASSERT_FALSE(expected.empty());

  std::string plain;
  ASSERT_EQ(UNZ_OK, ReadEntry(ox::test::DataPath("zip/plain.zip"), "Skin.xml", nullptr, &plain));
  EXPECT_EQ(expected, plain);

  std::string decrypted;
  ASSERT_EQ(UNZ_OK, ReadEntry(ox::test::DataPath("zip/protected.zip"), "Skin.xml", "s3cret", &decrypted));
  EXPECT_EQ(expected, decrypted);
}

TEST(Minizip, WrongOrMissingPasswordNeverGivesThePlainText) {
  const std::string expected = ox::test::ReadFile(ox::test::DataPath("zip/Skin.xml"));
  for (const char* password : {static_cast<const char*>(nullptr), "wrong"}) {
    std::string got;
    int rc = ReadEntry(ox::test::DataPath("zip/protected.zip"), "Skin.xml", password, &got);
    // The traditional scheme checks a password against very few bits, so a wrong one may pass the
    // opening by chance; the status or the text must still differ.
    EXPECT_TRUE(rc != UNZ_OK || got != expected) << (password ? password : "(none)");
  }
}

TEST(Minizip, MissingEntryIsReported) {
  std::string got;
  EXPECT_EQ(UNZ_END_OF_LIST_OF_FILE, ReadEntry(ox::test::DataPath("zip/plain.zip"), "absent.xml", nullptr, &got));
}

}  // namespace
