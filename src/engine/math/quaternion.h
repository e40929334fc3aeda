#pragma once
// Rotations as unit quaternions. Euler angles are in degrees and apply in the order z, x, y
// (roll, then pitch, then yaw), so a rotation built from (x, y, z) equals
// FromEuler(0, y, 0) * FromEuler(x, 0, 0) * FromEuler(0, 0, z).

#include "engine/math/vector.h"

namespace engine {

struct Quaternion {
  float x = 0, y = 0, z = 0, w = 1;

  constexpr Quaternion() = default;
  constexpr Quaternion(float x_, float y_, float z_, float w_) : x(x_), y(y_), z(z_), w(w_) {}

  static constexpr Quaternion Identity() { return {0, 0, 0, 1}; }
  static Quaternion FromEuler(float xDeg, float yDeg, float zDeg);
  static Quaternion FromEuler(Vector3 deg) { return FromEuler(deg.x, deg.y, deg.z); }
  static Quaternion AngleAxis(float deg, Vector3 axis);
  // Angles in degrees, each in [0, 360).
  [[nodiscard]] Vector3 ToEuler() const;

  [[nodiscard]] constexpr Quaternion Conjugate() const { return {-x, -y, -z, w}; }
  [[nodiscard]] Quaternion Inverse() const;
  [[nodiscard]] Quaternion Normalized() const;
  static constexpr float Dot(Quaternion a, Quaternion b) { return a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w; }
  // Angle in degrees between two rotations.
  static float Angle(Quaternion a, Quaternion b);
  static Quaternion Slerp(Quaternion a, Quaternion b, float t);

  constexpr Quaternion operator*(Quaternion q) const {
    return {w * q.x + x * q.w + y * q.z - z * q.y, w * q.y + y * q.w + z * q.x - x * q.z,
            w * q.z + z * q.w + x * q.y - y * q.x, w * q.w - x * q.x - y * q.y - z * q.z};
  }
  // Rotates a vector.
  constexpr Vector3 operator*(Vector3 v) const {
    Vector3 u{x, y, z};
    Vector3 t = Vector3::Cross(u, v) * 2.0f;
    return v + t * w + Vector3::Cross(u, t);
  }
  constexpr bool operator==(const Quaternion&) const = default;
};

// True when both describe the same rotation within `eps` (q and -q are the same rotation).
bool ApproxEqual(Quaternion a, Quaternion b, float eps = 1e-5f);

}  // namespace engine
