#pragma once
// A ray (origin and unit direction) and a plane (unit normal and signed distance from the
// origin: points p on the plane satisfy Dot(normal, p) + distance = 0).

#include <cmath>

#include "engine/math/vector.h"

namespace engine {

struct Ray {
  Vector3 origin;
  Vector3 direction{0, 0, 1};

  constexpr Ray() = default;
  // The direction is normalized; a zero direction stays zero.
  Ray(Vector3 origin_, Vector3 direction_) : origin(origin_), direction(direction_.Normalized()) {}

  [[nodiscard]] constexpr Vector3 GetPoint(float distance) const { return origin + direction * distance; }
};

struct Plane {
  Vector3 normal{0, 0, 1};
  float distance = 0;

  constexpr Plane() = default;
  // The plane through `point` facing `normal` (normalized).
  Plane(Vector3 normal_, Vector3 point) : normal(normal_.Normalized()), distance(-Vector3::Dot(normal, point)) {}

  [[nodiscard]] constexpr float GetDistanceToPoint(Vector3 p) const { return Vector3::Dot(normal, p) + distance; }

  // Where the ray meets the plane, as a distance along it. False when the ray runs parallel to
  // the plane (enter 0) or meets it behind its origin (enter negative).
  bool Raycast(const Ray& ray, float& enter) const {
    float along = Vector3::Dot(ray.direction, normal);
    if (std::fabs(along) < 1e-7f) {
      enter = 0;
      return false;
    }
    enter = -GetDistanceToPoint(ray.origin) / along;
    return enter >= 0;
  }
};

}  // namespace engine
