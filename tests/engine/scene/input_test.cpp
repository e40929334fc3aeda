// Input as frame code reads it: edges last one frame, the left mouse button stands in as finger
// 0 until a touch device reports, fingers get their phases, wheel and text add up per frame.

#include <gtest/gtest.h>

#include "engine/scene/input.h"
#include "support/engine_test.h"

namespace {

using namespace engine;

// Input is reached through static calls, so a button or finger set by one test could still be held
// in the next. It is reset after the engine is set up and again before it is torn down.
class InputTest : public test_support::EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    Input::Reset();
  }
  void TearDown() override {
    Input::Reset();
    EngineTest::TearDown();
  }
  std::vector<TouchPhase> Phases() {
    std::vector<TouchPhase> out;
    for (int i = 0; i < Input::TouchCount(); ++i) out.push_back(Input::GetTouch(i).phase);
    return out;
  }
};

TEST_F(InputTest, LeftMouseStandsInAsFingerZero) {
  Input::SetMousePosition({10, 20});
  Input::SetMouseButton(0, true);
  Frame();
  ASSERT_EQ(Phases(), std::vector<TouchPhase>{TouchPhase::Began});
  EXPECT_EQ(Input::GetTouch(0).fingerId, 0);
  EXPECT_EQ(Input::GetTouch(0).position, Vector2(10, 20));
  Frame();
  EXPECT_EQ(Phases(), std::vector<TouchPhase>{TouchPhase::Stationary});
  Input::SetMousePosition({15, 20});
  Frame();
  EXPECT_EQ(Phases(), std::vector<TouchPhase>{TouchPhase::Moved});
  // The delta is the move since the frame before: x goes from 10 to 15 while y stays at 20.
  EXPECT_EQ(Input::GetTouch(0).deltaPosition, Vector2(5, 0));
  // A released finger is still reported for one frame, as Ended, and drops out of the count on the
  // next.
  Input::SetMouseButton(0, false);
  Frame();
  EXPECT_EQ(Phases(), std::vector<TouchPhase>{TouchPhase::Ended});
  Frame();
  EXPECT_EQ(Input::TouchCount(), 0);
  EXPECT_FALSE(Input::TouchDeviceSeen());
  EXPECT_EQ(Input::GetTouch(5).phase, TouchPhase::Began);  // outside the range: a default touch
}

TEST_F(InputTest, TouchDeviceFingersReplaceTheMouse) {
  Input::SetTouch(3, {1, 1}, true);
  Input::SetTouch(7, {2, 2}, true);
  Input::SetMouseButton(0, true);  // no longer a finger
  Frame();
  EXPECT_TRUE(Input::TouchDeviceSeen());
  ASSERT_EQ(Input::TouchCount(), 2);
  EXPECT_EQ(Input::GetTouch(0).fingerId, 3);
  EXPECT_EQ(Input::GetTouch(1).fingerId, 7);
  // Finger 3 lifts and finger 7 moves from x 2 to x 4 before the same frame, so index 0 reads
  // Ended and index 1 Moved. The frame after lists finger 7 alone, Stationary because no new
  // position came in.
  Input::SetTouch(3, {1, 1}, false);
  Input::SetTouch(7, {4, 2}, true);
  Frame();
  EXPECT_EQ(Phases(), (std::vector<TouchPhase>{TouchPhase::Ended, TouchPhase::Moved}));
  Frame();
  EXPECT_EQ(Phases(), std::vector<TouchPhase>{TouchPhase::Stationary});
}

TEST_F(InputTest, WheelAndTextAddUpForOneFrame) {
  // Both calls come before one frame, so their deltas sum to 1 + 2 = 3 and the strings join in
  // call order.
  Input::AddMouseScroll({0, 1});
  Input::AddMouseScroll({0, 2});
  Input::AddInputString("a");
  Input::AddInputString("中");
  Frame();
  EXPECT_EQ(Input::MouseScrollDelta(), Vector2(0, 3));
  EXPECT_EQ(Input::InputString(), "a中");
  Frame();
  EXPECT_EQ(Input::MouseScrollDelta(), Vector2());
  EXPECT_EQ(Input::InputString(), "");
}

}  // namespace
