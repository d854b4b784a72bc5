/*
 * These tests drive the table-based dispatch code with a sample COM object whose table covers
 * methods, a readable and writable property, a refusal and a throwing member. They come at it from
 * three sides: raw GetIDsOfNames and Invoke calls with hand-built DISPPARAMS, the by-name helpers,
 * and a real JScript engine. The sample object keeps what it was given in public fields, so a test
 * can check that a call arrived as well as what it returned.
 */
#include "framework/automation/dispatch.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "framework/automation/testing/script_site.h"

namespace ox {
namespace {

// An object of ours served through its table.
class CScriptable : public ComObject<CScriptable, DispatchOf<CScriptable>> {
 public:
  static constexpr QiEntry kInterfaces[] = {QiEntryOf<CScriptable, IDispatch>(IID_IDispatch)};
  static std::span<const DispatchMember> DispatchTable();

  long Add(long a, long b) { return a + b; }
  std::wstring Greet(std::wstring who) { return L"hello " + who; }
  long GetCount() { return count; }
  void SetCount(long value) { count = value; }
  void Log(Variant value) { log.push_back(value.ToString()); }
  // The trailing DispResult is supplied by the dispatch code and not counted as a parameter, so
  // callers pass one argument. The hr set here becomes the return value of Invoke.
  void Refuse(long, DispResult& result) { result.hr = E_ACCESSDENIED; }
  void Throw() { throw std::runtime_error("inside a COM call"); }
  bool IsOn(bool value) { return !value; }

  long count = 0;
  std::vector<std::wstring> log;
};

std::span<const DispatchMember> CScriptable::DispatchTable() {
  // Static because the returned span points into it after the function ends. The two Count entries
  // share id 3 and are told apart by the Invoke flags. No entry has id 6, which the failure cases
  // below rely on.
  static const DispatchMember table[] = {
      DispMethod<&CScriptable::Add>(L"Add", 1),
      DispMethod<&CScriptable::Greet>(L"Greet", 2),
      DispPropGet<&CScriptable::GetCount>(L"Count", 3),
      DispPropPut<&CScriptable::SetCount>(L"Count", 3),
      DispMethod<&CScriptable::Log>(L"Log", 4),
      DispMethod<&CScriptable::Refuse>(L"Refuse", 5),
      DispMethod<&CScriptable::Throw>(L"Throw", 7),
      DispMethod<&CScriptable::IsOn>(L"IsOn", 8),
  };
  return table;
}

TEST(DispatchTest, NamesAreFoundWithoutCase) {
  auto object = make_com<CScriptable>();
  EXPECT_EQ(GetDispatchId(object.Get(), L"greet"), 2);
  EXPECT_EQ(GetDispatchId(object.Get(), L"COUNT"), 3);
  LPOLESTR names[] = {const_cast<LPOLESTR>(L"Nope"), const_cast<LPOLESTR>(L"x")};
  DISPID ids[2];
  // The second name stands for a parameter name, which is not supported, so it too would give this
  // error even if the first were found.
  EXPECT_EQ(object->GetIDsOfNames(IID_NULL, names, 2, 0, ids), DISP_E_UNKNOWNNAME);
  EXPECT_EQ(ids[0], DISPID_UNKNOWN);
}

// Arguments arrive last first and are converted to the member's types; the
// failures are the ones a script engine expects.
TEST(DispatchTest, InvokeConvertsArgumentsAndReportsFailures) {
  auto object = make_com<CScriptable>();
  Variant result;

  // Add("40", short 2), by reference for the second.
  short two = 2;
  // Slot 0 is the last argument: the short lands in b and the text "40" in a, giving 40 + 2 = 42
  // after both become VT_I4.
  VARIANT args[2];
  args[0].vt = VT_I2 | VT_BYREF;
  args[0].piVal = &two;
  Bstr forty(L"40");
  args[1].vt = VT_BSTR;
  args[1].bstrVal = forty.Get();
  DISPPARAMS params = {args, nullptr, 2, 0};
  UINT argErr = 99;
  ASSERT_EQ(object->Invoke(1, IID_NULL, 0, DISPATCH_METHOD | DISPATCH_PROPERTYGET, &params,
                           result.Put(), nullptr, &argErr),
            S_OK);
  EXPECT_EQ(result.vt(), VT_I4);
  EXPECT_EQ(result.get()->lVal, 42);

  struct Case {
    DISPID id;
    WORD flags;
    std::vector<Variant> args;
    HRESULT expected;
  } cases[] = {
      {1, DISPATCH_METHOD, {Variant(1)}, DISP_E_BADPARAMCOUNT},
      {1, DISPATCH_METHOD, {Variant(L"one"), Variant(2)}, DISP_E_TYPEMISMATCH},
      {6, DISPATCH_METHOD, {}, DISP_E_MEMBERNOTFOUND},
      {1, DISPATCH_PROPERTYPUT, {Variant(1)}, DISP_E_MEMBERNOTFOUND},
      {5, DISPATCH_METHOD, {Variant(1)}, E_ACCESSDENIED},
      {7, DISPATCH_METHOD, {}, DISP_E_EXCEPTION},
  };
  // InvokeHelper takes the arguments in declaration order, so here L"one" is the first parameter.
  // The id is printed to tell which case failed.
  for (Case& c : cases) {
    EXPECT_EQ(InvokeHelper(object.Get(), c.id, c.flags, c.args), c.expected) << c.id;
  }
  // The argument that failed to convert is named by its DISPPARAMS index.
  Bstr one(L"one");
  VARIANT bad[2];
  bad[0].vt = VT_I4;
  bad[0].lVal = 2;
  bad[1].vt = VT_BSTR;
  bad[1].bstrVal = one.Get();
  DISPPARAMS badParams = {bad, nullptr, 2, 0};
  EXPECT_EQ(object->Invoke(1, IID_NULL, 0, DISPATCH_METHOD, &badParams, nullptr, nullptr, &argErr),
            DISP_E_TYPEMISMATCH);
  // The text is the first parameter, which sits in the last of the two slots, hence index 1.
  EXPECT_EQ(argErr, 1u);
}

TEST(DispatchTest, CallsByNameReachTheMembers) {
  auto object = make_com<CScriptable>();
  Variant result;
  ASSERT_EQ(CallMethod(object.Get(), L"Greet", {Variant(L"box")}, &result), S_OK);
  EXPECT_EQ(result.ToString(), L"hello box");
  ASSERT_EQ(SetProperty(object.Get(), L"Count", Variant(7)), S_OK);
  EXPECT_EQ(object->count, 7);
  ASSERT_EQ(GetProperty(object.Get(), L"Count", &result), S_OK);
  EXPECT_EQ(result.ToLong(), 7);
  ASSERT_EQ(CallMethod(object.Get(), L"IsOn", {Variant(true)}, &result), S_OK);
  EXPECT_EQ(result.vt(), VT_BOOL);
  // A bool result travels as VT_BOOL; IsOn negates its argument, so true comes back as
  // VARIANT_FALSE.
  EXPECT_EQ(result.get()->boolVal, VARIANT_FALSE);
  EXPECT_EQ(CallMethod(object.Get(), L"Missing", {}), DISP_E_UNKNOWNNAME);
}

// ---- A real script engine calling our object -------------------------------

// The JScript engine of the system with our object as the named item
// "external", the way a page reaches window.external.
TEST(DispatchTest, AScriptCallsOurObjectByName) {
  ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
  {
    auto object = make_com<CScriptable>();
    const wchar_t* script =
        L"external.Count = external.Add(40, 2);\n"
        L"external.Log(external.Greet('page') + ' ' + external.count);\n"
        L"external.Log(external.IsOn(false));\n"
        L"try { external.Refuse(1); } catch (e) { external.Log('refused ' + (e.number >>> "
        L"0).toString(16)); }\n";
    const test::ScriptRun run = test::RunJScript(object.Get(), script, false);
    ASSERT_EQ(run.hr, S_OK);
    EXPECT_EQ(object->count, 42);
    // IsOn(false) returns true, which is VARIANT_TRUE (-1) and so becomes the text "-1" when
    // logged. The script's >>> 0 turns the negative error number into an unsigned one, so
    // E_ACCESSDENIED prints as 80070005. The lower-case external.count still finds Count.
    EXPECT_EQ(object->log,
              (std::vector<std::wstring>{L"hello page 42", L"-1", L"refused 80070005"}));
    EXPECT_TRUE(run.errors.empty());
  }
  CoUninitialize();
}

}  // namespace
}  // namespace ox
