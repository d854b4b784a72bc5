#include "framework/handle/handle.h"

#include <gtest/gtest.h>

#include <type_traits>
#include <vector>

namespace {

// Handles are small numbers; the test records which were closed.
std::vector<int> g_closed;

struct CountingTraits {
  using Handle = int;
  static Handle Empty() { return 0; }
  static bool IsValid(Handle h) { return h > 0; }
  static bool Close(Handle h) {
    g_closed.push_back(h);
    return h != 7;  // 7 fails to close
  }
};
using Counted = ox::UniqueHandleT<CountingTraits>;

static_assert(!std::is_copy_constructible_v<Counted>);
static_assert(!std::is_copy_assignable_v<Counted>);
static_assert(std::is_nothrow_move_constructible_v<Counted>);

class UniqueHandleTest : public testing::Test {
 protected:
  void SetUp() override { g_closed.clear(); }
};

TEST_F(UniqueHandleTest, ClosesWhatItHoldsOnceWhateverWayItGoes) {
  {
    Counted a(1);
    Counted b(std::move(a));  // moved: only b closes
    EXPECT_FALSE(a);
    EXPECT_EQ(b.Get(), 1);
    Counted c(2);
    c = std::move(b);  // c's own handle is closed first
    EXPECT_EQ(g_closed, std::vector<int>{2});
    c.Reset(3);
    EXPECT_EQ(g_closed, (std::vector<int>{2, 1}));
    *c.Put() = 4;  // Put closes 3 and lets 4 be written in
    EXPECT_EQ(g_closed, (std::vector<int>{2, 1, 3}));
    EXPECT_EQ(c.Get(), 4);
  }
  EXPECT_EQ(g_closed, (std::vector<int>{2, 1, 3, 4}));
}

TEST_F(UniqueHandleTest, FailureValuesAndDetachedHandlesAreNeverClosedAndACloseTellsItsResult) {
  {
    Counted failed(-1);
    EXPECT_FALSE(failed);
    Counted given(5);
    EXPECT_EQ(given.Detach(), 5);
    EXPECT_FALSE(given);
    Counted reset(6);
    reset.Reset();
    EXPECT_FALSE(reset);
    Counted failing(7);
    EXPECT_FALSE(failing.Close());  // the close's own failure is told
    EXPECT_FALSE(failing);
    EXPECT_TRUE(failing.Close());  // nothing held: nothing to fail
  }
  EXPECT_EQ(g_closed, (std::vector<int>{6, 7}));
}

TEST(KernelHandle, NullAndInvalidHandleValueHoldNothingAndARealHandleIsClosed) {
  EXPECT_FALSE(ox::UniqueHandle());
  EXPECT_FALSE(ox::UniqueHandle(INVALID_HANDLE_VALUE));  // CreateFile's failure
  ox::UniqueFindHandle find;
  EXPECT_EQ(find.Get(), INVALID_HANDLE_VALUE);  // FindFirstFile's failure is its empty value
  EXPECT_FALSE(find);

  HANDLE raw = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  ASSERT_NE(raw, nullptr);
  {
    ox::UniqueHandle event(raw);
    EXPECT_TRUE(event);
    EXPECT_TRUE(SetEvent(event));  // used where a HANDLE goes
    DWORD flags = 0;
    EXPECT_TRUE(GetHandleInformation(raw, &flags));
  }
  DWORD flags = 0;
  EXPECT_FALSE(GetHandleInformation(raw, &flags));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
}

TEST(CriticalSection, IsACriticalSectionForTheSystemCalls) {
  ox::CriticalSection lock;
  EnterCriticalSection(&lock);
  EXPECT_TRUE(TryEnterCriticalSection(&lock));  // it is recursive for its owner
  LeaveCriticalSection(&lock);
  LeaveCriticalSection(&lock);
}

}  // namespace
