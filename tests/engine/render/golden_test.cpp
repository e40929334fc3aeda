// Golden pictures: small scenes drawn offscreen and compared with the PNGs in golden/ within a
// tolerance. A mismatch writes the drawn picture and a diff picture (differences in red over the
// dimmed expected one) to <build>/golden-diff/ and names them. The goldens change only on
// purpose: scripts/update-goldens.sh runs this suite with VESPERIN_UPDATE_GOLDENS=1, which writes
// the drawn pictures as the new goldens (review them before committing).

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>

#include "engine/assets/material.h"
#include "engine/assets/sprite.h"
#include "engine/assets/texture.h"
#include "engine/camera/camera.h"
#include "engine/render/renderer.h"
#include "engine/scene/scene_object.h"
#include "engine/scene/screen.h"
#include "engine/ui/canvas.h"
#include "engine/ui/graphic.h"
#include "engine/ui/input_field.h"
#include "engine/ui/masks.h"
#include "engine/ui/rect_transform.h"
#include "engine/ui/text.h"
#include "support/engine_test.h"
#include "support/image_compare.h"

namespace {

using namespace engine;
using namespace engine::render;
namespace fs = std::filesystem;

// Screen and the offscreen target both take this side, and the goldens are pictures of this size,
// so a new value needs all of them written again. With the canvas origin in the middle, an overlay
// spans -128 to 128 on both axes.
constexpr int kSide = 256;
constexpr int kChannelTolerance = 24;   // antialiasing and rounding may move an edge a little
// The share is taken of 256 * 256 = 65536 pixels, so about 327 may differ by more than
// kChannelTolerance before a picture fails. A small detail that goes wrong can stay below that, so
// what a scene tests should cover a good part of it.
constexpr double kMaxBadShare = 0.005;  // at most 0.5% of the pixels beyond it

// A quad over the rectangle with texture coordinates from uv0 to uv1 (outside 0..1 on purpose).
class UvQuad : public ui::Graphic {
 public:
  // May stay null: several scenes set just a colour and get a flat quad.
  std::shared_ptr<Texture2D> texture;
  // x and y are the texture coordinate at the rectangle's (x, y) corner, z and w the one at the
  // opposite corner.
  Vector4 uv{0, 0, 1, 1};
  [[nodiscard]] std::shared_ptr<Texture2D> GetMainTexture() const override { return texture; }

 protected:
  void PopulateMesh(ui::VertexHelper& vh) override {
    Rect r = GetRectTransform()->GetRect();
    ui::UIVertex q[4];
    // The corners go round the rectangle from (x, y), first along y, and tex below must keep the
    // same order because the loop pairs the two by index. With uv {-0.5, 0, 1.5, 4} the corners
    // get (-0.5, 0), (-0.5, 4), (1.5, 4) and (1.5, 0).
    const Vector2 pos[4] = {{r.x, r.y}, {r.x, r.y + r.height}, {r.x + r.width, r.y + r.height}, {r.x + r.width, r.y}};
    const Vector2 tex[4] = {{uv.x, uv.y}, {uv.x, uv.w}, {uv.z, uv.w}, {uv.z, uv.y}};
    for (int i = 0; i < 4; ++i) {
      q[i].position = Vector3(pos[i]);
      q[i].uv0 = tex[i];
      q[i].color = color;
    }
    vh.AddQuad(q);
  }
};

// Two colours in squares of `cell` pixels, with a darker corner so orientation shows.
std::shared_ptr<Texture2D> Checker(int side, int cell, Color32 a, Color32 b) {
  auto t = std::make_shared<Texture2D>(side, side);
  std::vector<Color32> px;
  for (int y = 0; y < side; ++y) {
    for (int x = 0; x < side; ++x) {
      // An odd sum of cell column and row picks a, an even one b. Cell (1, 0) is therefore a and
      // (1, 1) is b, while cell (0, 0) would be b but is overwritten below.
      Color32 c = ((x / cell) + (y / cell)) % 2 ? a : b;
      if (x < cell && y < cell) c = Color32(20, 20, 20, 255);
      px.push_back(c);
    }
  }
  // Rows were pushed one after another, so pixel (x, y) sits at y * side + x.
  t->SetPixels32(px);
  t->Apply();
  return t;
}

// Each test builds its scene with Canvas and Element and ends with ExpectGolden, which draws and
// compares it. The renderer and the screen size are set up afresh for each test.
class GoldenTest : public test_support::EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    Screen::SetSize(kSide, kSide);
    renderer_ = std::make_unique<Renderer>(RenderTarget::Offscreen(kSide, kSide));
  }
  // Undoes SetUp in reverse: the renderer goes first, while the engine state set up by the base
  // class still stands.
  void TearDown() override {
    renderer_.reset();
    Screen::SetSize(width_, height_);
    EngineTest::TearDown();
  }

  // Leaves the rectangle's size alone. World space callers set it themselves, as no screen gives
  // them one.
  SceneObject* Canvas(ui::Canvas::RenderMode mode = ui::Canvas::RenderMode::ScreenSpaceOverlay) {
    SceneObject* so = SceneObject::Create("Canvas");
    so->AddComponent<RectTransform>();
    so->AddComponent<ui::Canvas>()->renderMode = mode;
    return so;
  }
  // Adds a child of the given size, its position counted from the parent's centre. Later siblings
  // draw over earlier ones, so the order of the calls in a test is part of its picture.
  template <class G>
  G* Element(SceneObject* parent, Vector2 position, Vector2 size) {
    SceneObject* so = SceneObject::Create("Element", parent);
    auto* rt = so->AddComponent<RectTransform>();
    rt->SetAnchoredPosition(position);
    rt->SetSizeDelta(size);
    return so->AddComponent<G>();
  }

  // The ASSERT macros leave just this function, not the test that called it, so tests call it as
  // their last statement.
  void ExpectGolden(const std::string& name) {
    renderer_->DrawFrame();  // lays the canvases out itself
    Image actual = renderer_->Target().ReadPixels(Rect(0, 0, kSide, kSide));
    // Comes before the update branch, so a failed read without this width cannot be written out as
    // a new golden.
    ASSERT_EQ(actual.width, kSide);
    const fs::path golden = fs::path(VESPERIN_SOURCE_DIR) / "tests/engine/render/golden" / (name + ".png");
    // Tests whether the variable exists, not its value: setting it to 0 also rewrites the goldens.
    if (std::getenv("VESPERIN_UPDATE_GOLDENS")) {
      ASSERT_TRUE(test_support::WriteBytes(golden, EncodePng(actual))) << golden;
      std::printf("golden %s written\n", golden.c_str());
      return;
    }
    auto expected = DecodeImage(test_support::ReadBytes(golden));
    ASSERT_TRUE(expected) << "no golden " << golden << "; scripts/update-goldens.sh makes it";
    test_support::ImageDiff diff = test_support::CompareImages(*expected, actual, kChannelTolerance);
    if (test_support::Matches(diff, *expected, kMaxBadShare)) return;
    // Goes to the build directory, so a failing run leaves the goldens in the source tree
    // untouched.
    const fs::path out = fs::path(VESPERIN_BINARY_DIR) / "golden-diff";
    test_support::WriteBytes(out / (name + ".actual.png"), EncodePng(actual));
    // A picture of differences needs both images to have the same size, so it is left out when
    // they do not.
    if (diff.sameSize) test_support::WriteBytes(out / (name + ".diff.png"), EncodePng(diff.picture));
    ADD_FAILURE() << name << ": " << diff.badPixels << " pixels differ by more than " << kChannelTolerance
                  << " (largest " << diff.maxChannelDiff << "); see " << (out / (name + ".actual.png")) << " and "
                  << (out / (name + ".diff.png"));
  }

  std::unique_ptr<Renderer> renderer_;
  // Read while the fixture is constructed, which is before SetUp changes the screen. Filled in
  // after SetUp's SetSize, they would hold 256 and TearDown would restore the wrong size.
  int width_ = Screen::Width(), height_ = Screen::Height();
};

TEST_F(GoldenTest, RepeatAndClampWrap) {
  SceneObject* canvas = Canvas();
  auto tex = Checker(32, 8, Color32(230, 60, 60, 255), Color32(240, 240, 240, 255));
  // Spans x -120 to -4, and the clamped quad 4 to 120, so a gap of 8 pixels keeps the two patterns
  // apart.
  auto* repeat = Element<UvQuad>(canvas, {-62, 0}, {116, 232});
  repeat->texture = tex;
  repeat->uv = {-0.5f, 0, 1.5f, 4};  // two and a half repeats across, four up
  auto clampTex = Checker(32, 8, Color32(60, 60, 230, 255), Color32(240, 240, 240, 255));
  // The mode belongs to the texture, which is why this quad has its own; sharing one would clamp
  // the repeating quad too.
  clampTex->wrapMode = TextureWrapMode::Clamp;
  auto* clamped = Element<UvQuad>(canvas, {62, 0}, {116, 232});
  clamped->texture = clampTex;
  // Two texture units over 116 pixels make 58 pixels per unit, so the texture itself fills the
  // middle 58 and the stretched edges take 29 on each side.
  clamped->uv = {-0.5f, -0.5f, 1.5f, 1.5f};  // the edge pixels stretch outside the middle
  ExpectGolden("repeat");
}

TEST_F(GoldenTest, MarkupText) {
  SceneObject* canvas = Canvas();
  auto* text = Element<ui::Text>(canvas, {0, 0}, {236, 236});
  text->SetFontSize(26);
  // Mixes a coloured run and a larger run in one line, starts the next line with a colour, and
  // ends with Chinese and Latin characters side by side.
  text->SetText("Big <color=#ffaa00>win</color> <size=40>x5</size>\n<color=#44ddff>free</color> spins\n中文 fallback");
  text->SetAlignment(ui::Text::TextAnchor::MiddleCenter);
  ExpectGolden("markup");
}

TEST_F(GoldenTest, FaceTurned60DegreesUnderPerspective) {
  SceneObject* eye = SceneObject::Create("Eye");
  eye->SetTag("MainCamera");  // a world canvas without a camera of its own shows through it
  eye->SetPosition({0, 0, -250});
  auto* cam = eye->AddComponent<Camera>();
  cam->backgroundColor = Color(0.1f, 0.1f, 0.2f);
  SceneObject* world = Canvas(ui::Canvas::RenderMode::WorldSpace);
  world->GetComponent<RectTransform>()->SetSizeDelta({200, 200});
  // The half width of 100 turned by 60 degrees puts the side edges at x = 50 and -50 and 86.6
  // nearer or farther. Seen from 250 away they lie at depths 163.4 and 336.6, so the near edge
  // shows about twice as tall as the far one, and the checker must shrink towards the far side
  // accordingly.
  world->SetLocalEulerAngles({0, 60, 0});
  auto* face = Element<UvQuad>(world, {0, 0}, {200, 200});
  face->texture = Checker(64, 8, Color32(60, 200, 90, 255), Color32(250, 250, 250, 255));
  ExpectGolden("face60");
}

TEST_F(GoldenTest, ShineBandAndAdditive) {
  SceneObject* canvas = Canvas();
  auto* base = Element<UvQuad>(canvas, {0, 40}, {200, 120});
  base->texture = Checker(32, 16, Color32(90, 60, 160, 255), Color32(120, 90, 200, 255));
  base->material = std::make_shared<Material>("shine", "UI/Shine");
  base->material->SetFloat("_ShineLocation", 0.6f);
  base->material->SetFloat("_ShineWidth", 0.25f);
  auto* glow = Element<UvQuad>(canvas, {0, -70}, {200, 60});
  glow->color = Color(0.5f, 0.3f, 0, 1);
  glow->material = std::make_shared<Material>("glow", "UI/Additive");
  // Reaches from y -115 to -25 while the glow covers -100 to -40, so 15 pixels of plain colour
  // show above and below. Where they overlap the sum is (0.5, 0.7, 0.6). Left in creation order,
  // this opaque quad would cover the glow instead.
  auto* under = Element<UvQuad>(canvas, {-50, -70}, {60, 90});
  under->color = Color(0, 0.4f, 0.6f, 1);
  under->GetSceneObject()->SetSiblingIndex(0);  // drawn first, the glow adds onto it
  ExpectGolden("shine");
}

// A 48x48 frame: a 12-pixel orange border with dark corners around a striped middle.
std::shared_ptr<Sprite> Framed() {
  auto t = std::make_shared<Texture2D>(48, 48);
  std::vector<Color32> px;
  for (int y = 0; y < 48; ++y) {
    for (int x = 0; x < 48; ++x) {
      // The middle runs from 12 to 35, which leaves 12 pixels of border on each side; the border
      // given to Sprite::Create below has to match these numbers.
      bool bx = x < 12 || x >= 36, by = y < 12 || y >= 36;
      // The corner case must be tested first, since a corner pixel also satisfies bx || by.
      Color32 c = bx && by   ? Color32(60, 30, 10, 255)
                  : bx || by ? Color32(240, 150, 40, 255)
                             : ((x / 4) % 2 ? Color32(250, 240, 220, 255) : Color32(200, 190, 170, 255));
      px.push_back(c);
    }
  }
  t->SetPixels32(px);
  t->Apply();
  return Sprite::Create(t, Rect(0, 0, 48, 48), {0.5f, 0.5f}, 100, {12, 12, 12, 12});
}

TEST_F(GoldenTest, SlicedKeepsItsBorders) {
  SceneObject* canvas = Canvas();
  auto sprite = Framed();
  // With borders kept at 12, the 24 pixel middle stretches to 196 by 56 here and to 36 by 86 in
  // the tall image. Borders scaled along with the image would show at once as wider or thinner
  // orange bars.
  auto* wide = Element<ui::Image>(canvas, {0, 70}, {220, 80});
  wide->sprite = sprite;
  wide->type = ui::Image::Type::Sliced;
  auto* tall = Element<ui::Image>(canvas, {-60, -60}, {60, 110});
  tall->sprite = sprite;
  tall->type = ui::Image::Type::Sliced;
  auto* hollow = Element<ui::Image>(canvas, {50, -60}, {110, 110});
  hollow->sprite = sprite;
  hollow->type = ui::Image::Type::Sliced;
  // Leaves the middle 86 by 86 undrawn, so the background shows inside the frame.
  hollow->fillCenter = false;
  ExpectGolden("sliced");
}

TEST_F(GoldenTest, RadialFills) {
  SceneObject* canvas = Canvas();
  auto tex = Checker(64, 8, Color32(240, 200, 40, 255), Color32(200, 60, 160, 255));
  auto sprite = Sprite::Create(tex, Rect(0, 0, 64, 64), {0.5f, 0.5f});
  struct Case {
    Vector2 at;
    ui::Image::FillMethod method;
    int origin;
    // A share of the method's sweep: 0.65 of a full turn is 234 degrees.
    float amount;
    bool clockwise;
  };
  const Case cases[] = {
      {{-64, 64}, ui::Image::FillMethod::Radial360, 2, 0.65f, true},
      {{64, 64}, ui::Image::FillMethod::Radial360, 0, 0.3f, false},
      {{-64, -64}, ui::Image::FillMethod::Radial90, 0, 0.5f, true},
      {{64, -64}, ui::Image::FillMethod::Radial180, 1, 0.75f, true},
  };
  // Squares of 112 centred at 64 and -64 leave 16 pixels between neighbours and 8 to the screen's
  // edge.
  for (const Case& c : cases) {
    auto* image = Element<ui::Image>(canvas, c.at, {112, 112});
    image->sprite = sprite;
    image->type = ui::Image::Type::Filled;
    image->fillMethod = c.method;
    image->fillOrigin = c.origin;
    image->fillClockwise = c.clockwise;
    image->SetFillAmount(c.amount);
  }
  ExpectGolden("radial");
}

TEST_F(GoldenTest, MasksClipTheirChildren) {
  SceneObject* canvas = Canvas();
  auto tex = Checker(64, 8, Color32(50, 180, 230, 255), Color32(250, 250, 250, 255));
  auto sprite = Sprite::Create(tex, Rect(0, 0, 64, 64), {0.5f, 0.5f});
  // A rectangle mask with padding, its child twice its size and moved off-centre.
  auto* frame = Element<ui::Image>(canvas, {-60, 40}, {110, 150});
  frame->color = Color(0.3f, 0.3f, 0.3f, 1);
  // The padding shrinks the window to 100 by 140, x -110 to -10 and y -30 to 110. The child below
  // spans x -130 to 70 and y -80 to 120, so it is cut on all four sides.
  frame->GetSceneObject()->AddComponent<ui::RectMask2D>()->padding = {5, 5, 5, 5};
  auto* inside = Element<ui::Image>(frame->GetSceneObject(), {30, -20}, {200, 200});
  inside->sprite = sprite;
  // A graphic mask that hides its own graphic: only its child shows, inside its rectangle.
  auto* hidden = Element<ui::Image>(canvas, {65, -50}, {100, 100});
  // The child leaves the strips x 95 to 115 and y -100 to -80 of this rectangle uncovered. Red
  // there would mean that the hidden graphic was drawn.
  hidden->color = Color::Red();
  hidden->GetSceneObject()->AddComponent<ui::Mask>()->showMaskGraphic = false;
  auto* shown = Element<ui::Image>(hidden->GetSceneObject(), {-30, 30}, {120, 120});
  shown->sprite = sprite;
  shown->color = Color(1, 0.6f, 0.6f, 1);
  ExpectGolden("mask");
}

// White inside a centred circle of radius 0.45 of the side, its edge softened over a pixel.
std::shared_ptr<Sprite> Disc() {
  constexpr int n = 64;
  auto t = std::make_shared<Texture2D>(n, n);
  std::vector<Color32> px;
  for (int y = 0; y < n; ++y) {
    for (int x = 0; x < n; ++x) {
      // Distance from the pixel's centre, hence the added halves, to the middle of the texture at
      // (32, 32).
      const float d = std::hypot(static_cast<float>(x) + 0.5f - n / 2.0f, static_cast<float>(y) + 0.5f - n / 2.0f);
      // The radius is 28.8 pixels: alpha is 1 up to a distance of 28.3, 0.5 at 28.8 and 0 from
      // 29.3 on. The clamp also keeps the rounded value below within a byte.
      const float a = std::clamp(0.45f * n - d + 0.5f, 0.0f, 1.0f);
      px.emplace_back(255, 255, 255, static_cast<uint8_t>(std::lround(a * 255)));
    }
  }
  t->SetPixels32(px);
  t->Apply();
  return Sprite::Create(t, Rect(0, 0, n, n), {0.5f, 0.5f});
}

TEST_F(GoldenTest, MasksOfEveryShape) {
  SceneObject* canvas = Canvas();
  auto checker = Sprite::Create(Checker(64, 8, Color32(50, 180, 230, 255), Color32(250, 250, 250, 255)),
                                Rect(0, 0, 64, 64), {0.5f, 0.5f});
  auto warm = Sprite::Create(Checker(64, 8, Color32(240, 120, 40, 255), Color32(250, 230, 120, 255)),
                             Rect(0, 0, 64, 64), {0.5f, 0.5f});
  // A round sprite shown under its child, which sits off-centre and is cut round.
  auto* disc = Element<ui::Image>(canvas, {-64, 64}, {112, 112});
  disc->sprite = Disc();
  disc->color = Color(0.25f, 0.2f, 0.35f, 1);
  disc->GetSceneObject()->AddComponent<ui::Mask>();
  // Drawn 112 wide, the disc has a radius of 50.4. The child's left edge lies 36 left of the
  // disc's centre and its top edge 40 above it, so the disc's own colour shows beyond both.
  Element<ui::Image>(disc->GetSceneObject(), {20, -16}, {112, 112})->sprite = checker;
  // A radial fill, hidden, masking a pattern.
  auto* pie = Element<ui::Image>(canvas, {64, 64}, {112, 112});
  // Without a sprite the shape is a plain square with a wedge missing, so the mask here comes from
  // the fill's mesh and not from texture alpha.
  pie->type = ui::Image::Type::Filled;
  pie->fillMethod = ui::Image::FillMethod::Radial360;
  pie->fillOrigin = 2;
  pie->SetFillAmount(0.7f);
  pie->GetSceneObject()->AddComponent<ui::Mask>()->showMaskGraphic = false;
  Element<ui::Image>(pie->GetSceneObject(), {0, 0}, {128, 128})->sprite = warm;
  // Nested: a round mask holding a rectangle mask turned 30 degrees; what is in both shows.
  auto* outer = Element<ui::Image>(canvas, {-64, -64}, {112, 112});
  outer->sprite = Disc();
  outer->color = Color(0.2f, 0.3f, 0.2f, 1);
  outer->GetSceneObject()->AddComponent<ui::Mask>();
  auto* bar = Element<ui::Image>(outer->GetSceneObject(), {16, 0}, {120, 44});
  // The right end's middle lands 74 from the disc's centre, beyond the radius of 50.4, so the disc
  // cuts it off. The left end's middle lies 47 away, so there the bar's own edge shows. Each mask
  // thus does part of the clipping.
  bar->GetSceneObject()->SetLocalEulerAngles({0, 0, 30});
  bar->color = Color(0.5f, 0.1f, 0.1f, 1);
  bar->GetSceneObject()->AddComponent<ui::RectMask2D>();
  Element<ui::Image>(bar->GetSceneObject(), {0, 0}, {200, 200})->sprite = warm;
  // Text as the mask: the pattern shows through the letters only.
  auto* word = Element<ui::Text>(canvas, {64, -64}, {124, 112});
  word->SetFontSize(54);
  word->SetFontStyle(ui::Text::FontStyle::Bold);
  word->SetText("W\nIN");
  word->SetAlignment(ui::Text::TextAnchor::MiddleCenter);
  word->GetSceneObject()->AddComponent<ui::Mask>()->showMaskGraphic = false;
  // Has the same rectangle as the text, so letters inside it have pattern behind them wherever
  // they are.
  Element<ui::Image>(word->GetSceneObject(), {0, 0}, {124, 112})->sprite = checker;
  ExpectGolden("mask-shapes");
}

TEST_F(GoldenTest, TurnedMasksClipAtTheirEdges) {
  SceneObject* eye = SceneObject::Create("Eye");
  // The camera is for the world canvas in the lower half; the overlay masks above do not go
  // through it.
  eye->SetTag("MainCamera");
  eye->SetPosition({0, 0, -250});
  eye->AddComponent<Camera>()->backgroundColor = Color(0.1f, 0.1f, 0.2f);
  auto checker = Sprite::Create(Checker(64, 8, Color32(60, 200, 90, 255), Color32(250, 250, 250, 255)),
                                Rect(0, 0, 64, 64), {0.5f, 0.5f});
  // Overlay: a padded rectangle mask turned 30 degrees, and an image mask turned -45 degrees.
  SceneObject* canvas = Canvas();
  auto* frame = Element<ui::Image>(canvas, {-60, 60}, {100, 70});
  frame->color = Color(0.4f, 0.4f, 0.4f, 1);
  frame->GetSceneObject()->SetLocalEulerAngles({0, 0, 30});
  frame->GetSceneObject()->AddComponent<ui::RectMask2D>()->padding = {6, 6, 6, 6};
  Element<ui::Image>(frame->GetSceneObject(), {20, 10}, {160, 160})->sprite = checker;
  auto* tile = Element<ui::Image>(canvas, {60, 60}, {80, 80});
  tile->color = Color(0.9f, 0.3f, 0.3f, 1);
  tile->GetSceneObject()->SetLocalEulerAngles({0, 0, -45});
  tile->GetSceneObject()->AddComponent<ui::Mask>();
  auto* inner = Element<ui::Image>(tile->GetSceneObject(), {24, 24}, {80, 80});
  inner->sprite = checker;
  // Cancels the parent's turn, so an upright checker is cut by diagonal edges. The offset still
  // follows the parent's turned axes: (24, 24) becomes about 34 to the right on the screen and
  // nothing up or down.
  inner->GetSceneObject()->SetLocalEulerAngles({0, 0, 45});
  // A world canvas turned 50 degrees away under perspective, with a rectangle mask on it.
  SceneObject* world = Canvas(ui::Canvas::RenderMode::WorldSpace);
  world->GetComponent<RectTransform>()->SetSizeDelta({200, 90});
  world->SetPosition({0, -70, 0});
  // The padded window is 164 wide, so its sides lie 62.8 nearer and farther than the centre, at
  // depths 187.2 and 312.8. Its top and bottom edges therefore slant on the screen, and the
  // clipping has to follow them.
  world->SetLocalEulerAngles({0, 50, 0});
  auto* window = Element<ui::Image>(world, {0, 0}, {180, 80});
  window->color = Color(0.3f, 0.3f, 0.5f, 1);
  window->GetSceneObject()->AddComponent<ui::RectMask2D>()->padding = {8, 8, 8, 8};
  Element<ui::Image>(window->GetSceneObject(), {40, 0}, {300, 300})->sprite = checker;
  ExpectGolden("mask-turned");
}

TEST_F(GoldenTest, SoftRectangleMasks) {
  SceneObject* canvas = Canvas();
  auto checker = Sprite::Create(Checker(64, 8, Color32(230, 60, 160, 255), Color32(250, 250, 250, 255)),
                                Rect(0, 0, 64, 64), {0.5f, 0.5f});
  auto* wide = Element<ui::Image>(canvas, {0, 60}, {220, 100});
  wide->color = Color(0.15f, 0.15f, 0.15f, 1);
  // The ramp runs inwards from the window's edge: 20 in from a side gives half alpha, as does 8 in
  // from the top. Near a corner the two multiply, so a point 20 and 8 in gets a quarter.
  wide->GetSceneObject()->AddComponent<ui::RectMask2D>()->SetSoftness({40, 16});
  // Larger than the window on both axes, so the fade comes from the mask and not from where the
  // child ends.
  Element<ui::Image>(wide->GetSceneObject(), {0, 0}, {256, 128})->sprite = checker;
  // Turned, padded and soft on one axis only.
  auto* turned = Element<ui::Image>(canvas, {0, -60}, {160, 70});
  turned->color = Color(0.15f, 0.15f, 0.15f, 1);
  turned->GetSceneObject()->SetLocalEulerAngles({0, 0, -15});
  auto* mask = turned->GetSceneObject()->AddComponent<ui::RectMask2D>();
  mask->padding = {10, 0, 10, 0};
  // Alpha reaches one half 15 in from the soft sides, while the zero keeps the other two edges
  // hard.
  mask->SetSoftness({30, 0});
  Element<ui::Image>(turned->GetSceneObject(), {0, 0}, {200, 200})->sprite = checker;
  ExpectGolden("mask-soft");
}

// A camera canvas on the plane of a turned perspective camera: the flat backdrop fills the view
// as an overlay would, the turned cards in it show in perspective (the near edge larger).
TEST_F(GoldenTest, CameraCanvasInPerspective) {
  SceneObject* eye = SceneObject::Create("Eye");
  // Away from the origin and turned on two axes, so the canvas lands in view only if it is placed
  // from the camera's whole pose.
  eye->SetPosition({30, -20, 5});
  eye->SetLocalEulerAngles({15, 35, 0});
  auto* cam = eye->AddComponent<Camera>();
  cam->fieldOfView = 60;
  cam->backgroundColor = Color(0.1f, 0.1f, 0.2f);
  SceneObject* canvas = Canvas(ui::Canvas::RenderMode::ScreenSpaceCamera);
  auto* c = canvas->GetComponent<ui::Canvas>();
  // This camera has no MainCamera tag, so the canvas is tied to it here by hand.
  c->worldCamera = Handle<Camera>(cam);
  // At 60 degrees the view is 2 * 40 * tan(30) = 46.2 units high at this distance, about 0.18
  // units per pixel. A flat quad of 236 then leaves the same 10 pixel margin as on an overlay.
  c->planeDistance = 40;
  auto* backdrop = Element<UvQuad>(canvas, {0, 0}, {236, 236});
  backdrop->color = Color(0.35f, 0.35f, 0.4f, 1);
  auto* turned = Element<UvQuad>(canvas, {0, 55}, {200, 100});
  turned->texture = Checker(64, 8, Color32(230, 150, 40, 255), Color32(250, 250, 250, 255));
  // The sides move 81.9 canvas units, about 14.8 world units, towards and away from the camera.
  // They end up at depths of roughly 25 and 55, still in front of it.
  turned->GetSceneObject()->SetLocalEulerAngles({0, 55, 0});
  auto* tilted = Element<UvQuad>(canvas, {0, -60}, {200, 90});
  tilted->texture = Checker(64, 8, Color32(60, 120, 230, 255), Color32(250, 250, 250, 255));
  tilted->GetSceneObject()->SetLocalEulerAngles({-50, 0, 0});
  ExpectGolden("camera-canvas");
}

}  // namespace

TEST_F(GoldenTest, InputFieldSelectionUnderTheTextAndACaret) {
  SceneObject* canvas = Canvas();
  // Builds a field as a flat background with the InputField on it and a child label for the text.
  // It returns an activated field, and callers choose caret or selection afterwards, so activation
  // cannot replace their choice.
  auto field = [&](Vector2 position, Vector2 size, const char* text, ui::InputField::LineType type) {
    auto* back = Element<ui::Graphic>(canvas, position, size);
    back->color = Color(0.95f, 0.95f, 0.9f, 1);
    SceneObject* so = back->GetSceneObject();
    auto* f = so->AddComponent<ui::InputField>();
    SceneObject* label = SceneObject::Create("Label", so);
    auto* rt = label->AddComponent<RectTransform>();
    rt->SetAnchorMin({0, 0});
    rt->SetAnchorMax({1, 1});
    // With the anchors stretched to the parent, a negative size insets the label: 6 on the left
    // and right, 4 at the top and bottom. A 236 by 40 field gets a 224 by 32 label.
    rt->SetSizeDelta({-12, -8});
    auto* t = label->AddComponent<ui::Text>();
    t->SetFontSize(22);
    t->color = Color(0.1f, 0.1f, 0.15f, 1);
    f->textComponent = Handle<ui::Text>(t);
    // Set before the text, so that line breaks reach a field already marked as multi-line.
    f->lineType = type;
    f->SetText(text);
    f->ActivateInputField();
    return f;
  };
  ui::InputField* one = field({0, 55}, {236, 40}, "Select me now", ui::InputField::LineType::SingleLine);
  // Positions count the gaps between characters: 7 to 9 selects "me".
  one->SetSelectionAnchorPosition(7);
  one->SetSelectionFocusPosition(9);
  ui::InputField* two = field({0, -40}, {236, 120}, "Lines of\ntext with a\ncaret", ui::InputField::LineType::MultiLineNewline);
  two->SetSelectionAnchorPosition(4);
  // From 4 to 13 is "s of", the line break and "text", so the highlight needs one piece on each of
  // two lines.
  two->SetSelectionFocusPosition(13);  // over a line break
  ui::InputField* caret = field({0, 102}, {236, 34}, "Caret", ui::InputField::LineType::SingleLine);
  caret->SetCaretWidth(3);
  caret->customCaretColor = true;
  caret->caretColor = Color(0.9f, 0.1f, 0.1f, 1);
  // Puts the caret between the "r" and the "e".
  caret->SetCaretPosition(3);
  ExpectGolden("input-field");
}
