// Canvases: scaling to a reference resolution, the root rectangle from the screen, the update
// before drawing that rebuilds dirty graphics, and whole-pixel rectangles.

#include <gtest/gtest.h>

#include <cmath>

#include "engine/scene/scene_object.h"
#include "engine/scene/screen.h"
#include "engine/ui/canvas.h"
#include "engine/ui/graphic.h"
#include "engine/ui/rect_transform.h"
#include "support/engine_test.h"

namespace {

using namespace engine;
using engine::ui::Canvas;
using engine::ui::CanvasScaler;
using engine::ui::Image;

class CanvasTest : public test_support::EngineTest {
 protected:
  void TearDown() override {
    Screen::SetSize(width_, height_);  // the screen size is process-wide
    EngineTest::TearDown();
  }
  int width_ = Screen::Width(), height_ = Screen::Height();
};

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
  prt->SetAnchorMin({0, 0});
  prt->SetAnchorMax({1, 1});
  prt->SetSizeDelta({0, 0});
  auto* image = panel->AddComponent<Image>();
  ASSERT_TRUE(image->IsDirty());

  Canvas::ForceUpdateCanvases();
  EXPECT_FLOAT_EQ(canvas->scaleFactor, 0.5f);
  EXPECT_EQ(rt->GetRect().Size(), Vector2(1080, 1920));
  EXPECT_FALSE(image->IsDirty());
  ASSERT_EQ(image->Mesh().vertices.size(), 4u);
  // The full-stretch panel covers the screen exactly in world space.
  auto corners = prt->GetWorldCorners();
  EXPECT_NEAR(corners[2].x - corners[0].x, 540, 1e-3);
  EXPECT_NEAR(corners[2].y - corners[0].y, 960, 1e-3);

  image->SetFillAmount(0.5f);
  image->type = Image::Type::Filled;
  Canvas::ForceUpdateCanvases();
  EXPECT_NEAR(image->Mesh().vertices[2].position.x, 0, 1e-3);  // half of -540..540
}

TEST_F(CanvasTest, PixelPerfectRoundsToWholePixels) {
  SceneObject* o = SceneObject::Create("Canvas");
  auto* canvas = o->AddComponent<Canvas>();
  canvas->scaleFactor = 1.5f;
  Rect r(10.1f, 20.2f, 33.3f, 7.7f);
  Rect loose = canvas->PixelAdjustRect(r);
  EXPECT_NEAR(loose.width, 49.95f, 1e-3);
  canvas->pixelPerfect = true;
  EXPECT_EQ(canvas->PixelAdjustRect(r), Rect::MinMax(15, 30, 65, 42));
}

}  // namespace
