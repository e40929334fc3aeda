#pragma once
// Scene-file field readers of the UI classes: a wrong type, a number that is not finite, or an
// enumeration number out of its range throws ValueError (the scene loader names the field).

#include <algorithm>
#include <cmath>
#include <string>

#include "engine/scene/value.h"

namespace engine::ui::fields {

inline float Number(const Value& v) {
  double d = v.AsNumber();
  if (!std::isfinite(d)) throw ValueError("expected a finite number");
  return static_cast<float>(d);
}

inline int Integer(const Value& v) {
  double d = v.AsNumber();
  if (!std::isfinite(d)) throw ValueError("expected a finite number");
  return static_cast<int>(std::clamp(d, -1e9, 1e9));
}

template <class E>
E Enum(const Value& v, int last) {
  int64_t i = v.AsInteger();
  if (i < 0 || i > last) throw ValueError("expected 0.." + std::to_string(last));
  return static_cast<E>(i);
}

inline Vector4 FiniteVector(const Value& v) {
  Vector4 r = v.AsVector();
  if (!std::isfinite(r.x) || !std::isfinite(r.y) || !std::isfinite(r.z) || !std::isfinite(r.w)) {
    throw ValueError("expected finite numbers");
  }
  return r;
}

}  // namespace engine::ui::fields
