// Image drawing modes: sliced and tiled sprites with borders, radial fills (area, direction,
// winding), preserveAspect, and raw images through their UV rectangle.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <set>

#include "engine/assets/sprite.h"
#include "engine/assets/texture.h"
#include "engine/scene/scene_object.h"
#include "engine/ui/graphic.h"
#include "engine/ui/rect_transform.h"
#include "support/engine_test.h"

namespace {

using namespace engine;
using engine::ui::Image;
using engine::ui::RawImage;
using engine::ui::VertexHelper;

class ImageTest : public test_support::EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    object_ = SceneObject::Create("Img");
    rt_ = object_->AddComponent<RectTransform>();
    rt_->SetRootSize({100000, 100000});
    rt_->SetPivot({0, 0});
    rt_->SetSizeDelta({200, 100});
    image_ = object_->AddComponent<Image>();
  }
  std::shared_ptr<Sprite> MakeSprite(int w, int h, Vector4 border = {}) {
    return Sprite::Create(std::make_shared<Texture2D>(w, h), Rect(0, 0, float(w), float(h)), {0.5f, 0.5f}, 100,
                          border);
  }
  const VertexHelper& Build() {
    image_->Rebuild();
    return image_->Mesh();
  }
  SceneObject* object_ = nullptr;
  RectTransform* rt_ = nullptr;
  Image* image_ = nullptr;
};

std::set<float> Xs(const VertexHelper& m) {
  std::set<float> out;
  for (const auto& v : m.vertices) out.insert(v.position.x);
  return out;
}

// Signed areas of the triangles (y up): negative is the quads' clockwise winding.
std::vector<float> TriangleAreas(const VertexHelper& m) {
  std::vector<float> out;
  for (size_t i = 0; i + 2 < m.indices.size(); i += 3) {
    const Vector3& a = m.vertices[m.indices[i]].position;
    const Vector3& b = m.vertices[m.indices[i + 1]].position;
    const Vector3& c = m.vertices[m.indices[i + 2]].position;
    out.push_back(((b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x)) / 2);
  }
  return out;
}

TEST_F(ImageTest, SlicedKeepsBordersAndStretchesTheMiddle) {
  image_->sprite = MakeSprite(100, 100, {10, 20, 30, 40});
  image_->type = Image::Type::Sliced;
  const auto& m = Build();
  ASSERT_EQ(m.vertices.size(), 9u * 4);
  EXPECT_EQ(Xs(m), (std::set<float>{0, 10, 170, 200}));
  std::set<float> ys, us;
  for (const auto& v : m.vertices) {
    ys.insert(v.position.y);
    us.insert(v.uv0.x);
  }
  EXPECT_EQ(ys, (std::set<float>{0, 20, 60, 100}));
  const float expectU[] = {0, .1f, .7f, 1};
  ASSERT_EQ(us.size(), 4u);
  size_t i = 0;
  for (float u : us) EXPECT_NEAR(u, expectU[i++], 1e-6);

  image_->fillCenter = false;
  EXPECT_EQ(Build().vertices.size(), 8u * 4);

  // Borders longer than the rectangle shrink together: no middle column is left.
  image_->fillCenter = true;
  rt_->SetSizeDelta({20, 100});
  EXPECT_EQ(Xs(Build()), (std::set<float>{0, 5, 20}));

  // Without borders, sliced is simple.
  image_->sprite = MakeSprite(100, 100);
  EXPECT_EQ(Build().vertices.size(), 4u);
}

TEST_F(ImageTest, TiledRepeatsTheSpriteAndCutsTheLastTile) {
  image_->sprite = MakeSprite(40, 20);
  image_->type = Image::Type::Tiled;
  rt_->SetSizeDelta({90, 30});
  const auto& m = Build();
  ASSERT_EQ(m.vertices.size(), 6u * 4);  // 40 + 40 + 10 across, 20 + 10 up
  EXPECT_EQ(Xs(m), (std::set<float>{0, 40, 80, 90}));
  float maxU = 0, lastU = 0;
  for (const auto& v : m.vertices) {
    maxU = std::max(maxU, v.uv0.x);
    if (v.position.x == 90) lastU = v.uv0.x;
  }
  EXPECT_FLOAT_EQ(maxU, 1);
  EXPECT_FLOAT_EQ(lastU, .25f);  // the cut tile shows a quarter of the sprite

  // Borders stay whole around a tiled middle.
  image_->sprite = MakeSprite(40, 20, {5, 5, 5, 5});
  rt_->SetSizeDelta({100, 30});
  auto xs = Xs(Build());
  EXPECT_TRUE(xs.count(5) && xs.count(95) && xs.count(35) && xs.count(65)) << xs.size();

  // A huge rectangle of tiny tiles stays within the vertex budget and still covers the rectangle.
  image_->sprite = MakeSprite(1, 1);
  rt_->SetSizeDelta({100000, 100000});
  const auto& big = Build();
  EXPECT_LE(big.vertices.size(), 65000u);
  EXPECT_EQ(*Xs(big).rbegin(), 100000);

  // Long strips (one side a single row of tiles) and sides far beyond a float's whole numbers end
  // within the budget too, instead of looping for ever.
  for (Vector2 size : {Vector2(1e30f, 1), Vector2(1, 1e30f), Vector2(1e9f, 30), Vector2(1e30f, 1e30f)}) {
    rt_->SetSizeDelta(size);
    const auto& m = Build();
    EXPECT_LE(m.vertices.size(), 65000u) << size.x << "x" << size.y;
    EXPECT_FALSE(m.vertices.empty()) << size.x << "x" << size.y;
  }
}

TEST_F(ImageTest, RadialFillsCoverTheirShareSweepTheirWayAndWindLikeQuads) {
  image_->type = Image::Type::Filled;
  rt_->SetSizeDelta({100, 100});
  struct Case {
    Image::FillMethod method;
    int origin;
    bool clockwise;
    float amount;
    float area;       // share of the rectangle
    Vector2 centroid;  // rough place of the filled part, 0..100
  };
  using M = Image::FillMethod;
  const Case cases[] = {
      {M::Radial360, 0, true, .25f, .25f, {25, 25}},  // from the bottom, clockwise: the lower left
      {M::Radial360, 0, false, .25f, .25f, {75, 25}},
      {M::Radial360, 2, true, .25f, .25f, {75, 75}},  // from the top, clockwise: the upper right
      {M::Radial360, 0, true, .125f, .125f, {33, 17}},
      {M::Radial360, 1, true, .75f, .75f, {41.7f, 41.7f}},  // from the right: all but the upper right
      {M::Radial180, 0, true, .5f, .5f, {25, 50}},    // around the bottom middle, from the left
      {M::Radial180, 0, false, .5f, .5f, {75, 50}},
      {M::Radial90, 0, true, .5f, .5f, {33, 67}},     // around the lower left corner, from the top
      {M::Radial90, 0, false, .5f, .5f, {67, 33}},
      {M::Radial90, 2, true, .5f, .5f, {67, 33}},
  };
  for (const Case& k : cases) {
    image_->fillMethod = k.method;
    image_->fillOrigin = k.origin;
    image_->fillClockwise = k.clockwise;
    image_->SetFillAmount(k.amount);
    const auto& m = Build();
    const std::string what = std::to_string(static_cast<int>(k.method)) + "/" + std::to_string(k.origin) +
                             (k.clockwise ? " cw " : " ccw ") + std::to_string(k.amount);
    float area = 0, cx = 0, cy = 0;
    for (size_t i = 0; i + 2 < m.indices.size(); i += 3) {
      const Vector3& a = m.vertices[m.indices[i]].position;
      const Vector3& b = m.vertices[m.indices[i + 1]].position;
      const Vector3& c = m.vertices[m.indices[i + 2]].position;
      float t = std::fabs(((b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x)) / 2);
      area += t;
      cx += t * (a.x + b.x + c.x) / 3;
      cy += t * (a.y + b.y + c.y) / 3;
    }
    EXPECT_NEAR(area / 10000, k.area, 1e-4) << what;
    EXPECT_NEAR(cx / area, k.centroid.x, 2) << what;
    EXPECT_NEAR(cy / area, k.centroid.y, 2) << what;
    for (float t : TriangleAreas(m)) EXPECT_LE(t, 1e-3f) << what;
    for (const auto& v : m.vertices) {  // texture coordinates follow the positions
      EXPECT_NEAR(v.uv0.x, v.position.x / 100, 1e-5) << what;
      EXPECT_NEAR(v.uv0.y, v.position.y / 100, 1e-5) << what;
    }
  }
  image_->SetFillAmount(1);
  EXPECT_EQ(Build().vertices.size(), 4u);
  image_->SetFillAmount(0);
  EXPECT_TRUE(Build().vertices.empty());
}

TEST_F(ImageTest, PreserveAspectFitsTheSpriteByThePivot) {
  image_->sprite = MakeSprite(100, 50);
  image_->preserveAspect = true;
  rt_->SetSizeDelta({200, 200});
  struct Case {
    Vector2 pivot;
    Vector4 quad;  // x0 y0 x1 y1 relative to the pivot
  };
  const Case cases[] = {
      {{0, 0}, {0, 0, 200, 100}},
      {{.5f, .5f}, {-100, -50, 100, 50}},
      {{1, 1}, {-200, -100, 0, 0}},
  };
  for (const Case& k : cases) {
    rt_->SetPivot(k.pivot);
    const auto& v = Build().vertices;
    ASSERT_EQ(v.size(), 4u);
    EXPECT_EQ(Vector4(v[0].position.x, v[0].position.y, v[2].position.x, v[2].position.y), k.quad) << k.pivot.y;
  }
  image_->SetNativeSize();
  EXPECT_EQ(rt_->GetRect().Size(), Vector2(100, 50));
}

TEST_F(ImageTest, RawImageDrawsThroughItsUVRect) {
  auto* obj = SceneObject::Create("Raw");
  auto* rt = obj->AddComponent<RectTransform>();
  rt->SetPivot({0, 0});
  rt->SetSizeDelta({64, 32});
  auto* raw = obj->AddComponent<RawImage>();
  raw->texture = std::make_shared<Texture2D>(16, 8);
  raw->SetUVRect(Rect(0.5f, 0, 2, 1));  // scrolled and repeated twice
  raw->SetUVRect(Rect(std::numeric_limits<float>::quiet_NaN(), 0, 1, 1));  // refused
  raw->Rebuild();
  const auto& v = raw->Mesh().vertices;
  ASSERT_EQ(v.size(), 4u);
  EXPECT_EQ(v[0].uv0, Vector2(0.5f, 0));
  EXPECT_EQ(v[2].uv0, Vector2(2.5f, 1));
  EXPECT_EQ(raw->PreferredSize(0), 32);
  // A rectangle of no area draws nothing.
  rt->SetSizeDelta({0, 32});
  raw->Rebuild();
  EXPECT_TRUE(raw->Mesh().vertices.empty());
}

TEST_F(ImageTest, SpriteBordersThatDoNotFitAreRefused) {
  auto tex = std::make_shared<Texture2D>(10, 10);
  const Vector4 bad[] = {{-1, 0, 0, 0}, {6, 0, 5, 0}, {0, 0, 0, std::numeric_limits<float>::infinity()}};
  for (const Vector4& b : bad) {
    EXPECT_EQ(Sprite::Create(tex, Rect(0, 0, 10, 10), {0.5f, 0.5f}, 100, b), nullptr) << b.x << " " << b.z;
  }
  auto ok = Sprite::Create(tex, Rect(0, 0, 10, 10), {0.5f, 0.5f}, 100, {5, 0, 5, 10});
  ASSERT_NE(ok, nullptr);
  EXPECT_TRUE(ok->HasBorder());
}

}  // namespace
