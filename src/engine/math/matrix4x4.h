#pragma once
// A 4x4 matrix of floats for affine and projective transforms. Storage is column-major
// (m[col * 4 + row]); vectors are columns, so A * B applies B first.

#include "engine/math/quaternion.h"
#include "engine/math/vector.h"

namespace engine {

struct Matrix4x4 {
  float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

  static constexpr Matrix4x4 Identity() { return {}; }
  static Matrix4x4 Translate(Vector3 t);
  static Matrix4x4 Rotate(Quaternion q);
  static Matrix4x4 Scale(Vector3 s);
  // Translation * rotation * scale.
  static Matrix4x4 TRS(Vector3 t, Quaternion r, Vector3 s);

  [[nodiscard]] constexpr float At(int row, int col) const { return m[col * 4 + row]; }
  constexpr float& At(int row, int col) { return m[col * 4 + row]; }

  Matrix4x4 operator*(const Matrix4x4& o) const;
  Vector4 operator*(Vector4 v) const;
  bool operator==(const Matrix4x4& o) const;

  [[nodiscard]] Matrix4x4 Transpose() const;
  // The inverse; a singular matrix gives the all-zero matrix.
  [[nodiscard]] Matrix4x4 Inverse() const;
  [[nodiscard]] float Determinant() const;
  // Full projective transform of a point (divides by w).
  [[nodiscard]] Vector3 MultiplyPoint(Vector3 p) const;
  // Affine transform of a point (ignores the projective row).
  [[nodiscard]] Vector3 MultiplyPoint3x4(Vector3 p) const;
  // Transform of a direction (no translation).
  [[nodiscard]] Vector3 MultiplyVector(Vector3 v) const;
  [[nodiscard]] Vector3 GetPosition() const { return {m[12], m[13], m[14]}; }
};

bool ApproxEqual(const Matrix4x4& a, const Matrix4x4& b, float eps = 1e-5f);

}  // namespace engine
