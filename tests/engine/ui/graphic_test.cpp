// Vertex streams: an image's quad and texture coordinates, axis fills from either origin, and
// mesh effects rewriting the stream in component order.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

#include "engine/assets/sprite.h"
#include "engine/assets/texture.h"
#include "engine/scene/scene_object.h"
#include "engine/ui/graphic.h"
#include "engine/ui/rect_transform.h"
#include "support/engine_test.h"

namespace {

using namespace engine;
using engine::ui::BaseMeshEffect;
using engine::ui::Image;
using engine::ui::VertexHelper;

// Shift and Double don't commute, so the resulting x tells which of them ran first: 200 becomes
// (200 + 10) * 2 = 420 with Shift first, but 200 * 2 + 10 = 410 with Double first.
class Shift : public BaseMeshEffect {
 public:
  void ModifyMesh(VertexHelper& vh) override {
    for (auto& v : vh.vertices) v.position.x += 10;
  }
};

class Double : public BaseMeshEffect {
 public:
  void ModifyMesh(VertexHelper& vh) override {
    for (auto& v : vh.vertices) v.position.x *= 2;
  }
};

class GraphicTest : public test_support::EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    object_ = SceneObject::Create("Img");
    auto* rt = object_->AddComponent<RectTransform>();
    rt->SetRootSize({1000, 1000});
    // A pivot at the lower left corner puts that corner at the local origin, so the expected
    // positions run from 0 to 200 and from 0 to 100.
    rt->SetPivot({0, 0});
    rt->SetSizeDelta({200, 100});
    image_ = object_->AddComponent<Image>();
  }
  SceneObject* object_ = nullptr;
  Image* image_ = nullptr;
};

TEST_F(GraphicTest, SimpleImageIsOneQuadOverTheRectWithTheSpritesUVs) {
  auto tex = std::make_shared<Texture2D>(256, 128);
  // Texture coordinates are the sprite's rectangle divided by the texture's size: u runs from
  // 64/256 = .25 to (64 + 128)/256 = .75, v from 32/128 = .25 to (32 + 64)/128 = .75.
  image_->sprite = Sprite::Create(tex, Rect(64, 32, 128, 64), {0.5f, 0.5f}, 100);
  image_->color = Color(1, 0, 0, 0.5f);
  image_->Rebuild();
  const auto& m = image_->Mesh();
  ASSERT_EQ(m.vertices.size(), 4u);
  // The corners go lower left, upper left, upper right, lower right, so both triangles wind
  // clockwise with y up and share the diagonal from 0 to 2.
  EXPECT_EQ(m.indices, (std::vector<uint32_t>{0, 1, 2, 2, 3, 0}));
  const Vector2 pos[4] = {{0, 0}, {0, 100}, {200, 100}, {200, 0}};
  const Vector2 uv[4] = {{.25f, .25f}, {.25f, .75f}, {.75f, .75f}, {.75f, .25f}};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(Vector2(m.vertices[i].position.x, m.vertices[i].position.y), pos[i]) << i;
    EXPECT_EQ(m.vertices[i].uv0, uv[i]) << i;
    EXPECT_EQ(m.vertices[i].color.a, 0.5f);
  }
}

TEST_F(GraphicTest, AxisFillsCutTheQuadAndItsUVs) {
  struct Case {
    Image::FillMethod method;
    int origin;
    float amount;
    Vector4 rect;  // x0 y0 x1 y1, empty when nothing is drawn
    Vector4 uv;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // Origin 1 fills from the right or the top: a quarter of 200 leaves x 150..200 and u .75..1, so
  // the picture is cut rather than squeezed.
  const Case cases[] = {
      {Image::FillMethod::Horizontal, 0, 0.25f, {0, 0, 50, 100}, {0, 0, .25f, 1}},
      {Image::FillMethod::Horizontal, 1, 0.25f, {150, 0, 200, 100}, {.75f, 0, 1, 1}},
      {Image::FillMethod::Vertical, 0, 0.5f, {0, 0, 200, 50}, {0, 0, 1, .5f}},
      {Image::FillMethod::Vertical, 1, 0.5f, {0, 50, 200, 100}, {0, .5f, 1, 1}},
      {Image::FillMethod::Horizontal, 0, 7.0f, {0, 0, 200, 100}, {0, 0, 1, 1}},  // clamped to 1
      {Image::FillMethod::Horizontal, 0, 0.0f, {}, {}},
      {Image::FillMethod::Horizontal, 0, nan, {}, {}},  // NaN counts as empty
  };
  image_->type = Image::Type::Filled;
  // One image serves all the cases, so each case sets method, origin and amount again before
  // rebuilding.
  for (const auto& k : cases) {
    image_->fillMethod = k.method;
    image_->fillOrigin = k.origin;
    image_->SetFillAmount(k.amount);
    image_->Rebuild();
    const auto& v = image_->Mesh().vertices;
    // An all-zero rect marks a case that draws nothing; skipping the rest keeps v[0] and v[2] from
    // being read in an empty stream.
    if (k.rect == Vector4()) {
      EXPECT_TRUE(v.empty()) << k.amount;
      continue;
    }
    ASSERT_EQ(v.size(), 4u);
    // Vertices 0 and 2 are opposite corners, so together they give the whole rectangle.
    EXPECT_EQ(Vector4(v[0].position.x, v[0].position.y, v[2].position.x, v[2].position.y), k.rect) << k.amount;
    EXPECT_EQ(Vector4(v[0].uv0.x, v[0].uv0.y, v[2].uv0.x, v[2].uv0.y), k.uv) << k.amount;
  }
}

TEST_F(GraphicTest, MeshEffectsRunInComponentOrderAndOnlyWhenEnabled) {
  auto* shift = object_->AddComponent<Shift>();
  object_->AddComponent<Double>();
  image_->Rebuild();
  EXPECT_EQ(image_->Mesh().vertices[2].position.x, (200 + 10) * 2);
  shift->SetEnabled(false);
  image_->Rebuild();
  // 400 also shows that a rebuild starts from a fresh quad: doubling the 420 left by the first
  // build would give 840.
  EXPECT_EQ(image_->Mesh().vertices[2].position.x, 400);
}

}  // namespace
