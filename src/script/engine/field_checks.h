#pragma once
// Checks shared by the engine bindings: an enumeration number out of its range is an error; a
// float field that is not given a finite number keeps its old value.

#include <cmath>
#include <stdexcept>
#include <string>
#include <utility>

namespace script::engine_lua {

// An enumeration number checked against its range.
inline int InRange(int v, int last) {
  if (v < 0 || v > last) throw std::out_of_range("expected 0.." + std::to_string(last));
  return v;
}

// A float member read and written from Lua; NaN or an infinity keeps the old value.
template <class T, class B>
auto FiniteField(float B::*member) {
  return std::make_pair([member](const T& x) { return x.*member; },
                        [member](T& x, float v) {
                          if (std::isfinite(v)) x.*member = v;
                        });
}

// An enumeration member as its number; a number out of 0..last is refused.
template <class T, class B, class E>
auto EnumField(E B::*member, int last) {
  return std::make_pair([member](const T& x) { return static_cast<int>(x.*member); },
                        [member, last](T& x, int v) { x.*member = static_cast<E>(InRange(v, last)); });
}

}  // namespace script::engine_lua
