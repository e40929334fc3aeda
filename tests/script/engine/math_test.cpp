// Value types: constructors, fields, statics, operators and their refusals.

#include <gmock/gmock.h>

#include "engine_fixture.h"

namespace enginelua_test {
namespace {

using ::testing::HasSubstr;

// Checks the engine's value types in Lua mostly from tables of cases. Good expressions are turned
// into text with tostring and compared exactly, and bad code must raise an error that contains a
// given message. Further tests cover aliasing and copies, FFI values that are not the engine's
// own, and operators in an environment that was never given the engine types' Install step.
class MathTest : public EngineLuaTest {};

// expr is placed inside tostring(...), so it must be a single Lua expression. Cases that need
// statements wrap them in a function that is called on the spot.
struct Case {
  const char* expr;
  const char* expected;  // tostring of the result
};

TEST_F(MathTest, ExpressionsGiveTheExpectedValues) {
  // These short names are Lua globals used throughout the table, so this must run before the first
  // case.
  Run("V2, V3, V4, Q, C, C32, R = Engine.Vector2, Engine.Vector3, Engine.Vector4, Engine.Quaternion, "
      "Engine.Color, Engine.Color32, Engine.Rect");
  // Some rows fix rules that are easy to break. Vector equality has a tolerance: 3.000001 equals
  // 3, but 3.1 does not. Lerp holds its factor to 1, so a factor of 2 stops at 10, while
  // LerpUnclamped goes on to 20. Colour sums are not clamped, so red plus blue has an alpha of 2.
  // A rectangle leaves out its far edge: x = 2 is outside one that starts at 0 and is 2 wide.
  const Case cases[] = {
      {"V3(1, 2, 3)", "(1, 2, 3)"},
      {"V3()", "(0, 0, 0)"},
      {"V3(1, 2)", "(1, 2, 0)"},
      {"V3(1, 2, 3) + V3(1, 1, 1)", "(2, 3, 4)"},
      {"V3(1, 2, 3) - V3(1, 1, 1)", "(0, 1, 2)"},
      {"V3(1, 2, 3) * 2", "(2, 4, 6)"},
      {"2 * V3(1, 2, 3)", "(2, 4, 6)"},
      {"V3(2, 4, 6) / 2", "(1, 2, 3)"},
      {"-V3(1, -2, 3)", "(-1, 2, -3)"},
      {"V3(1, 2, 3) == V3(1, 2, 3)", "true"},
      {"V3(1, 2, 3) == V3(1, 2, 3.1)", "false"},
      {"V3(1, 2, 3) == V3(1, 2, 3.000001)", "true"},
      {"V3(3, 4, 0).magnitude", "5"},
      {"V3(3, 4, 0).squaredMagnitude", "25"},
      {"V3(0, 5, 0).normalized", "(0, 1, 0)"},
      {"V3.zero", "(0, 0, 0)"},
      {"V3.one", "(1, 1, 1)"},
      {"V3.up + V3.right + V3.forward", "(1, 1, 1)"},
      {"V3.down + V3.left + V3.back", "(-1, -1, -1)"},
      {"V3.Distance(V3(0, 0, 0), V3(0, 3, 4))", "5"},
      {"V3.Dot(V3(1, 2, 3), V3(4, 5, 6))", "32"},
      {"V3.Cross(V3.right, V3.up)", "(0, 0, 1)"},
      {"V3.Lerp(V3(0, 0, 0), V3(10, 0, 0), 0.25)", "(2.5, 0, 0)"},
      {"V3.Lerp(V3(0, 0, 0), V3(10, 0, 0), 2)", "(10, 0, 0)"},
      {"V3.LerpUnclamped(V3(0, 0, 0), V3(10, 0, 0), 2)", "(20, 0, 0)"},
      {"V3.Normalize(V3(0, 0, 9))", "(0, 0, 1)"},
      {"V3.Scale(V3(1, 2, 3), V3(2, 2, 2))", "(2, 4, 6)"},
      {"V3.Angle(V3.right, V3.up)", "90"},
      {"V3.ClampMagnitude(V3(10, 0, 0), 2)", "(2, 0, 0)"},
      {"V3.MoveTowards(V3(0, 0, 0), V3(10, 0, 0), 3)", "(3, 0, 0)"},
      {"V3.Max(V3(1, 5, 2), V3(3, 1, 2))", "(3, 5, 2)"},
      {"(function() local v = V3(0, 3, 4); v:Normalize(); return v end)()", "(0, 0.6, 0.8)"},
      {"(function() local v = V3(); v.x = 7; v:Set(v.x, 8, 9); return v end)()", "(7, 8, 9)"},
      {"V2(1, 2) + V2(3, 4)", "(4, 6)"},
      {"V2(3, 4).magnitude", "5"},
      {"V2.Dot(V2.up, V2.right)", "0"},
      {"V4(1, 2, 3, 4) * 2", "(2, 4, 6, 8)"},
      {"V4(1, 2, 3, 4) - V4.one", "(0, 1, 2, 3)"},
      {"Q.identity", "(0, 0, 0, 1)"},
      {"Q.Euler(0, 90, 0) * V3.forward == V3.right", "true"},
      {"Q.Euler(0, 90, 0) * Q.Euler(0, 90, 0) == Q.Euler(0, 180, 0)", "true"},
      {"Q.Euler(V3(0, 0, 90)).eulerAngles", "(0, 0, 90)"},
      {"math.floor(Q.Angle(Q.identity, Q.AngleAxis(45, V3.up)) + 0.5)", "45"},
      {"Q.Inverse(Q.Euler(0, 30, 0)) * Q.Euler(0, 30, 0) == Q.identity", "true"},
      {"C(1, 0.5, 0)", "RGBA(1, 0.5, 0, 1)"},
      {"C.red + C.blue", "RGBA(1, 0, 1, 2)"},
      {"C.white * 0.5", "RGBA(0.5, 0.5, 0.5, 0.5)"},
      {"C(1, 0.5, 0.25, 1) * C(0.5, 0.5, 0.5, 0.5)", "RGBA(0.5, 0.25, 0.125, 0.5)"},
      {"C.Lerp(C.black, C.white, 0.5)", "RGBA(0.5, 0.5, 0.5, 1)"},
      {"C.red == C(1, 0, 0, 1)", "true"},
      {"C(1, 0, 0, 1):ToColor32()", "RGBA32(255, 0, 0, 255)"},
      {"C32(255, 128, 0)", "RGBA32(255, 128, 0, 255)"},
      {"C32(255, 0, 0, 255) == C32.FromColor(C.red)", "true"},
      {"C32(0, 0, 255, 0):ToColor()", "RGBA(0, 0, 1, 0)"},
      {"R(1, 2, 3, 4)", "(x:1, y:2, width:3, height:4)"},
      {"R(1, 2, 3, 4).xMax + R(1, 2, 3, 4).yMax", "10"},
      {"R(1, 2, 3, 4).center", "(2.5, 4)"},
      {"R(0, 0, 2, 2):Contains(V2(1, 1))", "true"},
      {"R(0, 0, 2, 2):Contains(V2(2, 1))", "false"},
      {"R(0, 0, 2, 2):Overlaps(R(1, 1, 2, 2))", "true"},
      {"R.MinMaxRect(1, 1, 3, 4) == R(1, 1, 2, 3)", "true"},
      {"R(V2(1, 1), V2(2, 3)).size", "(2, 3)"},
  };
  for (const Case& c : cases) {
    // All cases share one check, so the trace is what names the failing expression.
    SCOPED_TRACE(c.expr);
    EXPECT_EQ(Eval<std::string>(std::string("tostring(") + c.expr + ")"), c.expected);
  }
}

TEST_F(MathTest, ValuesAreCopies) {
  // Assigning a cdata value in Lua copies the reference, so a and b are one struct and the write
  // through b shows in a.
  Run("a = Engine.Vector3(1, 2, 3); b = a; b.x = 9");
  EXPECT_EQ(Eval<double>("a.x"), 9);  // the same Lua value
  // Arithmetic makes a new struct, even when adding zero, so the write to c must leave a at 9.
  Run("c = a + Engine.Vector3.zero; c.x = 1");
  EXPECT_EQ(Eval<double>("a.x"), 9);  // results are new values
}

// message need only be part of the error, so positions and tracebacks around it do not matter.
struct BadCase {
  const char* code;
  const char* message;
};

TEST_F(MathTest, WrongOperandsAndArgumentsRaiseClearErrors) {
  // Operators name both operand types, while constructors and functions name the argument by its
  // position. Multiplying two vectors is refused, not taken as a product by components, and 256 is
  // refused because a Color32 channel ends at 255.
  const BadCase cases[] = {
      {"return Engine.Vector3(1, 2, 3) + 1", "cannot add Engine.Vector3 and number"},
      {"return Engine.Vector3(1, 2, 3) + Engine.Vector2(1, 2)", "cannot add Engine.Vector3 and Engine.Vector2"},
      {"return Engine.Vector3(1, 2, 3) * Engine.Vector3(1, 2, 3)", "cannot multiply"},
      {"return Engine.Vector2(1, 2) / Engine.Vector2(1, 2)", "cannot divide"},
      {"return Engine.Quaternion.identity * 2", "cannot multiply Engine.Quaternion and number"},
      {"return Engine.Color32(256, 0, 0)", "bad argument #1 to 'Engine.Color32'"},
      {"return Engine.Vector3('a', 2, 3)", "Engine.Vector3"},
      {"return Engine.Vector3(1, 2, 3).w", "no member w in class Engine.Vector3"},
      {"return Engine.Vector3.Dot(Engine.Vector3.one, 3)", "bad argument #2 to 'Engine.Vector3.Dot'"},
  };
  for (const BadCase& c : cases) {
    SCOPED_TRACE(c.code);
    EXPECT_THAT(ErrorOf(c.code), HasSubstr(c.message));
  }
}

// Values are FFI structs; C++ takes a cdata only when its ctype is the engine's own, so a script's
// struct of the same shape, an array of the type or a pointer to it is refused like any wrong value.
// (The Lua-side arithmetic follows FFI's own rules, which read a pointer to the struct as the struct.)
TEST_F(MathTest, ForeignCdataIsRefused) {
  // mine has the same three floats as the engine's vector but another ctype. pointer refers to the
  // memory of array, and an FFI cast does not keep that memory alive, so array has to stay in a
  // global as long as pointer is used.
  Run(R"(
    ffi = require('ffi')
    ffi.cdef('typedef struct { float x, y, z; } script_vec3;')
    mine = ffi.new('script_vec3', 1, 2, 3)
    v = Engine.Vector3(1, 2, 3)
    array = ffi.new('vesperin_Vector3[1]')
    pointer = ffi.cast('vesperin_Vector3*', array)
  )");
  // Shows that v is a cdata like mine, array and pointer, so the refusals below depend on the
  // exact ctype and not on the Lua type.
  EXPECT_EQ(Eval<std::string>("type(v)"), "cdata");
  // The first four cases pass foreign values to functions, the next two to operators. The last
  // four are refused assignments: an unknown member, a computed property, a method and a constant
  // of the class.
  const BadCase cases[] = {
      {"return Engine.Vector3.Angle(mine, v)", "bad argument #1 to 'Engine.Vector3.Angle'"},
      {"return Engine.Vector3.Dot(v, mine)", "bad argument #2 to 'Engine.Vector3.Dot'"},
      {"return Engine.Vector3.Dot(array, v)", "bad argument #1 to 'Engine.Vector3.Dot'"},
      {"return Engine.Vector3.Angle(pointer, v)", "bad argument #1 to 'Engine.Vector3.Angle'"},
      {"return v + mine", "cannot add Engine.Vector3 and cdata"},
      {"return Engine.Quaternion.identity * mine", "cannot multiply Engine.Quaternion and cdata"},
      {"v.w = 1", "no member w in class Engine.Vector3"},
      {"v.magnitude = 1", "member magnitude of class Engine.Vector3 is read-only"},
      {"v.Normalize = 1", "is a method and cannot be assigned"},
      {"Engine.Vector3.zero = 1", "read-only"},
  };
  for (const BadCase& c : cases) {
    SCOPED_TRACE(c.code);
    EXPECT_THAT(ErrorOf(c.code), HasSubstr(c.message));
  }
  // What a C++ member takes back is the value itself.
  EXPECT_EQ(Eval<double>("Engine.Vector3.Angle(v, v)"), 0);
  // v is accepted as the Euler angles, and turning the zero vector gives zero whatever the
  // rotation is, so the expected text does not depend on rounding.
  EXPECT_EQ(Eval<std::string>("tostring(Engine.Quaternion.Euler(v) * Engine.Vector3.zero)"), "(0, 0, 0)");
}

TEST_F(MathTest, OperatorsWorkInAStateThatSkippedInstall) {
  // A separate environment from the fixture's env: EngineTypes::Install is not called on it, yet
  // the vector type and its operators must work.
  script::Environment plain;
  // Returns two values: the sum as text, and a comparison of two separately made vectors, which
  // must be equal by value.
  auto r = plain.DoString("local v = Engine.Vector3(1, 2, 3) return tostring(v + v), v == Engine.Vector3(1, 2, 3)");
  // An assertion and not an expectation, because the lines below index both results.
  ASSERT_EQ(r.size(), 2u);
  EXPECT_EQ(r[0].AsString(), "(2, 4, 6)");
  EXPECT_TRUE(r[1].AsBool());
}

}  // namespace
}  // namespace enginelua_test
