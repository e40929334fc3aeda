// A canvas of 1,000 textured images drawn by the renderer beside the floor it is measured
// against: one raw SDL_RenderGeometry call of the same 6,000 vertices with the same texture on
// the same kind of target. Both clear first and flush the rasteriser at the end, so each
// iteration is one whole frame of pixels. The ratio is printed at the end (floor 1.2x). The
// masked variants show what each kind of mask adds to the same frame.

#include <SDL.h>

#include <memory>
#include <vector>

#include "engine/assets/sprite.h"
#include "engine/assets/texture.h"
#include "engine/core/log.h"
#include "engine/render/renderer.h"
#include "engine/scene/engine.h"
#include "engine/scene/scene_object.h"
#include "engine/scene/screen.h"
#include "engine/ui/canvas.h"
#include "engine/ui/graphic.h"
#include "engine/ui/masks.h"
#include "engine/ui/rect_transform.h"
#include "figures.h"

namespace {

using namespace engine;

constexpr int kColumns = 40, kRows = 25;
constexpr int kWidth = 1080, kHeight = 1920;

std::shared_ptr<Texture2D> Picture() {
  auto t = std::make_shared<Texture2D>(64, 64);
  std::vector<Color32> px;
  for (int y = 0; y < 64; ++y) {
    for (int x = 0; x < 64; ++x) px.emplace_back(uint8_t(x * 4), uint8_t(y * 4), 128, 255);
  }
  t->SetPixels32(px);
  t->Apply();
  return t;
}

// Cell i of the grid in screen pixels (y up), 1 pixel in from each side.
Rect Cell(int i) {
  float w = float(kWidth) / kColumns, h = float(kHeight) / kRows;
  return {float(i % kColumns) * w + 1, float(i / kColumns) * h + 1, w - 2, h - 2};
}

// White inside a centred circle, transparent outside: a mask with a shape.
std::shared_ptr<Texture2D> Disc() {
  auto t = std::make_shared<Texture2D>(64, 64);
  std::vector<Color32> px;
  for (int y = 0; y < 64; ++y) {
    for (int x = 0; x < 64; ++x) {
      const bool in = (x - 31.5f) * (x - 31.5f) + (y - 31.5f) * (y - 31.5f) <= 31.5f * 31.5f;
      px.emplace_back(255, 255, 255, in ? 255 : 0);
    }
  }
  t->SetPixels32(px);
  t->Apply();
  return t;
}

enum class Masked { None, Shape, Turned, Soft };

// The grid of images, under a full-screen mask of the given kind.
void DrawGrid(benchmark::State& state, Masked masked) {
  Log::SetStderrEnabled(false);
  Screen::SetSize(kWidth, kHeight);
  Engine e;
  SceneObject* root = SceneObject::Create("Canvas");
  root->AddComponent<RectTransform>();
  root->AddComponent<ui::Canvas>();
  SceneObject* parent = root;
  if (masked != Masked::None) {
    parent = SceneObject::Create("Mask", root);
    parent->AddComponent<RectTransform>()->SetSizeDelta({kWidth, kHeight});
    switch (masked) {
      case Masked::Shape:
        parent->AddComponent<ui::Image>()->sprite = Sprite::Create(Disc(), Rect(0, 0, 64, 64), {0.5f, 0.5f});
        parent->AddComponent<ui::Mask>()->showMaskGraphic = false;
        break;
      case Masked::Turned:
        parent->SetLocalEulerAngles({0, 0, 10});
        parent->AddComponent<ui::RectMask2D>();
        break;
      case Masked::Soft: parent->AddComponent<ui::RectMask2D>()->SetSoftness({60, 60}); break;
      case Masked::None: break;
    }
  }
  auto sprite = Sprite::Create(Picture(), Rect(0, 0, 64, 64), {0.5f, 0.5f});
  for (int i = 0; i < kColumns * kRows; ++i) {
    SceneObject* so = SceneObject::Create("Cell", parent);
    auto* rt = so->AddComponent<RectTransform>();
    Rect c = Cell(i);
    rt->SetSizeDelta(c.Size());
    rt->SetAnchoredPosition(c.Center() - Vector2(kWidth / 2.0f, kHeight / 2.0f));
    so->AddComponent<ui::Image>()->sprite = sprite;
  }
  render::Renderer renderer(render::RenderTarget::Offscreen(kWidth, kHeight));
  renderer.DrawFrame(false, false);
  for (auto _ : state) {
    renderer.DrawFrame(false, false);
    SDL_RenderFlush(renderer.Target().Sdl());
  }
  state.counters["triangles"] = static_cast<double>(renderer.Stats().triangles);
  state.counters["calls"] = static_cast<double>(renderer.Stats().drawCalls);
}

void BM_DrawCanvasOf1000Images(benchmark::State& state) { DrawGrid(state, Masked::None); }
BENCHMARK(BM_DrawCanvasOf1000Images)->Unit(benchmark::kMillisecond);

// The same under a full-screen mask: a shape composited through a coverage layer, a rectangle
// turned 10 degrees (every triangle cut at its edges), and one with soft edges.
void BM_DrawCanvasOf1000ImagesUnderAShapedMask(benchmark::State& state) { DrawGrid(state, Masked::Shape); }
BENCHMARK(BM_DrawCanvasOf1000ImagesUnderAShapedMask)->Unit(benchmark::kMillisecond);
void BM_DrawCanvasOf1000ImagesUnderATurnedMask(benchmark::State& state) { DrawGrid(state, Masked::Turned); }
BENCHMARK(BM_DrawCanvasOf1000ImagesUnderATurnedMask)->Unit(benchmark::kMillisecond);
void BM_DrawCanvasOf1000ImagesUnderASoftMask(benchmark::State& state) { DrawGrid(state, Masked::Soft); }
BENCHMARK(BM_DrawCanvasOf1000ImagesUnderASoftMask)->Unit(benchmark::kMillisecond);

void BM_RawRenderGeometry(benchmark::State& state) {
  auto target = render::RenderTarget::Offscreen(kWidth, kHeight);
  SDL_Renderer* r = target->Sdl();
  auto picture = Picture();
  SDL_Texture* texture = SDL_CreateTexture(r, SDL_PIXELFORMAT_RGBA32, SDL_TEXTUREACCESS_STATIC, 64, 64);
  SDL_UpdateTexture(texture, nullptr, picture->PixelsForDrawing().data(), 64 * 4);
  SDL_SetTextureBlendMode(texture, SDL_BLENDMODE_BLEND);
  std::vector<SDL_Vertex> vertices;
  for (int i = 0; i < kColumns * kRows; ++i) {
    Rect c = Cell(i);
    float x0 = c.x, x1 = c.x + c.width, y0 = kHeight - (c.y + c.height), y1 = kHeight - c.y;  // y down
    const SDL_Vertex q[4] = {{{x0, y1}, {255, 255, 255, 255}, {0, 0}},
                             {{x0, y0}, {255, 255, 255, 255}, {0, 1}},
                             {{x1, y0}, {255, 255, 255, 255}, {1, 1}},
                             {{x1, y1}, {255, 255, 255, 255}, {1, 0}}};
    for (int k : {0, 1, 2, 2, 3, 0}) vertices.push_back(q[k]);
  }
  for (auto _ : state) {
    SDL_SetRenderDrawColor(r, 0, 0, 0, 255);
    SDL_RenderClear(r);
    SDL_RenderGeometry(r, texture, vertices.data(), static_cast<int>(vertices.size()), nullptr, 0);
    SDL_RenderFlush(r);
  }
  SDL_DestroyTexture(texture);
}
BENCHMARK(BM_RawRenderGeometry)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  return bench::RunWithFigures(argc, argv,
                               {{"canvas of 1,000 images drawn vs one raw SDL_RenderGeometry call of the same vertices",
                                 "BM_DrawCanvasOf1000Images", "BM_RawRenderGeometry", 1.2}});
}
