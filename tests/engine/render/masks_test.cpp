// Masks on the screen: a mask graphic's shape (texture alpha, a fill) lets its children show only
// through it, turned rectangles clip at their edges rather than their screen box, soft edges
// ramp alpha, masks nest, and the mask's colour or a fading group does not thin what shows.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include "engine/assets/material.h"
#include "engine/assets/sprite.h"
#include "engine/assets/texture.h"
#include "engine/render/renderer.h"
#include "engine/scene/scene_object.h"
#include "engine/scene/screen.h"
#include "engine/ui/canvas.h"
#include "engine/ui/graphic.h"
#include "engine/ui/masks.h"
#include "engine/ui/rect_transform.h"
#include "support/engine_test.h"
#include "support/test_sprites.h"

namespace {

using namespace engine;
using namespace engine::render;

constexpr int kSide = 100;

using test_support::DiscSprite;

class MaskRenderTest : public test_support::EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    Screen::SetSize(kSide, kSide);
    renderer_ = std::make_unique<Renderer>(RenderTarget::Offscreen(kSide, kSide));
    canvas_ = SceneObject::Create("Canvas");
    canvas_->AddComponent<RectTransform>();
    canvas_->AddComponent<ui::Canvas>();
  }
  void TearDown() override {
    renderer_.reset();
    Screen::SetSize(width_, height_);
    EngineTest::TearDown();
  }

  // An image of `size` at `position` (from the parent's centre), turned by `degrees`.
  ui::Image* Img(SceneObject* parent, Vector2 position, Vector2 size, Color color, float degrees = 0) {
    SceneObject* so = SceneObject::Create("Image", parent ? parent : canvas_);
    auto* rt = so->AddComponent<RectTransform>();
    rt->SetAnchoredPosition(position);
    rt->SetSizeDelta(size);
    so->SetLocalEulerAngles({0, 0, degrees});
    auto* image = so->AddComponent<ui::Image>();
    image->color = color;
    return image;
  }
  Color32 Pixel(int x, int y) {
    Image img = renderer_->Target().ReadPixels(Rect(static_cast<float>(x), static_cast<float>(y), 1, 1));
    if (img.pixels.size() != 4) return {};
    return {img.pixels[0], img.pixels[1], img.pixels[2], img.pixels[3]};
  }
  struct Probe {
    int x, y;
    Color32 want;
    int tolerance = 0;
  };
  void ExpectPixels(std::initializer_list<Probe> probes) {
    renderer_->DrawFrame();
    for (const Probe& p : probes) {
      const Color32 got = Pixel(p.x, p.y);
      const int d = std::max({std::abs(got.r - p.want.r), std::abs(got.g - p.want.g), std::abs(got.b - p.want.b)});
      EXPECT_LE(d, p.tolerance) << "at " << p.x << "," << p.y << ": " << int(got.r) << " " << int(got.g) << " "
                                << int(got.b) << ", want " << int(p.want.r) << " " << int(p.want.g) << " "
                                << int(p.want.b);
    }
  }

  SceneObject* canvas_ = nullptr;
  std::unique_ptr<Renderer> renderer_;
  int width_ = Screen::Width(), height_ = Screen::Height();
};

const Color32 kBlack{0, 0, 0, 255};
const Color32 kRed{255, 0, 0, 255};
const Color32 kGreen{0, 255, 0, 255};

TEST_F(MaskRenderTest, ChildrenShowOnlyThroughTheMaskGraphicsAlpha) {
  // A disc of radius 36 in an 80x80 box at the centre; the child covers everything.
  ui::Image* mask = Img(nullptr, {0, 0}, {80, 80}, Color::Blue());
  mask->sprite = DiscSprite();
  auto* m = mask->GetSceneObject()->AddComponent<ui::Mask>();
  m->showMaskGraphic = false;
  Img(mask->GetSceneObject(), {0, 0}, {100, 100}, Color::Red());
  const auto disc = {Probe{50, 50, kRed}, Probe{50, 84, kRed}, Probe{16, 50, kRed},
                     Probe{14, 14, kBlack},  // inside the box, outside the disc
                     Probe{86, 86, kBlack}, Probe{50, 95, kBlack}};
  ExpectPixels(disc);
  m->showMaskGraphic = true;  // the disc shows under the child, nothing in the corners
  ExpectPixels(disc);

  // The mask's colour and the group fading mask and child do not thin the shape: the child
  // shows once faded (half red), not twice.
  mask->color = Color(0, 0, 1, 0);
  mask->GetSceneObject()->AddComponent<ui::CanvasGroup>()->alpha = 0.5f;
  ExpectPixels({{50, 50, Color32(128, 0, 0, 255), 2}, {14, 14, kBlack}});
}

TEST_F(MaskRenderTest, TheShapesAlphaScalesWhatShowsAndEveryBlendModeStaysInside) {
  Img(nullptr, {0, 0}, {100, 100}, Color::Green());  // drawn before the mask
  ui::Image* mask = Img(nullptr, {0, 0}, {80, 80}, Color::White());
  mask->sprite = DiscSprite(0.25f, 255, 128);  // opaque disc of radius 20, half alpha around it
  mask->GetSceneObject()->AddComponent<ui::Mask>()->showMaskGraphic = false;
  ui::Image* glow = Img(mask->GetSceneObject(), {0, 0}, {100, 100}, Color::Red());
  glow->material = std::make_shared<Material>("glow", "UI/Additive");
  ExpectPixels({{50, 50, Color32(255, 255, 0, 255)},     // added onto the green inside the disc
                {50, 80, Color32(128, 255, 0, 255), 2},  // half of it where the shape is half
                {50, 95, kGreen}});                      // outside the mask's box: untouched
}

TEST_F(MaskRenderTest, AFilledImageMasksByItsFill) {
  ui::Image* mask = Img(nullptr, {0, 0}, {80, 80}, Color::White());
  mask->type = ui::Image::Type::Filled;
  mask->fillMethod = ui::Image::FillMethod::Horizontal;
  mask->SetFillAmount(0.25f);  // x 10..30
  mask->GetSceneObject()->AddComponent<ui::Mask>()->showMaskGraphic = false;
  Img(mask->GetSceneObject(), {0, 0}, {100, 100}, Color::Red());
  ExpectPixels({{20, 50, kRed}, {40, 50, kBlack}, {80, 50, kBlack}});
  mask->SetFillAmount(0);  // nothing of the shape is left
  ExpectPixels({{20, 50, kBlack}});
}

TEST_F(MaskRenderTest, AShapeKeptFromFrameToFrameFollowsEveryChangeOfTheMask) {
  ui::Image* mask = Img(nullptr, {0, 0}, {80, 80}, Color::White());
  mask->type = ui::Image::Type::Filled;
  mask->SetFillAmount(0.25f);  // x 10..30
  mask->GetSceneObject()->AddComponent<ui::Mask>()->showMaskGraphic = false;
  Img(mask->GetSceneObject(), {0, 0}, {100, 100}, Color::Red());
  ExpectPixels({{20, 50, kRed}, {40, 50, kBlack}});
  ExpectPixels({{20, 50, kRed}, {40, 50, kBlack}});  // the same frame again
  mask->SetFillAmount(0.5f);                          // its mesh: x 10..50
  ExpectPixels({{40, 50, kRed}, {60, 50, kBlack}});
  mask->GetRectTransform()->SetAnchoredPosition({20, 0});  // where it is: x 30..70
  ExpectPixels({{20, 50, kBlack}, {60, 50, kRed}});
  // Its texture's pixels: a sprite transparent in its right quarter, then in its left half.
  auto texture = std::make_shared<Texture2D>(8, 8);
  auto transparentColumns = [&](int from, int to) {
    std::vector<Color32> px(64, Color32(255, 255, 255, 255));
    for (int y = 0; y < 8; ++y) {
      for (int x = from; x < to; ++x) px[static_cast<size_t>(y * 8 + x)].a = 0;
    }
    texture->SetPixels32(px);
    texture->Apply();
  };
  transparentColumns(6, 8);
  mask->sprite = Sprite::Create(texture, Rect(0, 0, 8, 8), {0.5f, 0.5f});
  mask->SetFillAmount(1);  // x 30..110, its last quarter from 90
  ExpectPixels({{35, 50, kRed}, {85, 50, kRed}, {95, 50, kBlack}});
  transparentColumns(0, 4);
  ExpectPixels({{35, 50, kBlack}, {95, 50, kRed}});
}

TEST_F(MaskRenderTest, NestedMasksShowOnlyWhereAllOfThemDo) {
  // An outer disc mask at the centre and, inside it, a rectangle mask turned 45 degrees and
  // moved right: the child shows where both are.
  ui::Image* outer = Img(nullptr, {0, 0}, {80, 80}, Color::White());
  outer->sprite = DiscSprite();
  outer->GetSceneObject()->AddComponent<ui::Mask>()->showMaskGraphic = false;
  ui::Image* diamond = Img(outer->GetSceneObject(), {30, 0}, {40, 40}, Color::White(), 45);
  diamond->GetSceneObject()->AddComponent<ui::RectMask2D>();
  diamond->color = Color::Blue();
  Img(diamond->GetSceneObject(), {0, 0}, {100, 100}, Color::Red());
  ExpectPixels({{75, 50, kRed},     // in both
                {94, 50, kBlack},   // in the diamond (tip at 108), outside the disc (edge at 86)
                {62, 66, kBlack},   // in the disc and the diamond's screen box, not the diamond
                {50, 50, kBlack}}); // in the disc only
}

TEST_F(MaskRenderTest, TurnedMasksClipAtTheirEdgesNotTheirScreenBox) {
  for (bool graphicMask : {false, true}) {
    SCOPED_TRACE(graphicMask ? "Mask" : "RectMask2D");
    ui::Image* mask = Img(nullptr, {0, 0}, {50, 50}, Color::Blue(), 45);  // a diamond, tips 35 off centre
    if (graphicMask) {
      mask->GetSceneObject()->AddComponent<ui::Mask>()->showMaskGraphic = false;
    } else {
      mask->GetSceneObject()->AddComponent<ui::RectMask2D>();
      mask->color = Color::Black();
    }
    Img(mask->GetSceneObject(), {0, 0}, {100, 100}, Color::Red(), -45);
    ExpectPixels({{50, 50, kRed}, {50, 82, kRed}, {80, 50, kRed}, {22, 22, kBlack}, {78, 78, kBlack},
                  {50, 88, kBlack}});
    DestroyImmediate(mask->GetSceneObject());
  }
}

TEST_F(MaskRenderTest, ShapedMasksFarOffOrHugeDrawOnlyWhatTheyCover) {
  // Their screen boxes run far past what a pixel index holds.
  struct Case {
    const char* name;
    Vector2 position, size;
    Color32 centre;
  };
  for (const Case& c : {Case{"far off", {1e10f, -1e10f}, {80, 80}, kBlack},
                        Case{"huge", {0, 0}, {1e12f, 1e12f}, kRed}}) {
    SCOPED_TRACE(c.name);
    ui::Image* mask = Img(nullptr, c.position, c.size, Color::White());
    mask->sprite = DiscSprite();
    mask->GetSceneObject()->AddComponent<ui::Mask>()->showMaskGraphic = false;
    Img(mask->GetSceneObject(), {0, 0}, {100, 100}, Color::Red());
    ExpectPixels({{50, 50, c.centre}});
    DestroyImmediate(mask->GetSceneObject());
  }
}

TEST_F(MaskRenderTest, SoftEdgesRampAlphaOverTheSoftness) {
  // A 80x60 window at the centre (x 10..90, y 20..80) soft over 20 across, hard along y.
  ui::Image* window = Img(nullptr, {0, 0}, {80, 60}, Color::Black());
  window->GetSceneObject()->AddComponent<ui::RectMask2D>()->SetSoftness({20, 0});
  Img(window->GetSceneObject(), {0, 0}, {100, 100}, Color::White());
  auto grey = [](float share) {
    const auto v = static_cast<uint8_t>(std::lround(255 * share));
    return Color32(v, v, v, 255);
  };
  ExpectPixels({{12, 50, grey(2.5f / 20), 4},  // pixel centre 12.5: 2.5 into the band
                {20, 50, grey(10.5f / 20), 4},
                {29, 50, grey(19.5f / 20), 4},
                {50, 50, grey(1)},
                {87, 50, grey(2.5f / 20), 4},
                {50, 79, grey(1)},  // no softness along y
                {50, 81, kBlack}});
}

}  // namespace
