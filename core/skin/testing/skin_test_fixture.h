// The surroundings of the skin engine's Windows tests: COM and GDI+ running,
// a fresh folder per test (removed after it), and packages written into it.
#pragma once

#include <objbase.h>
#include <gtest/gtest.h>

#include <string>

#include "core/skin/testing/skin_builder.h"

namespace ox::skintest {

class SkinTestFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
    ASSERT_TRUE(gdiplus_.ok());
    dir_ = MakeTestFolder(Widen(::testing::UnitTest::GetInstance()->current_test_info()->name()));
  }
  void TearDown() override {
    RemoveTree(dir_);
    CoUninitialize();
  }
  // Writes the package as kind under the test's folder; its path.
  std::wstring Write(const SkinPackageBuilder& b, PackageKind kind, const std::wstring& name) {
    const std::wstring path = dir_ + L"\\" + name;
    EXPECT_EQ(S_OK, b.Write(kind, path)) << PackageKindName(kind);
    return path;
  }

  GdiplusSession gdiplus_;
  std::wstring dir_;
};

}  // namespace ox::skintest
