// Cutting triangles for wrap modes and the shine band: the pieces cover the triangle exactly
// (same area), every piece samples inside 0..1, and a point keeps the texture position it had
// (modulo 1 when repeating, pinned to the edge when clamping).

#include <gtest/gtest.h>

#include <cmath>

#include "engine/render/geometry.h"

namespace {

using namespace engine;
using namespace engine::render;

float Area(const std::vector<DrawVertex>& tris) {
  float a = 0;
  for (size_t i = 0; i + 2 < tris.size(); i += 3) {
    const auto &p = tris[i], &q = tris[i + 1], &r = tris[i + 2];
    a += std::fabs((q.x - p.x) * (r.y - p.y) - (r.x - p.x) * (q.y - p.y)) / 2;
  }
  return a;
}

// A screen square of side 100 whose texture coordinates run from uv0 to uv1, as two triangles.
std::vector<DrawVertex> Square(float u0, float v0, float u1, float v1, TextureWrapMode mode) {
  DrawVertex a{0, 0, {1, 1, 1, 1}, u0, v0}, b{0, 100, {1, 1, 1, 1}, u0, v1}, c{100, 100, {1, 1, 1, 1}, u1, v1},
      d{100, 0, {1, 1, 1, 1}, u1, v0};
  std::vector<DrawVertex> out;
  AppendWrapped(a, b, c, mode, out);
  AppendWrapped(c, d, a, mode, out);
  return out;
}

// The texture coordinate the original square had at screen point (x, y).
float U(float x, float u0, float u1) { return u0 + (u1 - u0) * x / 100; }

TEST(WrapTest, InsideTheTextureNothingIsCut) {
  auto out = Square(0, 0, 1, 1, TextureWrapMode::Repeat);
  EXPECT_EQ(out.size(), 6u);
}

TEST(WrapTest, RepeatCutsIntoCellsThatSampleTheSamePattern) {
  struct Case {
    float u0, v0, u1, v1;
    size_t minPieces;
  };
  const Case cases[] = {{0, 0, 2, 1, 4}, {0, 0, 3, 2, 12}, {-0.5f, 0, 0.5f, 1, 4}, {0.25f, 0.25f, 1.75f, 2.25f, 8}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.u0 << "," << c.v0 << " .. " << c.u1 << "," << c.v1);
    auto out = Square(c.u0, c.v0, c.u1, c.v1, TextureWrapMode::Repeat);
    EXPECT_GE(out.size() / 3, c.minPieces);
    EXPECT_NEAR(Area(out), 100 * 100, 1e-2);
    for (const auto& v : out) {
      EXPECT_GE(v.u, -1e-4f);
      EXPECT_LE(v.u, 1 + 1e-4f);
      EXPECT_GE(v.v, -1e-4f);
      EXPECT_LE(v.v, 1 + 1e-4f);
      // The sampled coordinate equals the original one modulo 1 (a cell edge may read 0 or 1).
      float want = U(v.x, c.u0, c.u1);
      float frac = want - std::floor(want);
      bool edge = std::fabs(frac) < 1e-3f || std::fabs(frac - 1) < 1e-3f;
      if (!edge) EXPECT_NEAR(v.u, frac, 1e-3f) << "at x " << v.x;
    }
  }
}

TEST(WrapTest, ClampPinsWhatLiesOutsideToTheEdge) {
  auto out = Square(-1, 0, 2, 1, TextureWrapMode::Clamp);
  EXPECT_NEAR(Area(out), 100 * 100, 1e-2);
  for (const auto& v : out) {
    float want = U(v.x, -1, 2);
    EXPECT_NEAR(v.u, std::clamp(want, 0.0f, 1.0f), 2e-4f) << "at x " << v.x;
  }
  // The middle third samples the whole texture; the outer thirds one edge column each.
  float left = 0, right = 0;
  for (size_t i = 0; i + 2 < out.size(); i += 3) {
    std::vector<DrawVertex> t(out.begin() + static_cast<long>(i), out.begin() + static_cast<long>(i) + 3);
    auto all = [&](auto pred) { return pred(t[0].u) && pred(t[1].u) && pred(t[2].u); };
    if (all([](float u) { return u <= 1e-4f; })) left += Area(t);
    if (all([](float u) { return u >= 1 - 1e-4f; })) right += Area(t);
  }
  EXPECT_NEAR(left, 100 * 100 / 3.0f, 1);
  EXPECT_NEAR(right, 100 * 100 / 3.0f, 1);
}

TEST(WrapTest, ClampOnBothAxesCoversTheWholeSquare) {
  auto out = Square(-0.5f, -0.5f, 1.5f, 1.5f, TextureWrapMode::Clamp);
  EXPECT_NEAR(Area(out), 100 * 100, 1e-2);
  for (const auto& v : out) {
    EXPECT_NEAR(v.u, std::clamp(U(v.x, -0.5f, 1.5f), 0.0f, 1.0f), 2e-4f);
    EXPECT_NEAR(v.v, std::clamp(U(v.y, -0.5f, 1.5f), 0.0f, 1.0f), 2e-4f);
  }
  // No piece that covers pixels is flat in texture space (the rasteriser would drop it).
  for (size_t i = 0; i + 2 < out.size(); i += 3) {
    const auto &p = out[i], &q = out[i + 1], &r = out[i + 2];
    if (Area({p, q, r}) < 1e-3f) continue;
    EXPECT_NE((q.u - p.u) * (r.v - p.v) - (r.u - p.u) * (q.v - p.v), 0.0f) << "piece " << i / 3;
  }
}

TEST(WrapTest, HugeRepeatCountsStayBounded) {
  auto out = Square(0, 0, 1e6f, 1, TextureWrapMode::Repeat);
  EXPECT_LE(out.size() / 3, 64u * 2 * 4);
  EXPECT_NEAR(Area(out), 100 * 100, 1);
  auto nan = Square(0, 0, std::nanf(""), 1, TextureWrapMode::Repeat);
  EXPECT_TRUE(nan.empty());
}

TEST(BandTest, KeepsTheSlantedStrip) {
  DrawVertex a{0, 0, {1, 1, 1, 1}, 0, 0}, b{0, 100, {1, 1, 1, 1}, 0, 1}, c{100, 100, {1, 1, 1, 1}, 1, 1},
      d{100, 0, {1, 1, 1, 1}, 1, 0};
  std::vector<DrawVertex> out;
  AppendBand(a, b, c, 0, 0.4f, 0.6f, out);
  AppendBand(c, d, a, 0, 0.4f, 0.6f, out);
  EXPECT_NEAR(Area(out), 20 * 100, 1e-2);  // a vertical strip a fifth of the width
  for (const auto& v : out) {
    EXPECT_GE(v.u, 0.4f - 1e-4f);
    EXPECT_LE(v.u, 0.6f + 1e-4f);
  }
  out.clear();
  AppendBand(a, b, c, 1, 5, 6, out);  // past the square
  EXPECT_TRUE(out.empty());
}

}  // namespace
