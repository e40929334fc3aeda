/*
 * Pins down the conventions of the math types with values small enough to work out by hand. Angles
 * are in degrees, the right-hand factor of a quaternion or matrix product acts first, and
 * rectangles leave out their maximum corner. Exact comparison is used where the numbers come out
 * exactly, and ApproxEqual or a tolerance where trigonometry or division adds rounding.
 */
#include "engine/math/math.h"

#include <gtest/gtest.h>

using namespace engine;

namespace {

TEST(Vectors, ArithmeticAndHelpers) {
  Vector3 a{1, 2, 3}, b{4, 5, 6};
  EXPECT_EQ(a + b, (Vector3{5, 7, 9}));
  EXPECT_EQ(b - a, (Vector3{3, 3, 3}));
  EXPECT_EQ(a * 2, (Vector3{2, 4, 6}));
  EXPECT_EQ(2 * a, (Vector3{2, 4, 6}));
  EXPECT_FLOAT_EQ(Vector3::Dot(a, b), 32);
  EXPECT_EQ(Vector3::Cross({1, 0, 0}, {0, 1, 0}), (Vector3{0, 0, 1}));
  EXPECT_FLOAT_EQ((Vector3{3, 4, 0}).Magnitude(), 5);
  EXPECT_TRUE(ApproxEqual((Vector3{0, 0, 9}).Normalized(), {0, 0, 1}));
  // A zero vector has no direction, so it stays zero instead of becoming NaN through a division by
  // zero.
  EXPECT_EQ(Vector3{}.Normalized(), Vector3{});
  EXPECT_EQ(Vector2::Lerp({0, 0}, {10, 20}, 2.0f), (Vector2{10, 20}));  // clamped
  EXPECT_EQ(Vector2::LerpUnclamped({0, 0}, {10, 20}, 0.5f), (Vector2{5, 10}));
}

TEST(Quaternions, EulerRoundTripsAndRotatesVectors) {
  struct Case {
    Vector3 euler;
    Vector3 in, out;
  };
  // The first three rows turn about a single axis by 90 degrees, which fixes the direction of
  // positive rotation for z, y and x.
  const Case cases[] = {
      {{0, 0, 90}, {1, 0, 0}, {0, 1, 0}},
      {{0, 90, 0}, {1, 0, 0}, {0, 0, -1}},
      {{90, 0, 0}, {0, 1, 0}, {0, 0, 1}},
      {{0, 0, 0}, {1, 2, 3}, {1, 2, 3}},
  };
  for (const auto& k : cases) {
    Quaternion q = Quaternion::FromEuler(k.euler);
    EXPECT_TRUE(ApproxEqual(q * k.in, k.out, 1e-5f)) << k.euler.x << "," << k.euler.y << "," << k.euler.z;
  }
  // Several Euler triples can describe one rotation, so the rebuilt quaternions are compared and
  // not the angles.
  for (Vector3 e : {Vector3{10, 20, 30}, Vector3{350, 45, 5}, Vector3{30, 200, 100}}) {
    Quaternion q = Quaternion::FromEuler(e);
    EXPECT_TRUE(ApproxEqual(Quaternion::FromEuler(q.ToEuler()), q, 1e-5f));
  }
  EXPECT_TRUE(ApproxEqual(Quaternion::FromEuler(10, 20, 30).ToEuler(), {10, 20, 30}, 1e-3f));
  // Order: z first, then x, then y.
  Quaternion composed =
      Quaternion::FromEuler(0, 40, 0) * Quaternion::FromEuler(30, 0, 0) * Quaternion::FromEuler(0, 0, 20);
  EXPECT_TRUE(ApproxEqual(Quaternion::FromEuler(30, 40, 20), composed));
  Quaternion q = Quaternion::FromEuler(12, 34, 56);
  EXPECT_TRUE(ApproxEqual(q * q.Inverse(), Quaternion::Identity()));
  EXPECT_NEAR(Quaternion::Angle(Quaternion::Identity(), Quaternion::FromEuler(0, 90, 0)), 90, 1e-3);
  EXPECT_TRUE(ApproxEqual(Quaternion::Slerp(Quaternion::Identity(), Quaternion::FromEuler(0, 90, 0), 0.5f),
                          Quaternion::FromEuler(0, 45, 0)));
}

TEST(Matrices, TrsInverseAndPoints) {
  // The point (1,0,0) is scaled to (2,0,0), rotated to (0,2,0), then moved to (1,4,3).
  // MultiplyVector leaves out the move and gives (0,2,0). The determinant is 2 * 2 * 2 = 8, as
  // rotation and translation do not change it.
  Matrix4x4 m = Matrix4x4::TRS({1, 2, 3}, Quaternion::FromEuler(0, 0, 90), {2, 2, 2});
  EXPECT_TRUE(ApproxEqual(m.MultiplyPoint({1, 0, 0}), {1, 4, 3}, 1e-5f));
  EXPECT_TRUE(ApproxEqual(m.MultiplyPoint3x4({1, 0, 0}), {1, 4, 3}, 1e-5f));
  EXPECT_TRUE(ApproxEqual(m.MultiplyVector({1, 0, 0}), {0, 2, 0}, 1e-5f));
  EXPECT_TRUE(ApproxEqual(m * m.Inverse(), Matrix4x4::Identity(), 1e-5f));
  EXPECT_TRUE(ApproxEqual(m.Inverse().MultiplyPoint({1, 4, 3}), {1, 0, 0}, 1e-5f));
  EXPECT_NEAR(m.Determinant(), 8, 1e-4);
  Matrix4x4 t = Matrix4x4::Translate({5, 0, 0});
  Matrix4x4 s = Matrix4x4::Scale({2, 2, 2});
  EXPECT_TRUE(ApproxEqual((t * s).MultiplyPoint({1, 1, 1}), {7, 2, 2}));  // scale first
  // A scale of zero on one axis cannot be undone, so the zero matrix is expected, with no
  // tolerance.
  EXPECT_TRUE(ApproxEqual(Matrix4x4::Scale({0, 1, 1}).Inverse(), Matrix4x4{{0}}, 0));
  Matrix4x4 p;  // projective row: w = z
  p.At(3, 3) = 0;
  p.At(3, 2) = 1;
  // Here w is 2, the point's z, and MultiplyPoint divides by it: (2,4,2) becomes (1,2,1).
  EXPECT_TRUE(ApproxEqual(p.MultiplyPoint({2, 4, 2}), {1, 2, 1}));
  EXPECT_EQ(m.Transpose().Transpose(), m);
}

TEST(Colors, ConversionsAndRects) {
  // 0.5 * 255 is 127.5 and rounds up to 128, while the alpha of 2 is clamped to 255.
  EXPECT_EQ(Color32::FromColor({1, 0.5f, 0, 2}), (Color32{255, 128, 0, 255}));
  EXPECT_TRUE(ApproxEqual((Color32{255, 0, 51, 0}).ToColor(), {1, 0, 0.2f, 0}));
  EXPECT_TRUE(ApproxEqual(Color::Lerp(Color::Black(), Color::White(), 0.25f), {0.25f, 0.25f, 0.25f, 1}));
  Rect r{0, 0, 10, 5};
  EXPECT_TRUE(r.Contains({0, 0}));
  EXPECT_FALSE(r.Contains({10, 5}));
  EXPECT_EQ(r.Center(), (Vector2{5, 2.5f}));
  EXPECT_TRUE(r.Overlaps({9, 4, 5, 5}));
  // This rectangle starts at x = 10, where r ends; a shared edge does not count as overlap.
  EXPECT_FALSE(r.Overlaps({10, 0, 5, 5}));
  // Negative sizes extend backwards: x runs from 10 down to 6 and y from 10 down to 8.
  Rect neg{10, 10, -4, -2};
  EXPECT_FLOAT_EQ(neg.XMin(), 6);
  EXPECT_FLOAT_EQ(neg.YMax(), 10);
  EXPECT_EQ(Rect::MinMax(1, 2, 4, 6), (Rect{1, 2, 3, 4}));
}

}  // namespace
