// Canvases: scaling to a reference resolution, the root rectangle from the screen, the update
// before drawing that rebuilds dirty graphics (quads rewritten in place as a full build would
// make them), and whole-pixel rectangles.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>

#include "engine/scene/scene_object.h"
#include "engine/scene/screen.h"
#include "engine/ui/canvas.h"
#include "engine/ui/graphic.h"
#include "engine/ui/masks.h"
#include "engine/ui/raycast.h"
#include "engine/ui/rect_transform.h"
#include "support/engine_test.h"

namespace {

using namespace engine;
using engine::ui::Canvas;
using engine::ui::CanvasScaler;
using engine::ui::CanvasGroup;
using engine::ui::Image;
using engine::ui::Mask;
using engine::ui::RectMask2D;

// A child with a layout rectangle of `size` at `pos` and an image.
Image* AddImage(SceneObject* parent, const char* name, Vector2 size, Vector2 pos = {}) {
  SceneObject* o = SceneObject::Create(name, parent);
  auto* rt = o->AddComponent<RectTransform>();
  rt->SetSizeDelta(size);
  // With the default anchors the position counts from the parent's middle, which the clip
  // rectangles expected further down depend on.
  rt->SetAnchoredPosition(pos);
  return o->AddComponent<Image>();
}

class CanvasTest : public test_support::EngineTest {
 protected:
  void TearDown() override {
    Screen::SetSize(width_, height_);  // the screen size is process-wide
    EngineTest::TearDown();
  }
  // Read when the fixture is constructed, before a test body can change the screen, so teardown
  // has the original size to put back.
  int width_ = Screen::Width(), height_ = Screen::Height();
};

// The scale is 2 to the power of the blended logarithms of the two ratios. For 1080 x 960 the
// ratios are 1 and 0.5, their logarithms 0 and -1, and a match of 0.5 gives 2 to the -0.5, about
// 0.707, where a plain average would give 0.75.
TEST_F(CanvasTest, ScalerBlendsWidthAndHeightInLogSpace) {
  CanvasScaler s;
  s.referenceResolution = {1080, 1920};
  struct Case {
    Vector2 screen;
    float match, scale;
  };
  const Case cases[] = {
      {{540, 960}, 0, 0.5f},
      {{540, 960}, 1, 0.5f},
      {{1080, 960}, 0, 1},
      {{1080, 960}, 1, 0.5f},
      {{1080, 960}, 0.5f, std::sqrt(0.5f)},
      {{2160, 1920}, 0.5f, std::sqrt(2.0f)},
      {{1080, 960}, 9, 0.5f},  // match clamped
      {{0, 960}, 0, 1},        // no screen: unscaled
  };
  for (const auto& k : cases) {
    s.matchWidthOrHeight = k.match;
    EXPECT_NEAR(s.ScaleFor(k.screen), k.scale, 1e-5) << k.screen.x << "x" << k.screen.y << " match " << k.match;
  }
}

TEST_F(CanvasTest, UpdateSizesTheRootAndRebuildsDirtyGraphicsBelow) {
  Screen::SetSize(540, 960);
  SceneObject* canvasObject = SceneObject::Create("Canvas");
  auto* rt = canvasObject->AddComponent<RectTransform>();
  auto* canvas = canvasObject->AddComponent<Canvas>();
  auto* scaler = canvasObject->AddComponent<CanvasScaler>();
  scaler->referenceResolution = {1080, 1920};
  SceneObject* panel = SceneObject::Create("Panel", canvasObject);
  auto* prt = panel->AddComponent<RectTransform>();
  // Anchors at opposite corners with no size delta make the panel exactly as large as its parent,
  // whatever size the update gives the root.
  prt->SetAnchorMin({0, 0});
  prt->SetAnchorMax({1, 1});
  prt->SetSizeDelta({0, 0});
  auto* image = panel->AddComponent<Image>();
  // A new graphic starts dirty, so the first update builds its mesh without being asked.
  ASSERT_TRUE(image->IsDirty());

  Canvas::ForceUpdateCanvases();
  // 540 / 1080 and 960 / 1920 are both 0.5, so the match setting does not matter here. The root is
  // the screen divided by that scale, which gives the full reference resolution.
  EXPECT_FLOAT_EQ(canvas->scaleFactor, 0.5f);
  EXPECT_EQ(rt->GetRect().Size(), Vector2(1080, 1920));
  EXPECT_FALSE(image->IsDirty());
  ASSERT_EQ(image->Mesh().vertices.size(), 4u);
  // The full-stretch panel covers the screen exactly in world space.
  auto corners = prt->GetWorldCorners();
  // Corners 0 and 2 are diagonally opposite. 1080 canvas units at scale 0.5 span 540 in world
  // space.
  EXPECT_NEAR(corners[2].x - corners[0].x, 540, 1e-3);
  EXPECT_NEAR(corners[2].y - corners[0].y, 960, 1e-3);

  image->SetFillAmount(0.5f);
  image->type = Image::Type::Filled;
  Canvas::ForceUpdateCanvases();
  EXPECT_NEAR(image->Mesh().vertices[2].position.x, 0, 1e-3);  // half of -540..540
}

TEST_F(CanvasTest, UpdateRebuildsWhatAResizeOrAGroupChangedAndFoldsGroupAlpha) {
  Screen::SetSize(400, 400);
  SceneObject* root = SceneObject::Create("Canvas");
  root->AddComponent<RectTransform>();
  root->AddComponent<Canvas>();
  auto* outer = root->AddComponent<CanvasGroup>();
  outer->alpha = 0.5f;
  Image* stretched = AddImage(root, "Stretched", {0, 0});
  stretched->GetRectTransform()->SetAnchorMin({0, 0});
  stretched->GetRectTransform()->SetAnchorMax({1, 1});
  Image* fixed = AddImage(root, "Fixed", {50, 50});
  auto* inner = fixed->GetSceneObject()->AddComponent<CanvasGroup>();
  inner->alpha = 0.5f;
  fixed->color = Color(1, 1, 1, 0.8f);
  Canvas::ForceUpdateCanvases();
  EXPECT_FLOAT_EQ(stretched->Mesh().vertices[0].color.a, 0.5f);
  // Group alphas multiply down the hierarchy and then with the graphic's own colour: 0.5 * 0.5 *
  // 0.8 = 0.2.
  EXPECT_FLOAT_EQ(fixed->Mesh().vertices[0].color.a, 0.8f * 0.25f);
  EXPECT_FLOAT_EQ(CanvasGroup::AlphaAt(*fixed->GetSceneObject()), 0.25f);

  // Nothing changed: nothing is rebuilt (a mark left on the mesh stays).
  const_cast<ui::VertexHelper&>(fixed->Mesh()).vertices[0].position.z = 7;
  Canvas::ForceUpdateCanvases();
  // A rebuild would write the vertex positions anew, so the 7 survives only if this mesh was left
  // alone.
  EXPECT_EQ(fixed->Mesh().vertices[0].position.z, 7);

  // A resize rebuilds the stretched image only; a group change rebuilds what is below it.
  Screen::SetSize(800, 400);
  Canvas::ForceUpdateCanvases();
  // The root is now 800 wide and centred on its middle, which puts the right edge at 400.
  EXPECT_NEAR(stretched->Mesh().vertices[2].position.x, 400, 1e-3);
  // The fixed image is still 50 x 50 around the same centre, so the resize gives no reason to
  // rebuild it.
  EXPECT_EQ(fixed->Mesh().vertices[0].position.z, 7);
  // From here on the outer group's 0.5 no longer counts for this image. With the inner alpha
  // clamped to 1, only the colour's own 0.8 is left.
  inner->ignoreParentGroups = true;
  inner->alpha = 2;  // clamped
  Canvas::ForceUpdateCanvases();
  EXPECT_FLOAT_EQ(fixed->Mesh().vertices[0].color.a, 0.8f);
  outer->alpha = std::nanf("");  // counts as 1
  Canvas::ForceUpdateCanvases();
  EXPECT_FLOAT_EQ(stretched->Mesh().vertices[0].color.a, 1);
}

// Writes texture sets, normals and tangents a plain quad leaves at their defaults.
class Scribble : public ui::BaseMeshEffect {
 public:
  // The values differ from what a plain quad holds, so any that survive the effect's removal show
  // up in the comparison. The 3 in uv1 is also the marker the test uses to tell whether the effect
  // was applied.
  void ModifyMesh(ui::VertexHelper& vh) override {
    for (auto& v : vh.vertices) {
      v.uv1 = {3, 4};
      v.uv3 = {5, 6};
      v.normal = {1, 0, 0};
      v.tangent = {0, 1, 0, 1};
    }
  }
};

// Does nothing, but makes every rebuild of its graphic a full one.
class Nothing : public ui::BaseMeshEffect {
 public:
  void ModifyMesh(ui::VertexHelper& /*vh*/) override {}
};

TEST_F(CanvasTest, QuadsRebuiltInPlaceMatchAFullBuild) {
  // Two twins under one canvas take every change together; the second's no-op mesh effect makes
  // each of its rebuilds a full one, so its stream is what the first's must be.
  Screen::SetSize(400, 400);
  SceneObject* root = SceneObject::Create("Canvas");
  root->AddComponent<RectTransform>();
  root->AddComponent<Canvas>();
  // The first index picks the twin, the second the kind of graphic, so entries with the same
  // second index are compared with each other.
  ui::Graphic* twins[2][2];  // an image and a raw image each
  for (int t = 0; t < 2; ++t) {
    Image* image = AddImage(root, "Image", {-20, -20});
    // The size is a delta to the anchored area. Once the anchors cover the left half of a 400 x
    // 400 canvas, the image is 180 wide and 380 high.
    image->GetRectTransform()->SetAnchorMin({0, 0});
    image->GetRectTransform()->SetAnchorMax({0.5f, 1});
    SceneObject* o = SceneObject::Create("Raw", root);
    auto* rt = o->AddComponent<RectTransform>();
    rt->SetAnchorMin({0.5f, 0});
    rt->SetAnchorMax({1, 0.5f});
    auto* raw = o->AddComponent<ui::RawImage>();
    raw->SetUVRect(Rect(0.25f, 0, 2, 1));
    twins[t][0] = image;
    twins[t][1] = raw;
    // Only the second twin gets the no-op effect; the first must stay without one, or both would
    // be built in full and the comparison would prove nothing.
    if (t == 1) {
      image->GetSceneObject()->AddComponent<Nothing>();
      o->AddComponent<Nothing>();
    }
  }
  auto* group = root->AddComponent<CanvasGroup>();
  struct Step {
    const char* change;
    std::function<void(ui::Graphic&)> apply;
    bool scribbled = false;  // the effect's texture set shows
  };
  // The steps run in this order on the same objects, and each starts from the state the one before
  // left. Removing the effect, for example, relies on the earlier step that added it. Every change
  // is applied to all four graphics before the update, so steps that set the screen or the group
  // simply repeat the same assignment.
  const Step steps[] = {
      {"first build", [](ui::Graphic&) {}},
      {"resize", [](ui::Graphic&) { Screen::SetSize(600, 300); }},
      {"colour and tint",
       [](ui::Graphic& g) {
         g.color = Color(0.2f, 0.4f, 0.6f, 0.8f);
         g.SetTint(Color(0.5f, 1, 1, 0.5f));
         g.SetVerticesDirty();
       }},
      {"group alpha", [group](ui::Graphic&) { group->alpha = 0.25f; }},
      {"a mesh effect added", [](ui::Graphic& g) { g.GetSceneObject()->AddComponent<Scribble>(); }, true},
      {"the mesh effect disabled",
       [](ui::Graphic& g) { g.GetSceneObject()->GetComponent<Scribble>()->SetEnabled(false); }},
      {"the mesh effect enabled", [](ui::Graphic& g) { g.GetSceneObject()->GetComponent<Scribble>()->SetEnabled(true); },
       true},
      {"the mesh effect removed", [](ui::Graphic& g) { DestroyImmediate(g.GetSceneObject()->GetComponent<Scribble>()); }},
      {"resize after the effect", [](ui::Graphic&) { Screen::SetSize(500, 500); }},
      {"another shape and back",
       [](ui::Graphic& g) {
         // The raw image has no fill type, so this step leaves it unchanged.
         if (auto* image = dynamic_cast<Image*>(&g)) {
           image->type = Image::Type::Filled;
           image->SetFillAmount(0.5f);
           // The update in the middle makes the filled shape really get built. Without it the type
           // would be back to Simple before any rebuild, and the return from another shape would
           // go untested.
           Canvas::ForceUpdateCanvases();
           image->type = Image::Type::Simple;
           image->SetVerticesDirty();
         }
       }},
      {"a rectangle without area", [](ui::Graphic& g) { g.GetRectTransform()->SetSizeDelta({-5000, 0}); }},
      {"area again", [](ui::Graphic& g) { g.GetRectTransform()->SetSizeDelta({-10, -10}); }},
  };
  for (const Step& step : steps) {
    for (auto& twin : twins) {
      for (ui::Graphic* g : twin) step.apply(*g);
    }
    Canvas::ForceUpdateCanvases();
    for (int k = 0; k < 2; ++k) {
      const ui::VertexHelper& got = twins[0][k]->Mesh();
      const ui::VertexHelper& want = twins[1][k]->Mesh();
      // The sizes must agree before the byte comparison below, which reads both streams over the
      // length of the first.
      ASSERT_EQ(got.vertices.size(), want.vertices.size()) << step.change;
      EXPECT_EQ(got.indices, want.indices) << step.change;
      // The step whose rectangle has no area can leave the mesh without vertices, hence the check
      // before reading the first one.
      if (!got.vertices.empty()) EXPECT_EQ(got.vertices[0].uv1.x == 3, step.scribbled) << step.change;
      // Comparing bytes covers every vertex field, including the texture sets, normals and
      // tangents that a rewrite in place could leave stale.
      EXPECT_EQ(std::memcmp(got.vertices.data(), want.vertices.data(), got.vertices.size() * sizeof(ui::UIVertex)), 0)
          << step.change << " (graphic " << k << ")";
    }
  }
}

TEST_F(CanvasTest, MasksRecordTheClipOfTheGraphicsBelowThem) {
  Screen::SetSize(1000, 1000);
  SceneObject* root = SceneObject::Create("Canvas");
  root->AddComponent<RectTransform>();
  root->AddComponent<Canvas>();
  Image* viewport = AddImage(root, "Viewport", {200, 100});
  auto* rectMask = viewport->GetSceneObject()->AddComponent<RectMask2D>();
  // The viewport spans -100 to 100 across and -50 to 50 down. Ten units off the left and right
  // leave -90 to 90, while the height stays as it is.
  rectMask->padding = {10, 0, 10, 0};
  Image* inside = AddImage(viewport->GetSceneObject(), "Inside", {50, 50});
  // Centred at 300 and 50 wide, it spans 275 to 325, well beyond the padded edge at 90.
  Image* outside = AddImage(viewport->GetSceneObject(), "Outside", {50, 50}, {300, 0});
  // Far wider than its parent, so that the parent's mask has something to cut off.
  Image* deeper = AddImage(inside->GetSceneObject(), "Deeper", {500, 10});
  auto* stencil = inside->GetSceneObject()->AddComponent<Mask>();
  // Hides the mask's own graphic but keeps the masking: this image becomes culled while the one
  // below it is still drawn.
  stencil->showMaskGraphic = false;
  Image* free = AddImage(root, "Free", {10, 10});

  Canvas::ForceUpdateCanvases();
  EXPECT_FALSE(viewport->Clip().rect.has_value());  // a mask does not clip its own graphic
  EXPECT_FALSE(free->Clip().rect.has_value());
  // The rectangle is optional, so the test stops here instead of dereferencing an empty one.
  ASSERT_TRUE(inside->Clip().rect.has_value());
  EXPECT_EQ(*inside->Clip().rect, Rect::MinMax(-90, -50, 90, 50));  // the padded viewport, world space
  EXPECT_TRUE(inside->Clip().culled);                               // the hidden mask graphic
  EXPECT_TRUE(outside->Clip().culled);                              // wholly outside the viewport
  ASSERT_TRUE(deeper->Clip().rect.has_value());
  EXPECT_EQ(*deeper->Clip().rect, Rect::MinMax(-25, -25, 25, 25));  // both masks: the smaller
  EXPECT_FALSE(deeper->Clip().culled);
  // Asking the hierarchy directly must give the same rectangle as the one the update stored on the
  // graphic.
  EXPECT_EQ(ui::ClipRectAbove(*deeper->GetSceneObject()), deeper->Clip().rect);

  // Both changes are made on the components alone; the next update has to clear the recorded clip
  // and the culled flags by itself.
  rectMask->SetEnabled(false);
  stencil->showMaskGraphic = true;
  Canvas::ForceUpdateCanvases();
  EXPECT_FALSE(outside->Clip().rect.has_value());
  EXPECT_FALSE(outside->Clip().culled);
  EXPECT_FALSE(inside->Clip().culled);
}

TEST_F(CanvasTest, MasksRefusePointerHitsOutsideTheirArea) {
  Screen::SetSize(400, 400);  // screen (200, 200) is the canvas centre
  SceneObject* root = SceneObject::Create("Canvas");
  root->AddComponent<RectTransform>();
  root->AddComponent<Canvas>();
  Image* viewport = AddImage(root, "Viewport", {100, 100});
  auto* rectMask = viewport->GetSceneObject()->AddComponent<RectMask2D>();
  rectMask->padding = {10, 0, 10, 0};
  // Larger than the viewport on all sides, so the cell covers every tested point and only the mask
  // decides.
  Image* cell = AddImage(viewport->GetSceneObject(), "Cell", {400, 400});
  Canvas::ForceUpdateCanvases();
  struct Case {
    Vector2 point;
    bool hits;
  };
  // The viewport covers 150 to 250 on screen, and its padding narrows that to 160 to 240 across.
  // So 155 misses, while a height of 245 still hits because there is no padding above or below.
  const Case cases[] = {{{200, 200}, true}, {{155, 200}, false}, {{300, 200}, false}, {{200, 245}, true}};
  for (const Case& k : cases) {
    EXPECT_EQ(ui::GraphicRaycaster::PassesFilters(*cell->GetSceneObject(), k.point), k.hits) << k.point.x;
  }
  rectMask->SetEnabled(false);
  viewport->GetSceneObject()->AddComponent<Mask>();
  // This mask uses the image's whole rectangle from 150 to 250, so the point refused before now
  // passes.
  EXPECT_TRUE(ui::GraphicRaycaster::PassesFilters(*cell->GetSceneObject(), {155, 200}));  // no padding
  EXPECT_FALSE(ui::GraphicRaycaster::PassesFilters(*cell->GetSceneObject(), {300, 200}));
}

TEST_F(CanvasTest, EveryFrameUpdatesTheCanvasesBeforeDrawing) {
  Screen::SetSize(400, 400);
  SceneObject* root = SceneObject::Create("Canvas");
  root->AddComponent<RectTransform>();
  root->AddComponent<Canvas>();
  Image* image = AddImage(root, "Image", {0, 0});
  image->GetRectTransform()->SetAnchorMax({1, 1});
  image->GetRectTransform()->SetAnchorMin({0, 0});
  // No canvas update is forced in this test: the frame alone has to size the root and rebuild the
  // image.
  Frame(0.02);
  ASSERT_FALSE(image->IsDirty());
  EXPECT_NEAR(image->Mesh().vertices[2].position.x, 200, 1e-3);
  Screen::SetSize(600, 400);  // a window resize between frames
  Frame(0.02);
  // Half of the new 600 width, which shows that the next frame picked up the new size without the
  // image being marked dirty by hand.
  EXPECT_NEAR(image->Mesh().vertices[2].position.x, 300, 1e-3);
}

TEST_F(CanvasTest, PixelPerfectRoundsToWholePixels) {
  SceneObject* o = SceneObject::Create("Canvas");
  auto* canvas = o->AddComponent<Canvas>();
  canvas->scaleFactor = 1.5f;
  Rect r(10.1f, 20.2f, 33.3f, 7.7f);
  Rect loose = canvas->PixelAdjustRect(r);
  // Without pixelPerfect the rectangle is only scaled into pixels: 33.3 * 1.5 = 49.95.
  EXPECT_NEAR(loose.width, 49.95f, 1e-3);
  canvas->pixelPerfect = true;
  // Edges are rounded after scaling: left 15.15 to 15, bottom 30.3 to 30, right 43.4 * 1.5 = 65.1
  // to 65, top 27.9 * 1.5 = 41.85 to 42.
  EXPECT_EQ(canvas->PixelAdjustRect(r), Rect::MinMax(15, 30, 65, 42));
}

}  // namespace
