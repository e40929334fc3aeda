#pragma once
// A screen for pointer tests: a 400 x 400 screen, an overlay canvas with a graphic raycaster, and
// an event system whose input module reads a SyntheticInput the test drives. Screen point
// (200, 200) is the canvas centre; Rect(x, y, w, h) below is in canvas space (centre origin).

#include <memory>
#include <string>
#include <vector>

#include "engine/events/base_input.h"
#include "engine/events/event_system.h"
#include "engine/events/handlers.h"
#include "engine/events/input_module.h"
#include "engine/scene/screen.h"
#include "engine/ui/canvas.h"
#include "engine/ui/graphic.h"
#include "engine/ui/raycast.h"
#include "engine/ui/rect_transform.h"
#include "support/engine_test.h"

namespace ui_test {

using namespace engine;
using events::EventTriggerType;
using events::PointerEventData;

// Every notification that reaches a recorder, as "Object:Event".
inline std::vector<std::string>& Journal() {
  static std::vector<std::string> j;
  return j;
}

inline void Note(const Component& c, std::string_view what) {
  Journal().push_back(c.GetSceneObject()->GetName() + ":" + std::string(what));
}

// Takes pointer presence and clicks only (a list cell).
class ClickRecorder : public Behaviour,
                      public events::IPointerEnterHandler,
                      public events::IPointerExitHandler,
                      public events::IPointerDownHandler,
                      public events::IPointerUpHandler,
                      public events::IPointerClickHandler {
 public:
  void OnPointerEnter(PointerEventData&) override { Note(*this, "Enter"); }
  void OnPointerExit(PointerEventData&) override { Note(*this, "Exit"); }
  void OnPointerDown(PointerEventData&) override { Note(*this, "Down"); }
  void OnPointerUp(PointerEventData&) override { Note(*this, "Up"); }
  void OnPointerClick(PointerEventData& d) override { Note(*this, "Click" + std::to_string(d.clickCount)); }
};

// Takes everything a pointer can send.
class FullRecorder : public ClickRecorder,
                     public events::IInitializePotentialDragHandler,
                     public events::IBeginDragHandler,
                     public events::IDragHandler,
                     public events::IEndDragHandler,
                     public events::IDropHandler,
                     public events::IScrollHandler,
                     public events::ISelectHandler,
                     public events::IDeselectHandler {
 public:
  void OnInitializePotentialDrag(PointerEventData&) override { Note(*this, "InitDrag"); }
  void OnBeginDrag(PointerEventData&) override { Note(*this, "BeginDrag"); }
  void OnDrag(PointerEventData&) override { Note(*this, "Drag"); }
  void OnEndDrag(PointerEventData&) override { Note(*this, "EndDrag"); }
  void OnDrop(PointerEventData&) override { Note(*this, "Drop"); }
  void OnScroll(PointerEventData&) override { Note(*this, "Scroll"); }
  void OnSelect(events::BaseEventData&) override { Note(*this, "Select"); }
  void OnDeselect(events::BaseEventData&) override { Note(*this, "Deselect"); }
};

class UiTest : public test_support::EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    Journal().clear();
    Screen::SetSize(400, 400);
    canvas_ = SceneObject::Create("Canvas");
    canvas_->AddComponent<RectTransform>();
    canvasComponent_ = canvas_->AddComponent<ui::Canvas>();
    canvas_->AddComponent<ui::GraphicRaycaster>();
    SceneObject* es = SceneObject::Create("EventSystem");
    eventSystem_ = es->AddComponent<events::EventSystem>();
    module_ = es->AddComponent<events::StandaloneInputModule>();
    input_ = std::make_shared<events::SyntheticInput>();
    module_->SetInputOverride(input_);
    ui::Canvas::ForceUpdateCanvases();
  }
  void TearDown() override {
    Journal().clear();
    EngineTest::TearDown();
    Screen::SetSize(width_, height_);
  }

  // A UI element with a graphic (so rays hit it) placed by its centre and size in canvas space.
  SceneObject* Element(const std::string& name, SceneObject* parent, Vector2 centre, Vector2 size) {
    SceneObject* so = SceneObject::Create(name, parent ? parent : canvas_);
    auto* rt = so->AddComponent<RectTransform>();
    rt->SetSizeDelta(size);
    rt->SetAnchoredPosition(centre);
    so->AddComponent<ui::Graphic>();
    return so;
  }

  // A rectangle filling its parent's (with a graphic, so that rays hit it, when asked).
  static SceneObject* Stretched(const std::string& name, SceneObject* parent, bool withGraphic = false) {
    SceneObject* so = SceneObject::Create(name, parent);
    auto* rt = so->AddComponent<RectTransform>();
    rt->SetAnchorMin({0, 0});
    rt->SetAnchorMax({1, 1});
    rt->SetSizeDelta({0, 0});
    if (withGraphic) so->AddComponent<ui::Graphic>();
    return so;
  }

  // One frame of input: the state set by `set`, then the frame, then the edges end.
  template <class F>
  void Step(F&& set) {
    set(*input_);
    Frame();
    input_->NextFrame();
  }
  void Press(int finger, Vector2 p) { Step([&](auto& in) { in.TouchDown(finger, p); }); }
  void Move(int finger, Vector2 p) { Step([&](auto& in) { in.TouchMove(finger, p); }); }
  void Release(int finger) { Step([&](auto& in) { in.TouchUp(finger); }); }
  void Click(Vector2 p) {
    Press(0, p);
    Release(0);
  }

  SceneObject* canvas_ = nullptr;
  ui::Canvas* canvasComponent_ = nullptr;
  events::EventSystem* eventSystem_ = nullptr;
  events::StandaloneInputModule* module_ = nullptr;
  std::shared_ptr<events::SyntheticInput> input_;
  int width_ = Screen::Width(), height_ = Screen::Height();
};

}  // namespace ui_test
