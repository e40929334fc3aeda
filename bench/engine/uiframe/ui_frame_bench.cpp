// Heap allocations and time of one frame of a UI screen, and of the parts of it that run every
// frame whatever happens: the pointer's ray cast, the notification to the selected object, the
// renderer's walk over a canvas (on a small target, so pixels do not hide the walk) and the
// console's GUI layer. Allocations are counted by replacing the global operator new; each
// benchmark reports them per iteration as "allocs" (what a steady frame should keep near 0).

#include <atomic>
#include <cstdlib>
#include <memory>
#include <new>
#include <vector>

#include "diag/screen_log.h"
#include "engine/assets/sprite.h"
#include "engine/assets/texture.h"
#include "engine/camera/camera.h"
#include "engine/core/clock.h"
#include "engine/core/log.h"
#include "engine/events/base_input.h"
#include "engine/events/event_system.h"
#include "engine/events/execute_events.h"
#include "engine/events/handlers.h"
#include "engine/events/input_module.h"
#include "engine/render/renderer.h"
#include "engine/scene/engine.h"
#include "engine/scene/scene_object.h"
#include "engine/scene/screen.h"
#include "engine/ui/canvas.h"
#include "engine/ui/graphic.h"
#include "engine/ui/raycast.h"
#include "engine/ui/rect_transform.h"
#include "figures.h"

namespace {
std::atomic<int64_t> gAllocations{0};
}  // namespace

void* operator new(std::size_t n) {
  gAllocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t n) { return operator new(n); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace {

using namespace engine;

constexpr int kSide = 200;
constexpr int kCells = 300;

class Selected : public Behaviour, public events::IUpdateSelectedHandler {
 public:
  void OnUpdateSelected(events::BaseEventData&) override { ++updates; }
  int updates = 0;
};

// A screen: a camera, an overlay canvas of small images with a raycaster, an event system whose
// mouse hovers over one of them, a selected object with a handful of components, and the console.
struct UiScreen {
  std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
  std::unique_ptr<Engine> engine;
  std::unique_ptr<render::Renderer> renderer;
  events::EventSystem* events = nullptr;
  std::shared_ptr<events::SyntheticInput> input = std::make_shared<events::SyntheticInput>();
  SceneObject* selected = nullptr;

  explicit UiScreen(bool console) {
    Log::SetStderrEnabled(false);
    Clock::Install(clock);
    engine::Screen::SetSize(kSide, kSide);
    engine = std::make_unique<Engine>();
    engine->SetUncapped(true);
    SceneObject* eye = SceneObject::Create("Main Camera");
    eye->SetTag("MainCamera");
    eye->AddComponent<Camera>()->orthographic = true;
    SceneObject* root = SceneObject::Create("Canvas");
    root->AddComponent<RectTransform>();
    root->AddComponent<ui::Canvas>();
    root->AddComponent<ui::GraphicRaycaster>();
    auto texture = std::make_shared<Texture2D>(8, 8);
    auto sprite = Sprite::Create(texture, Rect(0, 0, 8, 8), {0.5f, 0.5f});
    for (int i = 0; i < kCells; ++i) {
      SceneObject* so = SceneObject::Create("Cell", root);
      auto* rt = so->AddComponent<RectTransform>();
      rt->SetSizeDelta({8, 8});
      rt->SetAnchoredPosition({static_cast<float>(i % 20) * 10 - 95, static_cast<float>(i / 20) * 10 - 95});
      so->AddComponent<ui::Image>()->sprite = sprite;
    }
    selected = SceneObject::Create("Selected", root);
    selected->AddComponent<RectTransform>();
    selected->AddComponent<ui::Image>();
    selected->AddComponent<ui::CanvasGroup>();
    selected->AddComponent<Selected>();
    SceneObject* es = SceneObject::Create("EventSystem");
    events = es->AddComponent<events::EventSystem>();
    es->AddComponent<events::StandaloneInputModule>()->SetInputOverride(input);
    input->mousePosition = {105, 105};
    if (console) {
      auto* log = SceneObject::Create("console")->AddComponent<ScreenLog>();
      log->show = true;
    }
    renderer = std::make_unique<render::Renderer>(render::RenderTarget::Offscreen(kSide, kSide));
    renderer->Attach();
    Frame();
    events->SetSelectedGameObject(selected);
    for (int i = 0; i < 3; ++i) Frame();
  }
  ~UiScreen() {
    renderer.reset();
    engine.reset();
    Clock::Install(std::make_shared<RealClock>());
  }
  void Frame() {
    clock->Advance(1.0 / 60);
    engine->Step();
    input->NextFrame();
  }
};

template <class F>
void Measure(benchmark::State& state, F&& body) {
  const int64_t before = gAllocations.load();
  int64_t n = 0;
  for (auto _ : state) {
    body();
    ++n;
  }
  state.counters["allocs"] = n ? static_cast<double>(gAllocations.load() - before) / static_cast<double>(n) : 0;
}

void BM_UiFrame(benchmark::State& state) {
  UiScreen s(true);
  Measure(state, [&] { s.Frame(); });
}
BENCHMARK(BM_UiFrame)->Unit(benchmark::kMicrosecond);

void BM_RaycastAll(benchmark::State& state) {
  UiScreen s(false);
  events::PointerEventData data(s.events);
  data.position = {105, 105};
  std::vector<events::RaycastResult> hits;
  Measure(state, [&] {
    s.events->RaycastAll(data, hits);
    benchmark::DoNotOptimize(hits.data());
  });
}
BENCHMARK(BM_RaycastAll)->Unit(benchmark::kMicrosecond);

void BM_ExecuteOnSelected(benchmark::State& state) {
  UiScreen s(false);
  events::BaseEventData data(s.events);
  Measure(state, [&] {
    benchmark::DoNotOptimize(
        events::ExecuteEvents::Execute(s.selected, data, events::EventTriggerType::UpdateSelected));
  });
}
BENCHMARK(BM_ExecuteOnSelected)->Unit(benchmark::kMicrosecond);

void BM_DrawCanvas(benchmark::State& state) {
  UiScreen s(false);
  Measure(state, [&] { s.renderer->DrawFrame(false, false); });
}
BENCHMARK(BM_DrawCanvas)->Unit(benchmark::kMicrosecond);

void BM_DrawCanvasAndConsole(benchmark::State& state) {
  UiScreen s(true);
  Measure(state, [&] { s.renderer->DrawFrame(true, false); });
}
BENCHMARK(BM_DrawCanvasAndConsole)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  return bench::RunWithFigures(argc, argv, {});
}
