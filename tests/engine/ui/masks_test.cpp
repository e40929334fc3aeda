// Pointer hits below masks follow the shape that is drawn: a mask graphic's texture alpha and
// fill, a turned rectangle; and the soft-edge setting of a rectangle mask.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "engine/assets/sprite.h"
#include "engine/assets/texture.h"
#include "engine/scene/scene_object.h"
#include "engine/scene/screen.h"
#include "engine/ui/canvas.h"
#include "engine/ui/graphic.h"
#include "engine/ui/masks.h"
#include "engine/ui/raycast.h"
#include "engine/ui/rect_transform.h"
#include "support/engine_test.h"
#include "support/test_sprites.h"

namespace {

using namespace engine;
using namespace engine::ui;
using engine::ui::Image;

using test_support::DiscSprite;

class MaskHitTest : public test_support::EngineTest {
 protected:
  void TearDown() override {
    Screen::SetSize(width_, height_);
    EngineTest::TearDown();
  }
  // Read while the fixture is constructed, before a test body resizes the screen, so TearDown can
  // put the earlier size back.
  int width_ = Screen::Width(), height_ = Screen::Height();
};

TEST_F(MaskHitTest, HitsBelowAMaskFollowItsShape) {
  Screen::SetSize(400, 400);  // screen (200, 200) is the canvas centre
  // make sets up the mask object before the canvas update; each point is in screen pixels, paired
  // with whether it should pass. The 100 by 100 mask covers 150..250 on both axes.
  struct Kind {
    const char* name;
    std::function<void(Image&)> make;
    std::vector<std::pair<Vector2, bool>> points;
  };
  // The disc's (158, 158) lies inside the mask's square but about 59 from the centre, farther than
  // the 50 to a side, so only a test of the shape refuses it. (200, 240) is 40 away and passes.
  const Kind kinds[] = {
      {"disc",
       [](Image& i) {
         i.sprite = DiscSprite();
         i.GetSceneObject()->AddComponent<Mask>();
       },
       {{{200, 200}, true}, {{200, 240}, true}, {{158, 158}, false}, {{242, 242}, false}, {{260, 200}, false}}},
      {"disc of colour alpha 0, hidden",
       [](Image& i) {
         i.sprite = DiscSprite();
         // Neither a colour alpha of 0 nor a hidden mask graphic changes the shape: the points
         // give the same answers as for the visible disc.
         i.color = Color(1, 1, 1, 0);
         i.GetSceneObject()->AddComponent<Mask>()->showMaskGraphic = false;
       },
       {{{200, 200}, true}, {{158, 158}, false}}},
      {"a quarter filled",
       [](Image& i) {
         i.type = Image::Type::Filled;
         i.SetFillAmount(0.25f);  // x 150..175
         i.GetSceneObject()->AddComponent<Mask>();
       },
       {{{160, 200}, true}, {{200, 200}, false}, {{240, 200}, false}}},
      {"rectangle turned 45 degrees",
       [](Image& i) {
         // Half the diagonal is 50 * 1.414, about 70.7. (200, 265) is 65 up and passes although
         // the unturned square would end at 250; (160, 160) is 40 + 40 = 80 off along both axes,
         // beyond the diamond's edge, and fails.
         i.GetSceneObject()->SetLocalEulerAngles({0, 0, 45});  // a diamond, tips 70 off centre
         i.GetSceneObject()->AddComponent<RectMask2D>();
       },
       {{{200, 265}, true}, {{265, 200}, true}, {{160, 160}, false}, {{245, 245}, false}}},
  };
  for (const Kind& k : kinds) {
    SCOPED_TRACE(k.name);
    SceneObject* root = SceneObject::Create("Canvas");
    root->AddComponent<RectTransform>();
    root->AddComponent<Canvas>();
    SceneObject* maskObject = SceneObject::Create("Mask", root);
    maskObject->AddComponent<RectTransform>()->SetSizeDelta({100, 100});
    Image* mask = maskObject->AddComponent<Image>();
    k.make(*mask);
    SceneObject* cell = SceneObject::Create("Cell", maskObject);
    // The cell is as large as the screen and contains every tested point, so a refusal can only
    // come from the mask above it.
    cell->AddComponent<RectTransform>()->SetSizeDelta({400, 400});
    cell->AddComponent<Image>();
    // This must come after make and before the checks: until an update has built the mask's mesh,
    // its plain rectangle decides and the disc's corners would pass.
    Canvas::ForceUpdateCanvases();
    for (const auto& [point, hits] : k.points) {
      EXPECT_EQ(GraphicRaycaster::PassesFilters(*cell, point), hits) << point.x << "," << point.y;
      // The mask's own graphic is refused where its shape leaves nothing too.
      EXPECT_EQ(GraphicRaycaster::PassesFilters(*maskObject, point), hits) << point.x << "," << point.y;
    }
    // Removes this round's canvas before the next round builds another in the same place.
    DestroyImmediate(root);
  }
}

TEST_F(MaskHitTest, AMaskGraphicNotBuiltYetCountsAsItsRectangle) {
  Screen::SetSize(400, 400);
  SceneObject* root = SceneObject::Create("Canvas");
  root->AddComponent<RectTransform>();
  root->AddComponent<Canvas>();
  SceneObject* maskObject = SceneObject::Create("Mask", root);
  maskObject->AddComponent<RectTransform>()->SetSizeDelta({100, 100});
  maskObject->AddComponent<Image>()->sprite = DiscSprite();
  maskObject->AddComponent<Mask>();
  // No canvas update has built the disc's mesh: the rectangle decides until one has.
  EXPECT_TRUE(GraphicRaycaster::PassesFilters(*maskObject, {158, 158}));
  // (260, 200) is outside 150..250, so even the rectangle refuses it; (158, 158) changes its
  // answer once the disc is built.
  EXPECT_FALSE(GraphicRaycaster::PassesFilters(*maskObject, {260, 200}));
  Canvas::ForceUpdateCanvases();
  EXPECT_FALSE(GraphicRaycaster::PassesFilters(*maskObject, {158, 158}));
}

TEST(RectMask2DTest, SoftnessIsNeverNegativeAndKeepsItsValueOnNaN) {
  RectMask2D m;
  m.SetSoftness({12, 4});
  EXPECT_EQ(m.GetSoftness(), Vector2(12, 4));
  // The two components are handled separately: -3 becomes 0, while NaN leaves y at the 4 set
  // before.
  m.SetSoftness({-3, std::nanf("")});
  EXPECT_EQ(m.GetSoftness(), Vector2(0, 4));
  // After infinity x is still the 0 it held, and y moves from 4 to 2 in the same call.
  m.SetSoftness({INFINITY, 2});
  EXPECT_EQ(m.GetSoftness(), Vector2(0, 2));
}

}  // namespace
