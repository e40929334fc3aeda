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

// The square of Square() with plain coordinates, as two triangles.
std::vector<DrawVertex> Plain() {
  DrawVertex a{0, 0}, b{0, 100}, c{100, 100}, d{100, 0};
  return {a, b, c, c, d, a};
}

// The alpha the rasteriser interpolates at (x, y) over the pieces, -1 where none covers it.
float AlphaAt(const std::vector<DrawVertex>& tris, float x, float y) {
  for (size_t i = 0; i + 2 < tris.size(); i += 3) {
    const DrawVertex &p = tris[i], &q = tris[i + 1], &r = tris[i + 2];
    const float det = (q.x - p.x) * (r.y - p.y) - (r.x - p.x) * (q.y - p.y);
    if (std::fabs(det) < 1e-6f) continue;
    const float s = ((x - p.x) * (r.y - p.y) - (r.x - p.x) * (y - p.y)) / det;
    const float t = ((q.x - p.x) * (y - p.y) - (x - p.x) * (q.y - p.y)) / det;
    if (s < -1e-5f || t < -1e-5f || s + t > 1 + 1e-5f) continue;
    return p.color.a * (1 - s - t) + q.color.a * s + r.color.a * t;
  }
  return -1;
}

TEST(EdgeClipTest, KeepsWhatIsInsideEveryEdge) {
  struct Case {
    const char* name;
    std::vector<ClipEdge> edges;
    float area;
  };
  const Case cases[] = {
      {"all inside", {{1, 0, 10}}, 100 * 100},
      {"all outside", {{1, 0, -200}}, 0},
      {"left half", {{-1, 0, 50}}, 50 * 100},
      {"diagonal", {{1, -1, 0}}, 50 * 100},  // x >= y
      {"diamond", {{1, 1, -50}, {-1, 1, 50}, {-1, -1, 150}, {1, -1, 50}}, 50 * 100},
      {"edge-on", {{0, 0, -1}}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<DrawVertex> out;
    AppendInsideEdges(Plain(), c.edges, out);
    EXPECT_NEAR(Area(out), c.area, 1e-2);
    for (const auto& v : out) {
      for (const ClipEdge& e : c.edges) EXPECT_GE(e.Distance(v.x, v.y), -1e-3f);
      EXPECT_FLOAT_EQ(v.color.a, 1);  // hard edges leave alpha alone
    }
  }
}

TEST(EdgeClipTest, SoftEdgesRampAlphaAcrossTheirBand) {
  // A band 20 wide inside the left side (in units of half a pixel: distance = x / 2) and one 10
  // wide inside the bottom.
  const std::vector<ClipEdge> edges = {{0.5f, 0, 0, 20}, {0, 1, 0, 10}};
  std::vector<DrawVertex> out;
  AppendInsideEdges(Plain(), edges, out);
  EXPECT_NEAR(Area(out), 100 * 100, 1e-2);
  struct Probe {
    float x, y, alpha;
  };
  const Probe probes[] = {
      {1, 50, 0.025f}, {20, 50, 0.5f}, {39, 50, 0.975f}, {60, 50, 1},      // along one ramp: exact
      {50, 2.5f, 0.25f}, {50, 9, 0.9f},                                    // the other
      {20, 5, 0.25f}, {10, 2.5f, 0.0625f}, {33, 7, 0.5775f}, {5, 90, 0.125f},  // the corner: the product
  };
  for (const Probe& p : probes) {
    EXPECT_NEAR(AlphaAt(out, p.x, p.y), p.alpha, 1.0f / 64) << p.x << "," << p.y;
  }
  // A colour's alpha is multiplied, not replaced.
  auto half = Plain();
  for (auto& v : half) v.color.a = 0.5f;
  out.clear();
  AppendInsideEdges(half, edges, out);
  EXPECT_NEAR(AlphaAt(out, 20, 50), 0.25f, 1e-4f);
  EXPECT_NEAR(AlphaAt(out, 60, 50), 0.5f, 1e-4f);
}

}  // namespace
