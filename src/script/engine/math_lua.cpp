// Engine.Vector2/3/4, Engine.Quaternion, Engine.Color, Engine.Color32 and Engine.Rect: value types.
// Each Lua value holds its own copy, so reading `so.position` gives a copy and changing its `x`
// leaves the scene object alone. The values are FFI structs (value_types.h): the members bound
// here describe the classes and serve every call the Lua side does not answer itself.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>

#include "engine/math/math.h"
#include "script/bind.h"
#include "script/boundary.h"
#include "script/engine/engine_state.h"
#include "script/engine/value_types.h"

namespace script::engine_lua {

namespace {

using engine::Color;
using engine::Color32;
using engine::Quaternion;
using engine::Rect;
using engine::Vector2;
using engine::Vector3;
using engine::Vector4;

// Only a Check result of 2 is accepted; any other grade is refused, so a value that merely could
// be converted does not pass as an operand.
template <class T>
bool Is(lua_State* L, int idx) {
  return Convert<T>::Check(L, idx) == 2;
}

// Tests the actual Lua type, so a numeric string such as "2" is not a number here and v * "2"
// raises an error, although lua_tonumber could read it.
bool IsNumber(lua_State* L, int idx) { return lua_type(L, idx) == LUA_TNUMBER; }
float NumberAt(lua_State* L, int idx) { return static_cast<float>(lua_tonumber(L, idx)); }

// Builds the error but leaves the throw to the caller. It names the types in slots 1 and 2, so it
// suits binary operators only.
std::runtime_error Operands(lua_State* L, const char* verb) {
  return std::runtime_error(std::string("cannot ") + verb + " " + script::detail::TypeOf(L, 1) + " and " +
                            script::detail::TypeOf(L, 2));
}

// The returned pointer stays valid for the rest of the run: map nodes do not move when others are
// added, and no entry is erased. The class name and the operator are joined by a dot, as in
// "Engine.Quaternion.__mul".
template <class T>
const char* Context(const char* op) {
  // One string per class and operator, built on first use.
  static std::map<std::string, std::string> names;
  auto& s = names[op];
  if (s.empty()) s = Convert<T>::TypeName() + "." + op;
  return s.c_str();
}

template <class V>
int VecAdd(lua_State* L) {
  return script::detail::Boundary(L, Context<V>("__add"), 1, [&] {
    // Both sides need the check, because Lua calls the metamethod when either operand has it: in 1
    // + v the number arrives in slot 1. The exception thrown here is left for Boundary to deal
    // with.
    if (!Is<V>(L, 1) || !Is<V>(L, 2)) throw Operands(L, "add");
    Convert<V>::Push(L, Convert<V>::Get(L, 1) + Convert<V>::Get(L, 2));
    return 1;
  });
}

template <class V>
int VecSub(lua_State* L) {
  return script::detail::Boundary(L, Context<V>("__sub"), 1, [&] {
    if (!Is<V>(L, 1) || !Is<V>(L, 2)) throw Operands(L, "subtract");
    // Slot 1 is the left operand in the script, so a - b keeps its order.
    Convert<V>::Push(L, Convert<V>::Get(L, 1) - Convert<V>::Get(L, 2));
    return 1;
  });
}

// v * n, n * v; colours also multiply component-wise (c * c).
template <class V>
int VecMul(lua_State* L) {
  return script::detail::Boundary(L, Context<V>("__mul"), 1, [&] {
    // The mixed cases come first and share one C++ operator: 2 * v is computed as v * 2, so V
    // needs no operator with the number on the left.
    if (Is<V>(L, 1) && IsNumber(L, 2)) {
      Convert<V>::Push(L, Convert<V>::Get(L, 1) * NumberAt(L, 2));
    } else if (IsNumber(L, 1) && Is<V>(L, 2)) {
      // The test that follows is settled at compile time. For types other than Color the
      // component-wise branch is discarded, so they need no V * V operator, and multiplying two
      // vectors raises an error instead.
      Convert<V>::Push(L, Convert<V>::Get(L, 2) * NumberAt(L, 1));
    } else if constexpr (std::is_same_v<V, Color>) {
      if (!Is<V>(L, 1) || !Is<V>(L, 2)) throw Operands(L, "multiply");
      Convert<V>::Push(L, Convert<V>::Get(L, 1) * Convert<V>::Get(L, 2));
    } else {
      throw Operands(L, "multiply");
    }
    return 1;
  });
}

template <class V>
int VecDiv(lua_State* L) {
  return script::detail::Boundary(L, Context<V>("__div"), 1, [&] {
    // Only value / number is accepted; a number divided by a vector is refused, as is one vector
    // divided by another.
    if (!Is<V>(L, 1) || !IsNumber(L, 2)) throw Operands(L, "divide");
    float d = NumberAt(L, 2);
    // Colours are divided by multiplying with the reciprocal, so c / 4 scales each channel by
    // 0.25. The divisor is not tested: a zero raises no Lua error and gives infinite or NaN
    // channels.
    if constexpr (std::is_same_v<V, Color>) {
      Convert<V>::Push(L, Convert<V>::Get(L, 1) * (1.0f / d));
    } else {
      Convert<V>::Push(L, Convert<V>::Get(L, 1) / d);
    }
    return 1;
  });
}

// There is no operand check, because a unary minus has one operand and Lua picks the metamethod
// from it. VectorOperators uses this template only where -v compiles.
template <class V>
int VecUnm(lua_State* L) {
  return script::detail::Boundary(L, Context<V>("__unm"), 1, [&] {
    Convert<V>::Push(L, -Convert<V>::Get(L, 1));
    return 1;
  });
}

// Equal within 1e-5 per component (quaternions: the same rotation).
template <class V>
int ApproxEq(lua_State* L) {
  return script::detail::Boundary(L, Context<V>("__eq"), 1, [&] {
    // The type tests run first and cut the expression short, so Get is not called on a foreign
    // value. Comparing a vector with something of another type therefore gives false and no error.
    lua_pushboolean(L, Is<V>(L, 1) && Is<V>(L, 2) && engine::ApproxEqual(Convert<V>::Get(L, 1), Convert<V>::Get(L, 2)));
    return 1;
  });
}

// Has no tolerance, unlike ApproxEq: two rectangles whose x differs in the last bit are unequal.
// Values of another type compare as false.
template <class V>
int ExactEq(lua_State* L) {
  return script::detail::Boundary(L, Context<V>("__eq"), 1, [&] {
    lua_pushboolean(L, Is<V>(L, 1) && Is<V>(L, 2) && Convert<V>::Get(L, 1) == Convert<V>::Get(L, 2));
    return 1;
  });
}

// The quaternion must be on the left. The right operand decides the result type: another
// quaternion gives the combined rotation as a Quaternion, a Vector3 gives the rotated vector. A
// number on the right is refused, so q * 2 is an error.
int QuatMul(lua_State* L) {
  return script::detail::Boundary(L, "Engine.Quaternion.__mul", 1, [&] {
    if (!Is<Quaternion>(L, 1)) throw Operands(L, "multiply");
    const Quaternion& q = Convert<Quaternion>::Get(L, 1);
    if (Is<Quaternion>(L, 2))
      Convert<Quaternion>::Push(L, q * Convert<Quaternion>::Get(L, 2));
    else if (Is<Vector3>(L, 2))
      Convert<Vector3>::Push(L, q * Convert<Vector3>::Get(L, 2));
    else
      throw Operands(L, "multiply");
    return 1;
  });
}

// %g prints six significant digits and drops trailing zeros: 1.0 becomes "1", 0.1 becomes "0.1"
// and 1234567 becomes "1.23457e+06". The text is for reading; parsing it back can lose precision.
// At that width even a negative value with an exponent fits the buffer easily.
std::string Num(float v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%g", static_cast<double>(v));
  return buf;
}

// The formatter is a template argument because a lua_CFunction is a bare function pointer and
// can't carry one along. Each pair of type and formatter becomes a function of its own.
template <class T, std::string (*Format)(const T&)>
int ToString(lua_State* L) {
  return script::detail::Boundary(L, Context<T>("__tostring"), 1, [&] {
    std::string s = Format(Convert<T>::Get(L, 1));
    lua_pushlstring(L, s.data(), s.size());
    return 1;
  });
}

// For example, Vector2(1, 2.5) prints as "(1, 2.5)".
std::string FormatV2(const Vector2& v) { return "(" + Num(v.x) + ", " + Num(v.y) + ")"; }
std::string FormatV3(const Vector3& v) { return "(" + Num(v.x) + ", " + Num(v.y) + ", " + Num(v.z) + ")"; }
std::string FormatV4(const Vector4& v) {
  return "(" + Num(v.x) + ", " + Num(v.y) + ", " + Num(v.z) + ", " + Num(v.w) + ")";
}
std::string FormatQ(const Quaternion& q) {
  return "(" + Num(q.x) + ", " + Num(q.y) + ", " + Num(q.z) + ", " + Num(q.w) + ")";
}
std::string FormatColor(const Color& c) {
  return "RGBA(" + Num(c.r) + ", " + Num(c.g) + ", " + Num(c.b) + ", " + Num(c.a) + ")";
}
// The channels are whole numbers, so std::to_string is used in place of Num: an opaque red prints
// as "RGBA32(255, 0, 0, 255)". The different prefix tells it apart from a float Color in logs.
std::string FormatColor32(const Color32& c) {
  return "RGBA32(" + std::to_string(c.r) + ", " + std::to_string(c.g) + ", " + std::to_string(c.b) + ", " +
         std::to_string(c.a) + ")";
}
// Prints the size and not the far corner: a rectangle from (1, 2) to (4, 6) shows width 3 and
// height 4.
std::string FormatRect(const Rect& r) {
  return "(x:" + Num(r.x) + ", y:" + Num(r.y) + ", width:" + Num(r.width) + ", height:" + Num(r.height) + ")";
}

// The operator table shared by the vectors and Color. The tostring function is passed in because
// it depends on a formatter that V alone does not determine.
template <class V>
std::vector<std::pair<std::string, lua_CFunction>> VectorOperators(int (*tostring)(lua_State*)) {
  std::vector<std::pair<std::string, lua_CFunction>> ops = {{"__add", &VecAdd<V>},  {"__sub", &VecSub<V>},
                                                            {"__mul", &VecMul<V>},  {"__div", &VecDiv<V>},
                                                            {"__eq", &ApproxEq<V>}, {"__tostring", tostring}};
  // The requires expression asks whether -v compiles for V. A type without unary minus simply gets
  // no __unm entry, where naming VecUnm for it would fail to build.
  if constexpr (requires(V v) { -v; }) ops.emplace_back("__unm", &VecUnm<V>);
  return ops;
}

// Degrees between two directions.
template <class V>
float AngleBetween(V a, V b) {
  // The root of the product of squared lengths equals the product of both lengths, with one square
  // root in place of two. For (1, 0) and (0, 2) it is sqrt(1 * 4) = 2; the dot product is 0, and
  // acos(0) gives 90 degrees.
  float d = std::sqrt(a.SquaredMagnitude() * b.SquaredMagnitude());
  // A zero or nearly zero vector has no direction; returning 0 avoids dividing by almost nothing.
  if (d < 1e-15f) return 0;
  // Rounding can push the cosine of parallel vectors slightly past 1, where acos returns NaN. The
  // clamp keeps the result between 0 and 180 degrees. It has no sign, so swapping a and b changes
  // nothing.
  float c = std::clamp(V::Dot(a, b) / d, -1.0f, 1.0f);
  return std::acos(c) * 57.29578f;
}

// Shortens v to length max and keeps its direction; a vector already short enough comes back
// unchanged. (3, 4) with max 2.5 has length 5, is scaled by 0.5 and becomes (1.5, 2).
template <class V>
V ClampMagnitude(V v, float max) {
  float m = v.Magnitude();
  // The second test matters when max is negative and v is zero: the first one passes then, and the
  // division would be by zero.
  return m > max && m > 0 ? v * (max / m) : v;
}

// Takes one step of at most maxDelta along the straight line. From (0, 0) to (3, 4) with maxDelta
// 1 the distance is 5, so d is scaled by 0.2 and the step ends at (0.6, 0.8). A negative maxDelta
// moves away from the target.
template <class V>
V MoveTowards(V from, V to, float maxDelta) {
  V d = to - from;
  float m = d.Magnitude();
  // Within reach the target itself is returned, so repeated calls arrive exactly and don't
  // overshoot. The test for zero covers a negative maxDelta when both points coincide, which would
  // otherwise divide by zero.
  if (m <= maxDelta || m == 0) return to;
  return from + d * (maxDelta / m);
}

// The method Normalize and Set write to the receiver, while the normalized property and the static
// Normalize return a new vector. Max and Min work per component, so Max of (1, 5) and (3, 2) is
// (3, 5), which is neither input.
void BindVector2() {
  Bind<Vector2> b("Engine.Vector2");
  b.Factory([] { return Vector2(); })
      .Factory([](float x, float y) { return Vector2(x, y); })
      .Field("x", &Vector2::x)
      .Field("y", &Vector2::y)
      .Property("magnitude", &Vector2::Magnitude)
      .Property("squaredMagnitude", &Vector2::SquaredMagnitude)
      .Property("normalized", &Vector2::Normalized)
      .Method("Normalize", [](Vector2& v) { v = v.Normalized(); })
      .Method("Set",
              [](Vector2& v, float x, float y) {
                v = {x, y};
              })
      .StaticProperty("zero", [] { return Vector2::Zero(); })
      .StaticProperty("one", [] { return Vector2::One(); })
      .StaticProperty("up", [] { return Vector2(0, 1); })
      .StaticProperty("down", [] { return Vector2(0, -1); })
      .StaticProperty("left", [] { return Vector2(-1, 0); })
      .StaticProperty("right", [] { return Vector2(1, 0); })
      .Static("Distance", &Vector2::Distance)
      .Static("Dot", [](Vector2 a, Vector2 c) { return Vector2::Dot(a, c); })
      .Static("Scale", [](Vector2 a, Vector2 c) { return Vector2::Scale(a, c); })
      .Static("Lerp", [](Vector2 a, Vector2 c, float t) { return Vector2::Lerp(a, c, t); })
      .Static("LerpUnclamped", [](Vector2 a, Vector2 c, float t) { return Vector2::LerpUnclamped(a, c, t); })
      .Static("Normalize", [](Vector2 v) { return v.Normalized(); })
      .Static("Angle", &AngleBetween<Vector2>)
      .Static("ClampMagnitude", &ClampMagnitude<Vector2>)
      .Static("MoveTowards", &MoveTowards<Vector2>)
      .Static("Max", [](Vector2 a, Vector2 c) { return Vector2(std::max(a.x, c.x), std::max(a.y, c.y)); })
      .Static("Min", [](Vector2 a, Vector2 c) { return Vector2(std::min(a.x, c.x), std::min(a.y, c.y)); });
  // Done last, when b.Info() already holds the members bound above. The operators travel
  // separately, as plain C functions.
  ffi_values::MakeValueClass(b.Info(), ffi_values::kVector2, VectorOperators<Vector2>(&ToString<Vector2, &FormatV2>));
}

// Differs from Vector2 mainly in Cross, the z axis with its forward and back constants, and a
// two-number constructor that puts z at 0.
void BindVector3() {
  Bind<Vector3> b("Engine.Vector3");
  b.Factory([] { return Vector3(); })
      .Factory([](float x, float y) { return Vector3(x, y, 0.0f); })
      .Factory([](float x, float y, float z) { return Vector3(x, y, z); })
      .Field("x", &Vector3::x)
      .Field("y", &Vector3::y)
      .Field("z", &Vector3::z)
      .Property("magnitude", &Vector3::Magnitude)
      .Property("squaredMagnitude", &Vector3::SquaredMagnitude)
      .Property("normalized", &Vector3::Normalized)
      .Method("Normalize", [](Vector3& v) { v = v.Normalized(); })
      .Method("Set",
              [](Vector3& v, float x, float y, float z) {
                v = {x, y, z};
              })
      .StaticProperty("zero", [] { return Vector3::Zero(); })
      .StaticProperty("one", [] { return Vector3::One(); })
      .StaticProperty("up", [] { return Vector3::Up(); })
      .StaticProperty("down", [] { return Vector3(0, -1, 0); })
      .StaticProperty("left", [] { return Vector3(-1, 0, 0); })
      .StaticProperty("right", [] { return Vector3::Right(); })
      .StaticProperty("forward", [] { return Vector3::Forward(); })
      .StaticProperty("back", [] { return Vector3(0, 0, -1); })
      .Static("Distance", &Vector3::Distance)
      .Static("Dot", [](Vector3 a, Vector3 c) { return Vector3::Dot(a, c); })
      .Static("Cross", [](Vector3 a, Vector3 c) { return Vector3::Cross(a, c); })
      .Static("Scale", [](Vector3 a, Vector3 c) { return Vector3::Scale(a, c); })
      .Static("Lerp", [](Vector3 a, Vector3 c, float t) { return Vector3::Lerp(a, c, t); })
      .Static("LerpUnclamped", [](Vector3 a, Vector3 c, float t) { return Vector3::LerpUnclamped(a, c, t); })
      .Static("Normalize", [](Vector3 v) { return v.Normalized(); })
      .Static("Angle", &AngleBetween<Vector3>)
      .Static("ClampMagnitude", &ClampMagnitude<Vector3>)
      .Static("MoveTowards", &MoveTowards<Vector3>)
      .Static("Max",
              [](Vector3 a, Vector3 c) { return Vector3(std::max(a.x, c.x), std::max(a.y, c.y), std::max(a.z, c.z)); })
      .Static("Min",
              [](Vector3 a, Vector3 c) { return Vector3(std::min(a.x, c.x), std::min(a.y, c.y), std::min(a.z, c.z)); });
  ffi_values::MakeValueClass(b.Info(), ffi_values::kVector3, VectorOperators<Vector3>(&ToString<Vector3, &FormatV3>));
}

// Has fewer helpers than the smaller vectors. Some are written out here: squaredMagnitude is the
// dot product of the vector with itself, Distance is the length of the difference, and Lerp clamps
// t to 0..1 before the unclamped version, so t = 1.5 gives the end value.
void BindVector4() {
  Bind<Vector4> b("Engine.Vector4");
  b.Factory([] { return Vector4(); })
      .Factory([](float x, float y, float z, float w) { return Vector4(x, y, z, w); })
      .Field("x", &Vector4::x)
      .Field("y", &Vector4::y)
      .Field("z", &Vector4::z)
      .Field("w", &Vector4::w)
      .Property("magnitude", &Vector4::Magnitude)
      .Property("squaredMagnitude", [](const Vector4& v) { return Vector4::Dot(v, v); })
      .Property("normalized",
                [](const Vector4& v) {
                  float m = v.Magnitude();
                  // Vectors of length 1e-5 or less give the zero vector, which avoids a division
                  // by zero. (0, 0, 3, 4) has length 5 and becomes (0, 0, 0.6, 0.8).
                  return m > 1e-5f ? v / m : Vector4{};
                })
      .Method("Set",
              [](Vector4& v, float x, float y, float z, float w) {
                v = {x, y, z, w};
              })
      .StaticProperty("zero", [] { return Vector4(); })
      .StaticProperty("one", [] { return Vector4(1, 1, 1, 1); })
      .Static("Dot", [](Vector4 a, Vector4 c) { return Vector4::Dot(a, c); })
      .Static("Distance", [](Vector4 a, Vector4 c) { return (a - c).Magnitude(); })
      .Static("Lerp",
              [](Vector4 a, Vector4 c, float t) { return Vector4::LerpUnclamped(a, c, std::clamp(t, 0.0f, 1.0f)); })
      .Static("LerpUnclamped", [](Vector4 a, Vector4 c, float t) { return Vector4::LerpUnclamped(a, c, t); });
  ffi_values::MakeValueClass(b.Info(), ffi_values::kVector4, VectorOperators<Vector4>(&ToString<Vector4, &FormatV4>));
}

// eulerAngles is computed on reading and rebuilds the whole quaternion on writing. Scripts must
// assign a complete vector to it: changing x of the vector they read leaves the quaternion as it
// was.
void BindQuaternion() {
  Bind<Quaternion> b("Engine.Quaternion");
  b.Factory([] { return Quaternion(); })
      .Factory([](float x, float y, float z, float w) { return Quaternion(x, y, z, w); })
      .Field("x", &Quaternion::x)
      .Field("y", &Quaternion::y)
      .Field("z", &Quaternion::z)
      .Field("w", &Quaternion::w)
      .Property("eulerAngles", &Quaternion::ToEuler, [](Quaternion& q, Vector3 e) { q = Quaternion::FromEuler(e); })
      .Property("normalized", &Quaternion::Normalized)
      .Method("Normalize", [](Quaternion& q) { q = q.Normalized(); })
      .Method("Set",
              [](Quaternion& q, float x, float y, float z, float w) {
                // Stores the four numbers as given, without normalizing; a script that passes a
                // non-unit set has to call Normalize itself.
                q = {x, y, z, w};
              })
      .StaticProperty("identity", [] { return Quaternion::Identity(); })
      .Static("Euler", [](float x, float y, float z) { return Quaternion::FromEuler(x, y, z); })
      .Static("Euler", [](Vector3 e) { return Quaternion::FromEuler(e); })
      .Static("AngleAxis", &Quaternion::AngleAxis)
      .Static("Slerp", &Quaternion::Slerp)
      .Static("Angle", &Quaternion::Angle)
      .Static("Dot", [](Quaternion a, Quaternion c) { return Quaternion::Dot(a, c); })
      .Static("Inverse", [](Quaternion q) { return q.Inverse(); });
  // The table is listed by hand because VectorOperators would add sums, differences and scaling.
  // Quaternions offer only multiplication, equality and text.
  ffi_values::MakeValueClass(
      b.Info(), ffi_values::kQuaternion,
      {{"__mul", &QuatMul}, {"__eq", &ApproxEq<Quaternion>}, {"__tostring", &ToString<Quaternion, &FormatQ>}});
}

// Color has float channels and Color32 has byte channels; ToColor32, ToColor and FromColor lead
// from one to the other. Color is bound first, and both constructors without alpha leave its value
// to the C++ type.
void BindColors() {
  Bind<Color> c("Engine.Color");
  c.Factory([] { return Color(); })
      .Factory([](float r, float g, float bl) { return Color(r, g, bl); })
      .Factory([](float r, float g, float bl, float a) { return Color(r, g, bl, a); })
      .Field("r", &Color::r)
      .Field("g", &Color::g)
      .Field("b", &Color::b)
      .Field("a", &Color::a)
      .Method("ToColor32", [](const Color& v) { return Color32::FromColor(v); })
      .StaticProperty("white", [] { return Color::White(); })
      .StaticProperty("black", [] { return Color::Black(); })
      .StaticProperty("clear", [] { return Color::Clear(); })
      .StaticProperty("red", [] { return Color::Red(); })
      .StaticProperty("green", [] { return Color::Green(); })
      .StaticProperty("blue", [] { return Color::Blue(); })
      .StaticProperty("gray", [] { return Color(0.5f, 0.5f, 0.5f, 1); })
      .Static("Lerp", [](Color a, Color z, float t) { return Color::Lerp(a, z, t); })
      .Static("LerpUnclamped", [](Color a, Color z, float t) { return Color::LerpUnclamped(a, z, t); });
  // Through VectorOperators Color gets tolerant equality and arithmetic, including c * c.
  ffi_values::MakeValueClass(c.Info(), ffi_values::kColor, VectorOperators<Color>(&ToString<Color, &FormatColor>));

  Bind<Color32> c32("Engine.Color32");
  c32.Factory([] { return Color32(); })
      .Factory([](uint8_t r, uint8_t g, uint8_t bl) { return Color32(r, g, bl); })
      .Factory([](uint8_t r, uint8_t g, uint8_t bl, uint8_t a) { return Color32(r, g, bl, a); })
      .Field("r", &Color32::r)
      .Field("g", &Color32::g)
      .Field("b", &Color32::b)
      .Field("a", &Color32::a)
      .Method("ToColor", &Color32::ToColor)
      .Static("FromColor", &Color32::FromColor);
  // Byte colours get exact equality and no arithmetic; a script that wants to scale or add them
  // converts to Color first.
  ffi_values::MakeValueClass(c32.Info(), ffi_values::kColor32,
                             {{"__eq", &ExactEq<Color32>}, {"__tostring", &ToString<Color32, &FormatColor32>}});
}

// Only x, y, width and height can be written. The edges, corners, center, position and size are
// bound without a setter, so a script moves a rectangle through its four fields.
void BindRect() {
  Bind<Rect> b("Engine.Rect");
  b.Factory([] { return Rect(); })
      .Factory([](float x, float y, float w, float h) { return Rect(x, y, w, h); })
      .Factory([](Vector2 position, Vector2 size) { return Rect(position, size); })
      .Field("x", &Rect::x)
      .Field("y", &Rect::y)
      .Field("width", &Rect::width)
      .Field("height", &Rect::height)
      .Property("xMin", &Rect::XMin)
      .Property("xMax", &Rect::XMax)
      .Property("yMin", &Rect::YMin)
      .Property("yMax", &Rect::YMax)
      .Property("position", &Rect::Position)
      .Property("size", &Rect::Size)
      .Property("center", &Rect::Center)
      .Property("min", &Rect::Min)
      .Property("max", &Rect::Max)
      .Method("Contains", [](const Rect& r, Vector2 p) { return r.Contains(p); })
      .Method("Overlaps", [](const Rect& r, const Rect& o) { return r.Overlaps(o); })
      .StaticProperty("zero", [] { return Rect(); })
      .Static("MinMaxRect", &Rect::MinMax);
  ffi_values::MakeValueClass(b.Info(), ffi_values::kRect,
                             {{"__eq", &ExactEq<Rect>}, {"__tostring", &ToString<Rect, &FormatRect>}});
}

// Vector2 and Vector3 come before Rect and Quaternion, whose members take and return them.
static Registrar reg([] {
  BindVector2();
  BindVector3();
  BindVector4();
  BindQuaternion();
  BindColors();
  BindRect();
});

}  // namespace

}  // namespace script::engine_lua
