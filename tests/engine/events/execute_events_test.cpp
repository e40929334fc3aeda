// Delivery and hits: the nearest handler up from an object, executing on a chosen object, event
// triggers that take only their own notifications, several event systems with one current, and
// the ray cast's order and filters (sort order, draw order, targets, groups, turned faces).

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/camera/camera.h"
#include "engine/events/event_trigger.h"
#include "engine/events/execute_events.h"
#include "ui_fixture.h"

namespace {

using namespace ui_test;
using events::ExecuteEvents;

class Thrower : public Behaviour, public events::IPointerClickHandler {
 public:
  void OnPointerClick(PointerEventData&) override { throw std::runtime_error("boom"); }
};

// Takes drags only.
class DragRecorder : public Behaviour,
                     public events::IInitializePotentialDragHandler,
                     public events::IBeginDragHandler,
                     public events::IDragHandler,
                     public events::IEndDragHandler {
 public:
  void OnInitializePotentialDrag(PointerEventData&) override { Note(*this, "InitDrag"); }
  void OnBeginDrag(PointerEventData&) override { Note(*this, "BeginDrag"); }
  void OnDrag(PointerEventData&) override { Note(*this, "Drag"); }
  void OnEndDrag(PointerEventData&) override { Note(*this, "EndDrag"); }
};

class ExecuteEventsTest : public UiTest {
 protected:
  std::vector<std::string> HitNames(Vector2 p) {
    PointerEventData d(eventSystem_);
    d.position = p;
    std::vector<events::RaycastResult> hits;
    eventSystem_->RaycastAll(d, hits);
    std::vector<std::string> names;
    for (const auto& h : hits) names.push_back(h.gameObject.Get()->GetName());
    return names;
  }
};

TEST_F(ExecuteEventsTest, TheNearestHandlerUpFromTheObjectTakesIt) {
  SceneObject* top = SceneObject::Create("Top");
  top->AddComponent<ClickRecorder>();
  SceneObject* middle = SceneObject::Create("Middle", top);
  auto* middleRecorder = middle->AddComponent<ClickRecorder>();
  SceneObject* leaf = SceneObject::Create("Leaf", middle);
  PointerEventData d(eventSystem_);

  EXPECT_EQ(ExecuteEvents::ExecuteHierarchy(leaf, d, EventTriggerType::PointerClick), middle);
  middleRecorder->SetEnabled(false);  // a disabled handler is passed over
  EXPECT_EQ(ExecuteEvents::ExecuteHierarchy(leaf, d, EventTriggerType::PointerClick), top);
  EXPECT_EQ(ExecuteEvents::GetEventHandler(leaf, EventTriggerType::Drag), nullptr);
  EXPECT_FALSE(ExecuteEvents::Execute(leaf, d, EventTriggerType::PointerClick));  // only that object
  EXPECT_EQ(Journal(), (std::vector<std::string>{"Middle:Click0", "Top:Click0"}));

  top->SetActive(false);
  EXPECT_EQ(ExecuteEvents::ExecuteHierarchy(leaf, d, EventTriggerType::PointerClick), nullptr);
}

TEST_F(ExecuteEventsTest, AThrowingHandlerIsLoggedAndTheOthersStillRun) {
  SceneObject* so = SceneObject::Create("Both");
  so->AddComponent<Thrower>();
  so->AddComponent<ClickRecorder>();
  PointerEventData d(eventSystem_);
  EXPECT_TRUE(ExecuteEvents::Execute(so, d, EventTriggerType::PointerClick));
  EXPECT_EQ(Journal(), (std::vector<std::string>{"Both:Click0"}));
  EXPECT_TRUE(HasLog("boom", LogType::Error));
}

// Clicks one object's handlers in order; the first one changes the object while they run.
class Rearranger : public Behaviour, public events::IPointerClickHandler {
 public:
  std::function<void()> onClick;
  void OnPointerClick(PointerEventData&) override {
    Note(*this, "Rearranger");
    if (onClick) onClick();
  }
};
class Numbered : public Behaviour, public events::IPointerClickHandler {
 public:
  int number = 0;
  void OnPointerClick(PointerEventData&) override { Note(*this, std::to_string(number)); }
};

TEST_F(ExecuteEventsTest, HandlersChangingTheirObjectMeanwhileAreHonoured) {
  SceneObject* so = SceneObject::Create("Row");
  auto* first = so->AddComponent<Rearranger>();
  std::vector<Numbered*> numbered;
  for (int i = 1; i <= 6; ++i) {  // more handlers than are kept on the stack
    numbered.push_back(so->AddComponent<Numbered>());
    numbered.back()->number = i;
  }
  first->onClick = [&] {
    numbered[1]->SetEnabled(false);       // 2: disabled before its turn, passed over
    DestroyImmediate(numbered[4]);        // 5: gone before its turn
    so->AddComponent<Numbered>()->number = 7;  // added meanwhile: not in this round
  };
  PointerEventData d(eventSystem_);
  EXPECT_TRUE(ExecuteEvents::Execute(so, d, EventTriggerType::PointerClick));
  EXPECT_EQ(Journal(), (std::vector<std::string>{"Row:Rearranger", "Row:1", "Row:3", "Row:4", "Row:6"}));
  Journal().clear();
  first->onClick = nullptr;
  EXPECT_TRUE(ExecuteEvents::Execute(so, d, EventTriggerType::PointerClick));
  EXPECT_EQ(Journal(), (std::vector<std::string>{"Row:Rearranger", "Row:1", "Row:3", "Row:4", "Row:6", "Row:7"}));
}

TEST_F(ExecuteEventsTest, PointerNotificationsRefuseOtherEventData) {
  SceneObject* so = SceneObject::Create("R");
  so->AddComponent<ClickRecorder>();
  events::BaseEventData base(eventSystem_);
  EXPECT_FALSE(ExecuteEvents::Execute(so, base, EventTriggerType::PointerClick));
  EXPECT_TRUE(Journal().empty());
  EXPECT_TRUE(HasLog("PointerClick needs pointer event data", LogType::Error));
}

TEST_F(ExecuteEventsTest, EventTriggerTakesOnlyItsOwnNotifications) {
  SceneObject* parent = Element("Parent", nullptr, {0, 0}, {200, 200});
  parent->AddComponent<DragRecorder>();
  SceneObject* child = Element("Child", parent, {0, 0}, {100, 100});
  auto* trigger = child->AddComponent<events::EventTrigger>();
  std::vector<std::string> seen;
  trigger->GetOrAdd(EventTriggerType::PointerClick).callback.AddListener([&](events::BaseEventData& d) {
    seen.push_back("click " + std::to_string(static_cast<PointerEventData&>(d).clickCount));
  });
  auto key = std::make_shared<events::ListenerKey>();
  trigger->GetOrAdd(EventTriggerType::PointerClick).callback.AddListener(
      [&](events::BaseEventData&) { seen.push_back("second"); }, key);

  Press(0, {200, 200});
  Move(0, {260, 200});
  Release(0);
  // The drag went past the trigger to the parent; the trigger took the press but, as the press
  // became the parent's drag, no click.
  EXPECT_TRUE(seen.empty());
  EXPECT_EQ(Journal(),
            (std::vector<std::string>{"Parent:InitDrag", "Parent:BeginDrag", "Parent:Drag", "Parent:EndDrag"}));
  Frame(1);
  Click({200, 200});
  EXPECT_EQ(seen, (std::vector<std::string>{"click 1", "second"}));

  trigger->GetOrAdd(EventTriggerType::PointerClick).callback.RemoveListenerByKey([&](const auto& k) {
    return k == key;
  });
  seen.clear();
  // Executing on a chosen object delivers there directly.
  PointerEventData d(eventSystem_);
  d.clickCount = 7;
  EXPECT_TRUE(ExecuteEvents::Execute(child, d, EventTriggerType::PointerClick));
  EXPECT_EQ(seen, (std::vector<std::string>{"click 7"}));
}

TEST_F(ExecuteEventsTest, OnlyTheCurrentEventSystemProcessesInput) {
  Element("A", nullptr, {0, 0}, {100, 100})->AddComponent<ClickRecorder>();
  SceneObject* second = SceneObject::Create("Second");
  auto* es2 = second->AddComponent<events::EventSystem>();
  auto* module2 = second->AddComponent<events::StandaloneInputModule>();
  auto input2 = std::make_shared<events::SyntheticInput>();
  module2->SetInputOverride(input2);

  EXPECT_EQ(events::EventSystem::Current(), eventSystem_);  // the first enabled
  EXPECT_EQ(events::EventSystem::All().size(), 2u);
  auto clickOn = [&](events::SyntheticInput& in) {
    in.TouchDown(0, {200, 200});
    Frame();
    in.NextFrame();
    in.TouchUp(0);
    Frame();
    in.NextFrame();
  };
  clickOn(*input2);
  EXPECT_TRUE(Journal().empty());

  events::EventSystem::SetCurrent(es2);
  EXPECT_EQ(events::EventSystem::Current(), es2);
  clickOn(*input2);
  EXPECT_EQ(Journal(), (std::vector<std::string>{"A:Enter", "A:Down", "A:Up", "A:Click1", "A:Exit"}));

  es2->SetEnabled(false);
  EXPECT_EQ(events::EventSystem::Current(), eventSystem_);
  second->SetActive(false);
  eventSystem_->SetEnabled(false);
  EXPECT_EQ(events::EventSystem::Current(), nullptr);
}

TEST_F(ExecuteEventsTest, RaycastsHonourSortOrderDrawOrderTargetsAndGroups) {
  Element("Back", nullptr, {0, 0}, {200, 200});
  SceneObject* front = Element("Front", nullptr, {0, 0}, {100, 100});
  EXPECT_EQ(HitNames({200, 200}), (std::vector<std::string>{"Front", "Back"}));
  EXPECT_EQ(HitNames({280, 200}), (std::vector<std::string>{"Back"}));

  // A second canvas sorted above the first wins wherever it has a graphic.
  SceneObject* overlay = SceneObject::Create("Overlay");
  overlay->AddComponent<RectTransform>();
  overlay->AddComponent<ui::Canvas>()->sortingOrder = 5;
  overlay->AddComponent<ui::GraphicRaycaster>();
  ui::Canvas::ForceUpdateCanvases();
  SceneObject* popup = Element("Popup", overlay, {50, 0}, {100, 100});
  EXPECT_EQ(HitNames({250, 200}), (std::vector<std::string>{"Popup", "Front", "Back"}));
  canvasComponent_->sortingOrder = 9;
  EXPECT_EQ(HitNames({250, 200}), (std::vector<std::string>{"Front", "Back", "Popup"}));
  canvasComponent_->sortingOrder = 0;

  popup->GetComponent<ui::Graphic>()->raycastTarget = false;
  EXPECT_EQ(HitNames({250, 200}), (std::vector<std::string>{"Front", "Back"}));

  // A group that does not block lets rays through everything below it...
  auto* group = front->AddComponent<ui::CanvasGroup>();
  group->blocksRaycasts = false;
  EXPECT_EQ(HitNames({200, 200}), (std::vector<std::string>{"Back"}));
  // ...unless a group below ignores its parents.
  SceneObject* inner = Element("Inner", front, {0, 0}, {50, 50});
  inner->AddComponent<ui::CanvasGroup>()->ignoreParentGroups = true;
  EXPECT_EQ(HitNames({200, 200}), (std::vector<std::string>{"Inner", "Back"}));
  group->blocksRaycasts = true;

  // Inactive objects and disabled graphics take no hits.
  inner->SetActive(false);
  front->GetComponent<ui::Graphic>()->SetEnabled(false);
  EXPECT_EQ(HitNames({200, 200}), (std::vector<std::string>{"Back"}));
}

TEST_F(ExecuteEventsTest, AFaceTurnedAboutItsAxisIsHitWhereItShows) {
  SceneObject* card = Element("Card", nullptr, {0, 0}, {200, 100});
  card->SetLocalEulerAngles({0, 60, 0});  // 200 wide turned 60 degrees: 100 wide on screen
  EXPECT_EQ(HitNames({200 + 45, 200}), (std::vector<std::string>{"Card"}));
  EXPECT_TRUE(HitNames({200 + 60, 200}).empty());
  card->SetLocalEulerAngles({0, 180, 0});  // its back faces the viewer
  EXPECT_TRUE(HitNames({200, 200}).empty());
  card->SetLocalEulerAngles({0, 90, 0});  // edge on
  EXPECT_TRUE(HitNames({200, 200}).empty());
}

TEST_F(ExecuteEventsTest, CameraAndWorldCanvasesAreHitThroughTheirCamera) {
  // A camera canvas fills its camera's view wherever the camera is: the card at canvas (100, 0)
  // is at screen 275..325 as on the overlay, for a plain orthographic camera and for a turned
  // perspective one alike.
  SceneObject* eye = SceneObject::Create("Eye");
  auto* cam = eye->AddComponent<Camera>();
  cam->orthographic = true;
  cam->orthographicSize = 200;
  eye->SetPosition({100, 0, -10});
  canvasComponent_->renderMode = ui::Canvas::RenderMode::ScreenSpaceCamera;
  canvasComponent_->worldCamera = Handle<Camera>(cam);
  Element("Card", nullptr, {100, 0}, {50, 50});
  ui::Canvas::ForceUpdateCanvases();
  EXPECT_EQ(HitNames({300, 200}), (std::vector<std::string>{"Card"}));
  EXPECT_TRUE(HitNames({200, 200}).empty());
  cam->orthographic = false;
  eye->SetLocalEulerAngles({20, 150, 0});  // looking back along -z: faces turned with it are hit
  ui::Canvas::ForceUpdateCanvases();
  EXPECT_EQ(HitNames({300, 200}), (std::vector<std::string>{"Card"}));
  EXPECT_EQ(HitNames({276, 176}), (std::vector<std::string>{"Card"}));
  EXPECT_TRUE(HitNames({200, 200}).empty());
  // Only inside the camera's screen area: on the left half the canvas is 200 wide, the card at
  // screen 175..225 is cut by the area's edge at 200.
  cam->rect = {0, 0, 0.5f, 1};
  ui::Canvas::ForceUpdateCanvases();
  EXPECT_EQ(HitNames({190, 200}), (std::vector<std::string>{"Card"}));
  EXPECT_TRUE(HitNames({210, 200}).empty());
  cam->rect = {0, 0, 1, 1};

  // A camera canvas without its camera is an overlay.
  canvasComponent_->worldCamera = nullptr;
  ui::Canvas::ForceUpdateCanvases();
  EXPECT_EQ(HitNames({300, 200}), (std::vector<std::string>{"Card"}));
  // A world canvas without one is seen through the main camera: the canvas stays at the world
  // origin, one world unit a pixel, the card at world x 75..125: on screen 175..225.
  eye->SetLocalEulerAngles({0, 0, 0});
  cam->orthographic = true;
  eye->SetTag("MainCamera");
  canvasComponent_->renderMode = ui::Canvas::RenderMode::WorldSpace;
  EXPECT_EQ(HitNames({200, 200}), (std::vector<std::string>{"Card"}));
  EXPECT_TRUE(HitNames({300, 200}).empty());
}

}  // namespace
