// The renderer on an offscreen target: where graphics land, which way textures face, camera
// clears in depth order and viewports, blending by shader name, mask clipping, sprite renderers
// by sorting layer, and reading the screen back.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "engine/assets/material.h"
#include "engine/assets/sprite.h"
#include "engine/camera/camera.h"
#include "engine/camera/sorting_layer.h"
#include "engine/render/renderer.h"
#include "engine/render/screen_capture.h"
#include "engine/render/shaders.h"
#include "engine/scene/class_registry.h"
#include "engine/scene/scene_object.h"
#include "engine/scene/screen.h"
#include "engine/ui/canvas.h"
#include "engine/ui/graphic.h"
#include "engine/ui/rect_transform.h"
#include "engine/ui/text_mesh.h"
#include "engine/ui/widgets.h"
#include "support/engine_test.h"

namespace {

using namespace engine;
using namespace engine::render;

class RendererTest : public test_support::EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    Screen::SetSize(200, 100);
    renderer_ = std::make_unique<Renderer>(RenderTarget::Offscreen(200, 100));
  }
  void TearDown() override {
    renderer_.reset();
    ScreenCapture::Release();
    SortingLayer::SetLayers({"Default"});
    Screen::SetSize(width_, height_);
    EngineTest::TearDown();
  }

  ui::Canvas* MakeCanvas() {
    SceneObject* so = SceneObject::Create("Canvas");
    so->AddComponent<RectTransform>();
    return so->AddComponent<ui::Canvas>();
  }
  // An image of `size` at `position` (from the canvas centre) under `parent`.
  ui::Image* MakeImage(SceneObject* parent, Vector2 position, Vector2 size, Color color) {
    SceneObject* so = SceneObject::Create("Image", parent);
    auto* rt = so->AddComponent<RectTransform>();
    rt->SetAnchoredPosition(position);
    rt->SetSizeDelta(size);
    auto* image = so->AddComponent<ui::Image>();
    image->color = color;
    return image;
  }
  Color32 Pixel(int x, int y) {
    Image img = renderer_->Target().ReadPixels(Rect(static_cast<float>(x), static_cast<float>(y), 1, 1));
    if (img.pixels.size() != 4) return {};
    return {img.pixels[0], img.pixels[1], img.pixels[2], img.pixels[3]};
  }
  // Drawing lays the canvases out itself.
  void Draw() { renderer_->DrawFrame(); }
  // An orthographic camera in front of the origin, 2 world units over the 100 pixels, on black.
  Camera* WorldCamera() {
    SceneObject* eye = SceneObject::Create("Eye");
    eye->SetPosition({0, 0, -10});
    auto* cam = eye->AddComponent<Camera>();
    cam->orthographic = true;
    cam->orthographicSize = 1;
    cam->backgroundColor = Color::Black();
    return cam;
  }
  // A one-colour sprite, 1 / pixelsPerUnit world units wide.
  static std::shared_ptr<Sprite> SolidSprite(Color32 c, float pixelsPerUnit) {
    auto t = std::make_shared<Texture2D>(1, 1);
    t->SetPixel(0, 0, c);
    t->Apply();
    return Sprite::Create(t, Rect(0, 0, 1, 1), {0.5f, 0.5f}, pixelsPerUnit);
  }
  // A filled square glyph about 0.8 world units wide, centred on its object: as a 3D text mesh,
  // and as the world form of the text element (laid out in pixels, scaled down by its object).
  static ui::TextMesh* SquareMesh(Color color) {
    auto* m = SceneObject::Create("Sign")->AddComponent<ui::TextMesh>();
    m->SetText("\u25A0");
    m->SetFontSize(100);
    m->SetCharacterSize(0.1f);
    m->SetAnchor(text::TextAnchor::MiddleCenter);
    m->SetColor(color);
    return m;
  }
  static ui::TextMeshWorld* SquareWorldText(Color color) {
    SceneObject* so = SceneObject::Create("Label");
    so->SetLocalScale({0.01f, 0.01f, 1});
    so->AddComponent<RectTransform>()->SetSizeDelta({200, 200});
    auto* w = so->AddComponent<ui::TextMeshWorld>();
    w->SetFontSize(100);
    w->SetText("\u25A0");
    w->color = color;
    w->SetAlignment(text::TextAnchor::MiddleCenter);
    w->SetHorizontalOverflow(text::HorizontalWrapMode::Overflow);
    return w;
  }

  std::unique_ptr<Renderer> renderer_;
  int width_ = Screen::Width(), height_ = Screen::Height();
};

const Color32 kBlack{0, 0, 0, 255};
const Color32 kRed{255, 0, 0, 255};
const Color32 kGreen{0, 255, 0, 255};
const Color32 kBlue{0, 0, 255, 255};

TEST_F(RendererTest, OverlayGraphicsLandAroundTheScreenCentre) {
  ui::Canvas* canvas = MakeCanvas();
  MakeImage(canvas->GetSceneObject(), {50, 0}, {40, 20}, Color::Red());
  Draw();
  // The image spans x 130..170, y 40..60 (y up).
  EXPECT_EQ(Pixel(150, 50), kRed);
  EXPECT_EQ(Pixel(131, 41), kRed);
  EXPECT_EQ(Pixel(128, 50), kBlack);
  EXPECT_EQ(Pixel(150, 62), kBlack);
  EXPECT_EQ(Pixel(100, 50), kBlack);
  EXPECT_GE(renderer_->Stats().triangles, 2);
}

TEST_F(RendererTest, TexturesFaceUpAndHierarchyOrderDrawsChildrenOnTop) {
  // Quadrants, bottom row first: red, green below; blue, white above. (The rasteriser's
  // sampling is too coarse for a 2x2 texture.)
  auto texture = std::make_shared<Texture2D>(32, 32);
  std::vector<Color32> quadrants;
  for (int y = 0; y < 32; ++y) {
    for (int x = 0; x < 32; ++x) {
      quadrants.push_back(y < 16 ? (x < 16 ? kRed : kGreen) : (x < 16 ? kBlue : Color32(255, 255, 255, 255)));
    }
  }
  texture->SetPixels32(quadrants);
  texture->Apply();
  ui::Canvas* canvas = MakeCanvas();
  ui::Image* image = MakeImage(canvas->GetSceneObject(), {0, 0}, {100, 100}, Color::White());
  image->sprite = Sprite::Create(texture, Rect(0, 0, 32, 32), {0.5f, 0.5f});
  MakeImage(image->GetSceneObject(), {40, 40}, {10, 10}, Color::Black());  // a child, drawn after
  Draw();
  EXPECT_EQ(Pixel(60, 10), kRed);     // bottom left of the image
  EXPECT_EQ(Pixel(140, 10), kGreen);  // bottom right
  EXPECT_EQ(Pixel(60, 90), kBlue);    // top left
  EXPECT_EQ(Pixel(140, 90), kBlack);  // the child over the top-right corner
  EXPECT_EQ(Pixel(130, 80), Color32(255, 255, 255, 255));
}

TEST_F(RendererTest, CamerasClearTheirViewportsInDepthOrder) {
  SceneObject* a = SceneObject::Create("A");
  auto* back = a->AddComponent<Camera>();
  back->backgroundColor = Color::Blue();
  back->depth = 1;
  SceneObject* b = SceneObject::Create("B");
  auto* front = b->AddComponent<Camera>();
  front->backgroundColor = Color::Green();
  front->depth = 2;
  front->rect = {0.5f, 0, 0.5f, 1};
  SceneObject* c = SceneObject::Create("C");
  auto* under = c->AddComponent<Camera>();
  under->backgroundColor = Color::Red();
  under->depth = 0;  // drawn first, covered by A
  Draw();
  EXPECT_EQ(Pixel(10, 50), kBlue);
  EXPECT_EQ(Pixel(150, 50), kGreen);
  front->clearFlags = Camera::ClearFlags::Depth;  // keeps what is behind
  Draw();
  EXPECT_EQ(Pixel(150, 50), kBlue);
}

TEST_F(RendererTest, ACameraDrawsInsideItsScreenAreaOnly) {
  Camera* cam = WorldCamera();
  cam->rect = {0.5f, 0, 0.5f, 1};  // the right half
  // A sprite far wider than the view, and a camera canvas with an element past its left edge.
  SceneObject::Create("Wide")->AddComponent<ui::SpriteRenderer>()->sprite = SolidSprite(kRed, 0.1f);  // ten units
  ui::Canvas* canvas = MakeCanvas();
  canvas->renderMode = ui::Canvas::RenderMode::ScreenSpaceCamera;
  canvas->worldCamera = Handle<Camera>(cam);
  MakeImage(canvas->GetSceneObject(), {-60, 0}, {40, 20}, Color::Green());  // canvas x -80..-40
  Draw();
  EXPECT_EQ(Pixel(150, 80), kRed);
  EXPECT_EQ(Pixel(105, 50), kGreen);  // the element spans 70..110 on the screen
  EXPECT_EQ(Pixel(50, 80), kBlack);   // the left half: nothing of this camera
  EXPECT_EQ(Pixel(90, 50), kBlack);
}

TEST_F(RendererTest, ShadersByNameBlend) {
  ui::Canvas* canvas = MakeCanvas();
  MakeImage(canvas->GetSceneObject(), {0, 0}, {100, 100}, Color(0.5f, 0, 0, 1));
  ui::Image* top = MakeImage(canvas->GetSceneObject(), {0, 0}, {100, 100}, Color(0.25f, 0.5f, 0, 1));
  top->material = std::make_shared<Material>("glow", "UI/Additive");
  ui::Image* half = MakeImage(canvas->GetSceneObject(), {60, 0}, {20, 20}, Color(0, 0, 1, 0.5f));
  half->material = std::make_shared<Material>("plain", "UI/Default");
  Draw();
  Color32 sum = Pixel(100, 50);
  EXPECT_NEAR(sum.r, 191, 2);
  EXPECT_NEAR(sum.g, 128, 2);
  Color32 blend = Pixel(160, 50);  // half blue over black
  EXPECT_NEAR(blend.b, 128, 2);
  EXPECT_EQ(blend.r, 0);

  top->material->SetVector("_Color", {0, 0, 0, 1});  // the material colour multiplies
  Draw();
  EXPECT_NEAR(Pixel(100, 50).r, 128, 2);
  EXPECT_EQ(FindShader("Mobile/Particles/Additive"), ShaderKind::Additive);
  EXPECT_EQ(FindShader("UI/EmojiAtlas"), ShaderKind::Emoji);
  EXPECT_EQ(FindShader("Custom/ShineBand"), ShaderKind::Shine);
  EXPECT_EQ(FindShader("No/Such"), ShaderKind::Default);
  EXPECT_TRUE(HasLog("no built-in shader \"No/Such\"", LogType::Warning));
}

TEST_F(RendererTest, SpriteRenderersSortByLayerThenOrder) {
  SortingLayer::SetLayers({"Back", "Default", "Front"});
  WorldCamera();
  auto make = [&](const char* name, Color32 c, const char* layer, int order) {
    SceneObject* so = SceneObject::Create(name);
    auto* r = so->AddComponent<ui::SpriteRenderer>();
    r->sprite = SolidSprite(c, 2);  // half a unit wide
    r->sortingLayerName = layer;
    r->sortingOrder = order;
    return r;
  };
  make("front", kRed, "Front", -5);
  make("back", kBlue, "Back", 100);
  auto* mid = make("mid", kGreen, "Default", 0);
  Draw();
  EXPECT_EQ(Pixel(100, 50), kRed);
  EXPECT_EQ(Pixel(100, 76), kBlack);  // half a unit is 25 pixels: 37.5 .. 62.5
  mid->sortingLayerName = "Front";
  mid->sortingOrder = 0;
  Draw();
  EXPECT_EQ(Pixel(100, 50), kGreen);
}

TEST_F(RendererTest, WorldTextsDrawTheirGlyphsFromTheAtlas) {
  WorldCamera();
  auto* m = SquareMesh(Color(1, 0, 0, 1));
  const auto& v = m->Mesh().vertices;
  ASSERT_EQ(v.size(), 4u);
  const float cx = (v[0].position.x + v[2].position.x) / 2, cy = (v[0].position.y + v[2].position.y) / 2;
  Draw();
  EXPECT_EQ(Pixel(static_cast<int>(100 + cx * 50), static_cast<int>(50 + cy * 50)), kRed);
  EXPECT_EQ(Pixel(2, 2), kBlack);
  // The world form of the text element draws the same way, in its rectangle.
  m->SetEnabled(false);
  auto* w = SquareWorldText(Color(0, 1, 0, 1));
  SceneObject* so = w->GetSceneObject();
  Draw();
  const auto& wv = w->WorldMesh().vertices;
  ASSERT_EQ(wv.size(), 4u);
  const Vector3 wc = so->LocalToWorldMatrix().MultiplyPoint3x4(
      {(wv[0].position.x + wv[2].position.x) / 2, (wv[0].position.y + wv[2].position.y) / 2, 0});
  const float wx = wc.x, wy = wc.y;
  EXPECT_EQ(Pixel(static_cast<int>(100 + wx * 50), static_cast<int>(50 + wy * 50)), kGreen);
}

TEST_F(RendererTest, WorldTextsSortAmongTheSpritesByLayerOrderAndDistance) {
  SortingLayer::SetLayers({"Back", "Default", "Front"});
  WorldCamera();
  // A red sprite a unit wide over the centre, and a green or blue square glyph over it.
  SceneObject::Create("Card")->AddComponent<ui::SpriteRenderer>()->sprite = SolidSprite(kRed, 1);
  auto* world = SquareWorldText(Color(0, 1, 0, 1));
  SceneObject* label = world->GetSceneObject();
  auto* mesh = SquareMesh(Color(0, 0, 1, 1));
  struct Case {
    const char* what;
    const char* layer;
    int order;
    float z;  // the text's distance from the sprite's plane; > 0 farther
    Color32 shown;
  };
  const Case cases[] = {
      {"same place: the text after the sprite", "Default", 0, 0, kGreen},
      {"a lower order", "Default", -1, 0, kRed},
      {"a higher order", "Default", 1, 0, kGreen},
      {"a lower layer, whatever its order", "Back", 500, 0, kRed},
      {"a higher layer", "Front", -500, 0, kGreen},
      {"same layer and order, farther", "Default", 0, 1, kRed},
      {"same layer and order, nearer", "Default", 0, -1, kGreen},
  };
  for (const bool useMesh : {false, true}) {
    world->SetEnabled(!useMesh);
    mesh->SetEnabled(useMesh);
    for (const Case& c : cases) {
      std::string& layer = useMesh ? mesh->sortingLayerName : world->sortingLayerName;
      int& order = useMesh ? mesh->sortingOrder : world->sortingOrder;
      layer = c.layer;
      order = c.order;
      (useMesh ? mesh->GetSceneObject() : label)->SetPosition({0, 0, c.z});
      Draw();
      const Color32 expected = useMesh && c.shown == kGreen ? kBlue : c.shown;
      EXPECT_EQ(Pixel(100, 50), expected) << c.what << (useMesh ? " (text mesh)" : " (world text)");
    }
  }
  SortingLayer::SetLayers({"Default"});
}

TEST_F(RendererTest, SpritesAtDistancesThatAreNotNumbersLeaveTheOthersInOrder) {
  WorldCamera();
  // Every other one at a distance that is not a number, which must not upset the order of the
  // rest: the green one, nearest, draws last over the centre.
  for (int i = 0; i < 64; ++i) {
    SceneObject* so = SceneObject::Create("Card");
    so->AddComponent<ui::SpriteRenderer>()->sprite = SolidSprite(i == 0 ? kGreen : kRed, 1);
    so->SetPosition({i % 2 ? std::nanf("") : 0, 0, i % 2 ? std::nanf("") : static_cast<float>(i)});
  }
  Draw();
  EXPECT_EQ(Pixel(100, 50), kGreen);
}

TEST_F(RendererTest, ScreenCaptureReadsTheSceneHeadless) {
  ui::Canvas* canvas = MakeCanvas();
  MakeImage(canvas->GetSceneObject(), {-50, 0}, {20, 20}, Color::Green());
  ui::Canvas::ForceUpdateCanvases();
  renderer_.reset();  // nothing attached: the capture draws on its own
  auto texture = ScreenCapture::CaptureScreenshotAsTexture();
  ASSERT_TRUE(texture);
  EXPECT_EQ(texture->Width(), 200);
  EXPECT_EQ(texture->Height(), 100);
  EXPECT_EQ(texture->GetPixel(50, 50), kGreen);
  EXPECT_EQ(texture->GetPixel(150, 50), kBlack);
  Image area = ScreenCapture::ReadScreen(Rect(180, 90, 50, 50));  // clipped to the screen
  EXPECT_EQ(area.width, 20);
  EXPECT_EQ(area.height, 10);
  EXPECT_TRUE(ScreenCapture::ReadScreen(Rect(300, 0, 10, 10)).pixels.empty());
}

}  // namespace

namespace {

// A behaviour whose GUI pass records the frame, to see the draw come after it.
class GuiProbe : public engine::Behaviour {
 public:
  void OnGui() override { guiFrames.push_back(engine::Time::FrameCount()); }
  std::vector<int64_t> guiFrames;
};

TEST_F(RendererTest, AttachedRendererDrawsEachFrameAfterTheGuiPass) {
  auto* probe = SceneObject::Create("Probe")->AddComponent<GuiProbe>();
  SceneObject::Create("Eye")->AddComponent<Camera>();
  std::vector<int64_t> seen;
  uint64_t hook = Renderer::AddCameraHook([&](Camera&) {
    // The camera hook runs inside the draw, after this frame's GUI pass.
    seen.push_back(probe->guiFrames.empty() ? -1 : probe->guiFrames.back());
  });
  renderer_->Attach();
  EXPECT_EQ(Renderer::Current(), renderer_.get());
  Frame();
  Frame();
  EXPECT_EQ(renderer_->DrawnFrame(), engine_->FrameCount());
  EXPECT_EQ(seen, (std::vector<int64_t>{1, 2}));
  renderer_->Detach();
  Frame();
  EXPECT_EQ(seen.size(), 2u);
  EXPECT_EQ(Renderer::Current(), nullptr);
  Renderer::RemoveCameraHook(hook);
}

// Moves an image in the GUI pass, after which only the frame loop lays the canvas out.
class GuiMover : public engine::Behaviour {
 public:
  void OnGui() override {
    if (target) target->SetAnchoredPosition({-50, 0});
  }
  RectTransform* target = nullptr;
};

TEST_F(RendererTest, AttachedRendererDrawsTheLayoutOfTheSameFrame) {
  ui::Canvas* canvas = MakeCanvas();
  ui::Image* image = MakeImage(canvas->GetSceneObject(), {50, 0}, {40, 20}, Color::Red());
  SceneObject::Create("Mover")->AddComponent<GuiMover>()->target = RectTransform::Of(*image->GetSceneObject());
  renderer_->Attach();
  Frame();
  EXPECT_EQ(Pixel(50, 50), kRed);
  EXPECT_EQ(Pixel(150, 50), kBlack);
  renderer_->Detach();
}

}  // namespace

namespace {

// Two quads side by side: the left one plain, the right one with a second UV set.
class TwoQuads : public engine::ui::Graphic {
 public:
  std::shared_ptr<Texture2D> texture;
  [[nodiscard]] std::shared_ptr<Texture2D> GetMainTexture() const override { return texture; }

 protected:
  void PopulateMesh(ui::VertexHelper& vh) override {
    for (int q = 0; q < 2; ++q) {
      ui::UIVertex v[4];
      const float x0 = q == 0 ? -50.0f : 0.0f, x1 = x0 + 50;
      const Vector2 pos[4] = {{x0, -25}, {x0, 25}, {x1, 25}, {x1, -25}};
      const Vector2 uv[4] = {{0, 0}, {0, 1}, {1, 1}, {1, 0}};
      for (int k = 0; k < 4; ++k) {
        v[k].position = Vector3(pos[k]);
        v[k].uv0 = uv[k];
        if (q == 1) v[k].uv1 = {0.25f + uv[k].x * 0.5f, 0.25f + uv[k].y * 0.5f};
      }
      vh.AddQuad(v);
    }
  }
};

const ClassRegistration kTwoQuads = Describe<TwoQuads>("Test.TwoQuads");

std::shared_ptr<Texture2D> Solid(Color32 c) {
  auto t = std::make_shared<Texture2D>(16, 16);
  t->SetPixels32(std::vector<Color32>(256, c));
  t->Apply();
  return t;
}

TEST_F(RendererTest, EmojiShaderSamplesTheAtlasWhereTheSecondUvSetIsSet) {
  ui::Canvas* canvas = MakeCanvas();
  SceneObject* so = SceneObject::Create("Emoji", canvas->GetSceneObject());
  so->AddComponent<RectTransform>();
  auto* g = so->AddComponent<TwoQuads>();
  g->texture = Solid(kRed);
  g->material = std::make_shared<Material>("emoji", "UI/Emoji");
  g->material->SetTexture("_EmojiTex", Solid(kGreen));
  Draw();
  EXPECT_EQ(Pixel(75, 50), kRed);
  EXPECT_EQ(Pixel(125, 50), kGreen);
  g->material->SetShaderName("UI/Default");  // the second set is ignored
  Draw();
  EXPECT_EQ(Pixel(125, 50), kRed);
}

}  // namespace

namespace {

// A mesh effect gone wrong: it moves the top-left corner to `x`.
class WildPositions : public engine::ui::BaseMeshEffect {
 public:
  float x = 0;
  void ModifyMesh(ui::VertexHelper& vh) override {
    if (vh.vertices.size() > 1) vh.vertices[1].position.x = x;
  }
};
const ClassRegistration kWild = Describe<WildPositions>("Test.WildPositions");

TEST_F(RendererTest, WildPositionsDropTheirTrianglesOnly) {
  for (float wild : {std::nanf(""), std::numeric_limits<float>::infinity(), -1e30f}) {
    SCOPED_TRACE(wild);
    SceneObject* root = MakeCanvas()->GetSceneObject();
    ui::Image* bad = MakeImage(root, {-50, 0}, {40, 40}, Color::Red());
    bad->GetSceneObject()->AddComponent<WildPositions>()->x = wild;
    MakeImage(root, {50, 0}, {40, 40}, Color::Green());
    Draw();
    EXPECT_EQ(Pixel(150, 50), kGreen);
    EXPECT_EQ(Pixel(40, 60), kBlack);  // the top-left triangle held the wild corner
    EXPECT_EQ(Pixel(60, 40), kRed);    // the other one draws
    DestroyImmediate(root);
  }
}

}  // namespace

namespace {

TEST_F(RendererTest, AResizedScreenDrawsTexturesAgain) {
  // An offscreen target remakes its SDL renderer on a resize, and the textures went with it.
  auto texture = std::make_shared<Texture2D>(8, 8);
  texture->SetPixels32(std::vector<Color32>(64, kGreen));
  texture->Apply();
  ui::Canvas* canvas = MakeCanvas();
  ui::Image* image = MakeImage(canvas->GetSceneObject(), {0, 0}, {40, 40}, Color::White());
  image->sprite = Sprite::Create(texture, Rect(0, 0, 8, 8), {0.5f, 0.5f});
  Draw();
  EXPECT_EQ(Pixel(100, 50), kGreen);
  Screen::SetSize(120, 80);
  Draw();
  EXPECT_EQ(Pixel(60, 40), kGreen);
  Screen::SetSize(200, 100);
  Draw();
  EXPECT_EQ(Pixel(100, 50), kGreen);
}

}  // namespace
