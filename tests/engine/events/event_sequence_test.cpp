// Press-move-release sequences: exactly which notifications reach which objects, in order, for
// taps, presses that wander off and back, drags that start on a list cell, cells hidden by a
// mask, two fingers at once, the mouse with hover, and double clicks.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/ui/masks.h"
#include "engine/ui/scroll_rect.h"
#include "ui_fixture.h"

namespace {

using namespace ui_test;

// A scroll rectangle that notes the drags and scrolls it receives.
class RecordingScrollRect : public ui::ScrollRect {
 public:
  // Each override notes the call before passing it on, so the journal shows the order of arrival
  // and the list still scrolls.
  void OnInitializePotentialDrag(PointerEventData& d) override {
    Note(*this, "InitDrag");
    ScrollRect::OnInitializePotentialDrag(d);
  }
  void OnBeginDrag(PointerEventData& d) override {
    Note(*this, "BeginDrag");
    ScrollRect::OnBeginDrag(d);
  }
  void OnDrag(PointerEventData& d) override {
    Note(*this, "Drag");
    ScrollRect::OnDrag(d);
  }
  void OnEndDrag(PointerEventData& d) override {
    Note(*this, "EndDrag");
    ScrollRect::OnEndDrag(d);
  }
  void OnScroll(PointerEventData& d) override {
    Note(*this, "Scroll");
    ScrollRect::OnScroll(d);
  }
};

// Builds one scene for the tests: A takes clicks and drags, B only clicks, and a list takes the
// drags while its cells take the clicks. Tests feed input frame by frame and compare the journal,
// whose entries read object:event.
class EventSequenceTest : public UiTest {
 protected:
  void SetUp() override {
    // Element positions count from the canvas centre at screen (200, 200), so A's (-100, 100) is
    // screen (100, 300).
    UiTest::SetUp();
    // A at screen (100, 300), B at (300, 300), each 100 x 100.
    Element("A", nullptr, {-100, 100}, {100, 100})->AddComponent<FullRecorder>();
    Element("B", nullptr, {100, 100}, {100, 100})->AddComponent<ClickRecorder>();
    // A horizontal list over screen x 100..300, y 50..150, masking its cells; its content is
    // 400 wide from the list's left edge, with cells 100 wide at content x 0..100 (Cell0, on
    // screen 100..200) and 200..300 (Cell2, on screen 300..400: outside the list, clipped).
    SceneObject* list = Element("List", nullptr, {0, -100}, {200, 100});
    list->AddComponent<ui::RectMask2D>();
    auto* scroll = list->AddComponent<RecordingScrollRect>();
    SceneObject* content = SceneObject::Create("Content", list);
    auto* crt = content->AddComponent<RectTransform>();
    // Anchors and pivot at the left middle pin the content's left edge to the list's left edge,
    // whatever the content's width.
    crt->SetAnchorMin({0, 0.5f});
    crt->SetAnchorMax({0, 0.5f});
    crt->SetPivot({0, 0.5f});
    crt->SetSizeDelta({400, 100});
    crt->SetAnchoredPosition({0, 0});
    scroll->content = Handle<RectTransform>(crt);
    scroll->vertical = false;
    // Cell positions count from the middle of the 400 wide content, at 200: -150 puts the centre
    // of Cell0 at 50, so it covers 0..100, and 50 puts the centre of Cell2 at 250, covering
    // 200..300.
    Element("Cell0", content, {-150, 0}, {100, 100})->AddComponent<ClickRecorder>();
    Element("Cell2", content, {50, 0}, {100, 100})->AddComponent<ClickRecorder>();
    Frame();
  }

  // The flag down is the button's state, not a change: a press is a call with true after one with
  // false.
  void Mouse(Vector2 p, bool down) {
    Step([&](events::SyntheticInput& in) {
      in.mousePosition = p;
      in.buttons[0] = down;
    });
  }
};

// kCell2 lies in the rectangle of Cell2 but outside the list's 100..300; kNowhere is outside every
// element.
const Vector2 kA{100, 300}, kB{300, 300}, kCell0{150, 100}, kCell2{350, 100}, kNowhere{20, 20};

TEST_F(EventSequenceTest, PointerSequencesGiveExactlyTheListedEvents) {
  struct Row {
    const char* name;
    std::function<void()> run;
    std::vector<std::string> expected;
  };
  const std::vector<Row> rows = {
      {"tap",
       [&] { Click(kA); },
       {"A:Enter", "A:Down", "A:InitDrag", "A:Up", "A:Click1", "A:Exit"}},
      {"press on A, drag onto B: A drags, no click, B only sees the pointer pass",
       [&] {
         // The hover moves on before the drag begins, hence A:Exit and B:Enter ahead of
         // A:BeginDrag. The drag stays with A, where the press began, even though the finger is
         // over B.
         Press(0, kA);
         Move(0, kB);
         Release(0);
       },
       {"A:Enter", "A:Down", "A:InitDrag", "A:Exit", "B:Enter", "A:BeginDrag", "A:Drag", "A:Up", "A:EndDrag",
        "B:Exit"}},
      {"press on B, release over A: no click anywhere",
       [&] {
         // B still gets its Up although the finger has left it, but a click needs the release over
         // the object that was pressed.
         Press(0, kB);
         Move(0, kA);
         Release(0);
       },
       {"B:Enter", "B:Down", "B:Exit", "A:Enter", "B:Up", "A:Exit"}},
      {"press on B, wander off and back, release on B: a click",
       [&] {
         // With no drag handler on B or above it, the movement does not turn into a drag and the
         // press survives the detour.
         Press(0, kB);
         Move(0, kA);
         Move(0, kB);
         Release(0);
       },
       {"B:Enter", "B:Down", "B:Exit", "A:Enter", "A:Exit", "B:Enter", "B:Up", "B:Click1", "B:Exit"}},
      {"a drag on a cell reaches the scroll rectangle; the cell lets go without a click",
       [&] {
         // The cell has no drag handler, so the drag goes to the list above it. When that drag
         // begins, the cell gets its Up early, before the first List:Drag, and no click follows at
         // the release.
         Press(0, kCell0);
         Move(0, {120, 100});
         Release(0);
       },
       {"Cell0:Enter", "Cell0:Down", "List:InitDrag", "List:BeginDrag", "Cell0:Up", "List:Drag", "List:EndDrag",
        "Cell0:Exit"}},
      {"a tap on a cell inside the list clicks the cell",
       [&] { Click(kCell0); },
       {"Cell0:Enter", "Cell0:Down", "List:InitDrag", "Cell0:Up", "Cell0:Click1", "Cell0:Exit"}},
      {"a cell outside the list's mask gets nothing",
       [&] {
         Click(kCell2);
         Press(0, kCell2);
         Move(0, {330, 100});
         Release(0);
       },
       {}},
      {"two fingers: each press and release reaches its own object",
       [&] {
         Press(0, kA);
         Press(1, kB);
         Release(0);
         Release(1);
       },
       {"A:Enter", "A:Down", "A:InitDrag", "B:Enter", "B:Down", "A:Up", "A:Click1", "A:Exit", "B:Up", "B:Click1",
        "B:Exit"}},
      {"two fingers pressing in the same frame, released together",
       [&] {
         Step([](events::SyntheticInput& in) {
           in.TouchDown(3, kA);
           in.TouchDown(7, kB);
         });
         Step([](events::SyntheticInput& in) {
           in.TouchUp(3);
           in.TouchUp(7);
         });
       },
       {"A:Enter", "A:Down", "A:InitDrag", "B:Enter", "B:Down", "A:Up", "A:Click1", "A:Exit", "B:Up", "B:Click1",
        "B:Exit"}},
      {"the mouse hovers before and after its click",
       [&] {
         // Unlike a finger, the mouse enters before the press and leaves only when it moves away,
         // not at the release; the resulting events are still the same as for a tap.
         Mouse(kA, false);
         Mouse(kA, true);
         Mouse(kA, false);
         Mouse(kNowhere, false);
       },
       {"A:Enter", "A:Down", "A:InitDrag", "A:Up", "A:Click1", "A:Exit"}},
      {"the mouse moving from A to B hands the hover over",
       [&] {
         Mouse(kA, false);
         Mouse(kB, false);
         Mouse(kNowhere, false);
       },
       {"A:Enter", "A:Exit", "B:Enter", "B:Exit"}},
      {"two quick taps count a double click",
       [&] {
         Click(kA);
         Click(kA);
       },
       {"A:Enter", "A:Down", "A:InitDrag", "A:Up", "A:Click1", "A:Exit", "A:Enter", "A:Down", "A:InitDrag", "A:Up",
        "A:Click2", "A:Exit"}},
      {"a press on nothing reaches nobody", [&] { Click(kNowhere); }, {}},
  };
  for (const Row& row : rows) {
    Journal().clear();
    row.run();
    EXPECT_EQ(Journal(), row.expected) << row.name;
    // Let the double-click window pass between rows.
    Frame(1.0);
    input_->NextFrame();
  }
}

TEST_F(EventSequenceTest, SlowTapsCountSingleClicks) {
  Click(kA);
  // Half a second is past the double-click window, so the second tap starts again at Click1.
  Frame(0.5);
  Journal().clear();
  Click(kA);
  EXPECT_EQ(Journal(), (std::vector<std::string>{"A:Enter", "A:Down", "A:InitDrag", "A:Up", "A:Click1", "A:Exit"}));
}

TEST_F(EventSequenceTest, WheelReachesTheScrollRectangleUnderTheMouse) {
  Step([&](events::SyntheticInput& in) {
    // The cell has no scroll handler, so the wheel goes up to the list; A takes its own.
    in.mousePosition = kCell0;
    in.scrollDelta = {0, 1};
  });
  Step([&](events::SyntheticInput& in) {
    in.mousePosition = kA;
    in.scrollDelta = {0, 1};
  });
  EXPECT_EQ(Journal(), (std::vector<std::string>{"Cell0:Enter", "List:Scroll", "Cell0:Exit", "A:Enter", "A:Scroll"}));
}

TEST_F(EventSequenceTest, PointerOverUiIsReportedPerPointer) {
  Step([&](events::SyntheticInput& in) { in.TouchDown(4, kA); });
  EXPECT_TRUE(eventSystem_->IsPointerOverGameObject(4));
  EXPECT_FALSE(eventSystem_->IsPointerOverGameObject(5));
  Move(4, kNowhere);
  EXPECT_FALSE(eventSystem_->IsPointerOverGameObject(4));
  Release(4);
  Mouse(kB, false);
  // Without an id the question is about the mouse, now over B.
  EXPECT_TRUE(eventSystem_->IsPointerOverGameObject());
}

TEST_F(EventSequenceTest, DisablingTheModuleEndsPressesAndDragsInFlight) {
  Press(0, kA);
  Move(0, kB);
  Journal().clear();
  // The held press and drag are closed with Up and EndDrag but without a click, and B, under the
  // finger, gets its Exit. The later release finds nothing left to end.
  module_->SetEnabled(false);
  EXPECT_EQ(Journal(), (std::vector<std::string>{"A:Up", "A:EndDrag", "B:Exit"}));
  Journal().clear();
  Release(0);
  EXPECT_TRUE(Journal().empty());
}

TEST_F(EventSequenceTest, AGraphicMaskHidesItsCellsFromThePointerToo) {
  SceneObject* list = SceneObject::Find("List");
  // With the rectangle mask off, Cell2 can be clicked at screen 300..400, which shows that the
  // Mask added below is what hides it again.
  list->GetComponent<ui::RectMask2D>()->SetEnabled(false);
  Click(kCell2);
  EXPECT_EQ(Journal(), (std::vector<std::string>{"Cell2:Enter", "Cell2:Down", "List:InitDrag", "Cell2:Up", "Cell2:Click1",
                                                 "Cell2:Exit"}));
  Journal().clear();
  Frame(1);
  list->AddComponent<ui::Mask>();
  Click(kCell2);
  EXPECT_TRUE(Journal().empty());
  Click(kCell0);
  EXPECT_EQ(Journal().size(), 6u);
}

// Without an override the module reads engine::Input: the mouse (hovering) until a touch device
// reports fingers, then the fingers; the wheel too.
TEST_F(EventSequenceTest, EngineInputDrivesTheModuleByDefault) {
  module_->SetInputOverride(nullptr);
  // Input is shared by the process, so it is cleared here and again at the end to keep this test's
  // state apart from others.
  Input::Reset();
  auto frame = [&] { Frame(); };
  Input::SetMousePosition(kA);
  frame();
  Input::SetMouseButton(0, true);
  frame();
  Input::SetMouseButton(0, false);
  Input::AddMouseScroll({0, 1});
  frame();
  Input::SetMousePosition(kNowhere);
  frame();
  EXPECT_EQ(Journal(), (std::vector<std::string>{"A:Enter", "A:Down", "A:InitDrag", "A:Up", "A:Click1", "A:Scroll",
                                                 "A:Exit"}));

  Journal().clear();
  Frame(1);
  Input::SetTouch(2, kB, true);
  frame();
  Input::SetTouch(2, kB, false);
  frame();
  // One more frame runs with no finger down; it must not repeat the press, the click or the exit.
  frame();
  EXPECT_EQ(Journal(), (std::vector<std::string>{"B:Enter", "B:Down", "B:Up", "B:Click1", "B:Exit"}));
  Input::Reset();
}

}  // namespace
