// Screen points onto layout rectangles: an overlay canvas (no camera), a rectangle seen by a
// perspective camera, a face turned 60 degrees, and the misses (edge-on, behind the eye).

#include <gtest/gtest.h>

#include <cmath>

#include "engine/camera/camera.h"
#include "engine/camera/rect_transform_utility.h"
#include "engine/scene/scene_object.h"
#include "engine/scene/screen.h"
#include "engine/ui/canvas.h"
#include "engine/ui/rect_transform.h"
#include "support/engine_test.h"

namespace {

using namespace engine;
using U = RectTransformUtility;

class RectUtilityTest : public test_support::EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    Screen::SetSize(1000, 800);
  }
  void TearDown() override {
    Screen::SetSize(width_, height_);
    EngineTest::TearDown();
  }
  int width_ = Screen::Width(), height_ = Screen::Height();
};

TEST_F(RectUtilityTest, OverlayCanvasMapsScreenPixelsAroundItsCentre) {
  SceneObject* canvasObject = SceneObject::Create("Canvas");
  canvasObject->AddComponent<RectTransform>();
  auto* canvas = canvasObject->AddComponent<ui::Canvas>();
  SceneObject* button = SceneObject::Create("Button", canvasObject);
  auto* rt = button->AddComponent<RectTransform>();
  rt->SetAnchoredPosition({100, 50});
  rt->SetSizeDelta({200, 100});
  canvas->UpdateCanvas();

  Vector2 local;
  ASSERT_TRUE(U::ScreenPointToLocalPointInRectangle(*rt, {650, 470}, nullptr, local));
  EXPECT_NEAR(local.x, 50, 1e-3f);
  EXPECT_NEAR(local.y, 20, 1e-3f);
  Vector3 world;
  ASSERT_TRUE(U::ScreenPointToWorldPointInRectangle(*rt, {500, 400}, nullptr, world));
  EXPECT_NEAR(world.x, 0, 1e-3f);
  EXPECT_NEAR(world.y, 0, 1e-3f);
  Vector2 screen = U::WorldToScreenPoint(nullptr, button->GetPosition());
  EXPECT_NEAR(screen.x, 600, 1e-3f);
  EXPECT_NEAR(screen.y, 450, 1e-3f);
  EXPECT_TRUE(U::RectangleContainsScreenPoint(*rt, rt->GetRect(), {510, 410}, nullptr));
  EXPECT_FALSE(U::RectangleContainsScreenPoint(*rt, rt->GetRect(), {499, 410}, nullptr));
}

TEST_F(RectUtilityTest, PerspectiveCameraOntoAFaceTurned60Degrees) {
  SceneObject* eye = SceneObject::Create("Eye");
  eye->SetPosition({0, 0, -10});
  auto* cam = eye->AddComponent<Camera>();
  cam->fieldOfView = 90;

  SceneObject* face = SceneObject::Create("Face");
  auto* rt = face->AddComponent<RectTransform>();
  // Facing the camera: the screen centre is the local origin, and 400 px right of it at
  // distance 10 with half a screen width of 10 * 1.25 world units is 10 units right.
  Vector2 local;
  ASSERT_TRUE(U::ScreenPointToLocalPointInRectangle(*rt, {500, 400}, cam, local));
  EXPECT_NEAR(local.x, 0, 1e-3f);
  EXPECT_NEAR(local.y, 0, 1e-3f);
  ASSERT_TRUE(U::ScreenPointToLocalPointInRectangle(*rt, {900, 400}, cam, local));
  EXPECT_NEAR(local.x, 10, 1e-3f);

  // Turned 60 degrees about y: the view axis still meets the origin. The ray through pixel
  // (580, 400) runs along (0.2, 0, 1) from the eye and meets the plane z = -x tan 60 at
  // t = 10 / (1 + 0.2 tan 60), where the face's own x axis (cos 60, 0, -sin 60) reads 2.97086.
  face->SetLocalEulerAngles({0, 60, 0});
  ASSERT_TRUE(U::ScreenPointToLocalPointInRectangle(*rt, {500, 400}, cam, local));
  EXPECT_NEAR(local.x, 0, 1e-3f);
  Vector3 world;
  ASSERT_TRUE(U::ScreenPointToWorldPointInRectangle(*rt, {580, 400}, cam, world));
  // The world point lies on the plane and on the ray through that pixel.
  Plane plane(face->GetRotation() * Vector3(0, 0, -1), face->GetPosition());
  EXPECT_NEAR(plane.GetDistanceToPoint(world), 0, 1e-3f);
  Vector3 back = cam->WorldToScreenPoint(world);
  EXPECT_NEAR(back.x, 580, 1e-2f);
  EXPECT_NEAR(back.y, 400, 1e-2f);
  ASSERT_TRUE(U::ScreenPointToLocalPointInRectangle(*rt, {580, 400}, cam, local));
  EXPECT_NEAR(local.x, 2.97086f, 1e-3f);
  EXPECT_NEAR(local.y, 0, 1e-3f);
}

TEST_F(RectUtilityTest, EdgeOnAndBehindTheEyeMiss) {
  SceneObject* eye = SceneObject::Create("Eye");
  eye->SetPosition({0, 0, -10});
  auto* cam = eye->AddComponent<Camera>();
  SceneObject* face = SceneObject::Create("Face");
  auto* rt = face->AddComponent<RectTransform>();

  face->SetLocalEulerAngles({0, 90, 0});  // edge-on to the view axis
  Vector3 world{1, 2, 3};
  EXPECT_FALSE(U::ScreenPointToWorldPointInRectangle(*rt, {500, 400}, cam, world));
  EXPECT_EQ(world, Vector3());

  face->SetLocalEulerAngles({});
  face->SetPosition({0, 0, -20});  // behind the camera
  Vector2 local{5, 5};
  EXPECT_FALSE(U::ScreenPointToLocalPointInRectangle(*rt, {500, 400}, cam, local));
  EXPECT_EQ(local, Vector2());
}

}  // namespace
