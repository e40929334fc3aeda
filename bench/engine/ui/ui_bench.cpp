// A canvas of 1,000 images rebuilt after a resize beside the floor it is measured against: a loop
// that writes the same vertices and indices straight into reused arrays from the same rectangles.
// Every iteration changes the screen size, so every image's rectangle changes and each one is
// laid out and rebuilt by the canvas update. The ratio is printed at the end (floor 2x).

#include <memory>
#include <vector>

#include "engine/core/log.h"
#include "engine/scene/engine.h"
#include "engine/scene/scene_object.h"
#include "engine/scene/screen.h"
#include "engine/ui/canvas.h"
#include "engine/ui/graphic.h"
#include "engine/ui/rect_transform.h"
#include "figures.h"

namespace {

using namespace engine;

constexpr int kColumns = 40, kRows = 25;  // 1,000 cells, each anchored to a share of the screen

Vector2 AnchorMin(int i) { return {float(i % kColumns) / kColumns, float(i / kColumns) / kRows}; }
Vector2 AnchorMax(int i) { return AnchorMin(i) + Vector2(1.0f / kColumns, 1.0f / kRows); }

void BM_CanvasRebuildAfterResize(benchmark::State& state) {
  Log::SetStderrEnabled(false);
  Engine e;
  SceneObject* root = SceneObject::Create("Canvas");
  root->AddComponent<RectTransform>();
  auto* canvas = root->AddComponent<ui::Canvas>();
  std::vector<ui::Image*> images;
  for (int i = 0; i < kColumns * kRows; ++i) {
    SceneObject* cell = SceneObject::Create("Cell", root);
    auto* rt = cell->AddComponent<RectTransform>();
    rt->SetAnchorMin(AnchorMin(i));
    rt->SetAnchorMax(AnchorMax(i));
    rt->SetSizeDelta({-2, -2});
    images.push_back(cell->AddComponent<ui::Image>());
  }
  int flip = 0;
  for (auto _ : state) {
    Screen::SetSize(flip ? 1080 : 1200, flip ? 1920 : 2000);
    flip ^= 1;
    canvas->UpdateCanvas();
    benchmark::DoNotOptimize(images.back()->Mesh().vertices.data());
  }
  Screen::SetSize(1080, 1920);
}
BENCHMARK(BM_CanvasRebuildAfterResize);

// The same rectangles (cell shares of the screen, 1 unit in from each side) written as four
// vertices and six indices each into arrays kept from one iteration to the next.
void BM_WriteSameVertices(benchmark::State& state) {
  struct Mesh {
    std::vector<ui::UIVertex> vertices;
    std::vector<uint32_t> indices;
  };
  std::vector<Mesh> meshes(kColumns * kRows);
  int flip = 0;
  for (auto _ : state) {
    Vector2 screen = flip ? Vector2(1080, 1920) : Vector2(1200, 2000);
    flip ^= 1;
    for (int i = 0; i < kColumns * kRows; ++i) {
      Vector2 a = AnchorMin(i), b = AnchorMax(i);
      Vector2 lo(a.x * screen.x, a.y * screen.y), hi(b.x * screen.x, b.y * screen.y);
      Vector2 half = (hi - lo) * 0.5f - Vector2(1, 1);
      Mesh& m = meshes[static_cast<size_t>(i)];
      m.vertices.clear();
      m.indices.clear();
      const Vector2 p[4] = {{-half.x, -half.y}, {-half.x, half.y}, {half.x, half.y}, {half.x, -half.y}};
      const Vector2 t[4] = {{0, 0}, {0, 1}, {1, 1}, {1, 0}};
      for (int k = 0; k < 4; ++k) {
        ui::UIVertex v;
        v.position = {p[k].x, p[k].y, 0};
        v.uv0 = t[k];
        m.vertices.push_back(v);
      }
      m.indices.insert(m.indices.end(), {0, 1, 2, 2, 3, 0});
    }
    benchmark::DoNotOptimize(meshes.back().vertices.data());
  }
}
BENCHMARK(BM_WriteSameVertices);

}  // namespace

int main(int argc, char** argv) {
  return bench::RunWithFigures(argc, argv,
                               {{"canvas of 1,000 images rebuilt after a resize vs writing the same vertices",
                                 "BM_CanvasRebuildAfterResize", "BM_WriteSameVertices", 2.0}});
}
