// Camera canvases: placed on the plane planeDistance in front of their camera, turned with it and
// scaled so the camera's screen area shows the whole canvas, one canvas unit per scale factor of
// pixels. Known answers for the placement, and round trips between screen points, the canvas's
// local points and the world through the same camera.

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "engine/camera/camera.h"
#include "engine/camera/rect_transform_utility.h"
#include "engine/scene/scene_object.h"
#include "engine/scene/screen.h"
#include "engine/ui/canvas.h"
#include "engine/ui/rect_transform.h"
#include "support/engine_test.h"

namespace {

using namespace engine;
using engine::ui::Canvas;
using engine::ui::CanvasScaler;

void ExpectNear(Vector3 actual, Vector3 expected, float eps, const std::string& what) {
  EXPECT_NEAR(actual.x, expected.x, eps) << what;
  EXPECT_NEAR(actual.y, expected.y, eps) << what;
  EXPECT_NEAR(actual.z, expected.z, eps) << what;
}

struct View {
  const char* what;
  bool orthographic;
  float sizeOrFov;  // orthographic size, or vertical field of view in degrees
  Vector3 position, euler;
  Rect viewport;
  float planeDistance;
  Vector2 reference;  // the scaler's reference resolution; 0: no scaler
  // Known answers.
  Vector3 centre;       // the canvas's world position
  float unitsPerPixel;  // world units one screen pixel spans on the plane
  Vector2 canvasSize;   // the root rectangle, in canvas units
};

// The screen is 400 x 400 throughout.
const View kSetups[] = {
    {"orthographic, looking along +z", true, 5, {0, 0, -10}, {}, {0, 0, 1, 1}, 100, {}, {0, 0, 90}, 10.0f / 400,
     {400, 400}},
    {"perspective 90 degrees", false, 90, {}, {}, {0, 0, 1, 1}, 100, {}, {0, 0, 100}, 200.0f / 400, {400, 400}},
    {"perspective 60 degrees, turned to look along +x", false, 60, {1, 2, 3}, {0, 90, 0}, {0, 0, 1, 1}, 10, {},
     {11, 2, 3}, 2 * 10 * std::tan(0.5235988f) / 400, {400, 400}},
    {"looking down, rolled", false, 60, {0, 50, 0}, {90, 0, 30}, {0, 0, 1, 1}, 20, {}, {0, 30, 0},
     2 * 20 * std::tan(0.5235988f) / 400, {400, 400}},
    {"left half of the screen", true, 2, {}, {}, {0, 0, 0.5f, 1}, 100, {}, {0, 0, 100}, 4.0f / 400, {200, 400}},
    {"a scaler with a reference twice the screen", false, 90, {}, {}, {0, 0, 1, 1}, 50, {800, 800}, {0, 0, 50},
     100.0f / 400, {800, 800}},
};

class CameraCanvasTest : public test_support::EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    Screen::SetSize(400, 400);
  }
  void TearDown() override {
    Screen::SetSize(width_, height_);
    EngineTest::TearDown();
  }

  Camera* MakeCamera(const View& s) {
    SceneObject* eye = SceneObject::Create("Eye");
    eye->SetPosition(s.position);
    eye->SetLocalEulerAngles(s.euler);
    auto* cam = eye->AddComponent<Camera>();
    cam->orthographic = s.orthographic;
    (s.orthographic ? cam->orthographicSize : cam->fieldOfView) = s.sizeOrFov;
    cam->rect = s.viewport;
    return cam;
  }
  Canvas* MakeCanvas(Camera* cam, float planeDistance, Vector2 reference = {}, SceneObject* parent = nullptr) {
    SceneObject* so = SceneObject::Create("Canvas", parent);
    so->AddComponent<RectTransform>();
    auto* canvas = so->AddComponent<Canvas>();
    canvas->renderMode = Canvas::RenderMode::ScreenSpaceCamera;
    canvas->worldCamera = Handle<Camera>(cam);
    canvas->planeDistance = planeDistance;
    if (reference.x > 0) so->AddComponent<CanvasScaler>()->referenceResolution = reference;
    return canvas;
  }

  int width_ = Screen::Width(), height_ = Screen::Height();
};

TEST_F(CameraCanvasTest, ACameraCanvasSitsOnItsCamerasPlaneAndFillsItsView) {
  for (const View& s : kSetups) {
    Camera* cam = MakeCamera(s);
    Canvas* canvas = MakeCanvas(cam, s.planeDistance, s.reference);
    SceneObject* so = canvas->GetSceneObject();
    canvas->UpdateCanvas();
    auto* rt = RectTransform::Of(*so);
    const float scale = s.reference.x > 0 ? 400 / s.reference.x : 1;

    ExpectNear(so->GetPosition(), s.centre, 1e-3f, s.what);
    EXPECT_TRUE(ApproxEqual(so->GetRotation(), cam->GetSceneObject()->GetRotation())) << s.what;
    const float k = s.unitsPerPixel * scale;
    ExpectNear(so->GetWorldScale(), {k, k, k}, 1e-6f, s.what);
    EXPECT_NEAR(rt->GetRect().width, s.canvasSize.x, 1e-3f) << s.what;
    EXPECT_NEAR(rt->GetRect().height, s.canvasSize.y, 1e-3f) << s.what;
    // The corners land on the corners of the camera's screen area (0 lower left, clockwise).
    const Rect px = cam->PixelRect();
    const Vector2 expected[4] = {{px.XMin(), px.YMin()}, {px.XMin(), px.YMax()}, {px.XMax(), px.YMax()},
                                 {px.XMax(), px.YMin()}};
    const auto corners = rt->GetWorldCorners();
    for (int i = 0; i < 4; ++i) {
      const Vector3 p = cam->WorldToScreenPoint(corners[static_cast<size_t>(i)]);
      EXPECT_NEAR(p.x, expected[i].x, 1e-2f) << s.what << " corner " << i;
      EXPECT_NEAR(p.y, expected[i].y, 1e-2f) << s.what << " corner " << i;
      EXPECT_NEAR(p.z, s.planeDistance, 1e-3f) << s.what << " corner " << i;
    }
    DestroyImmediate(so);
    DestroyImmediate(cam->GetSceneObject());
  }
}

TEST_F(CameraCanvasTest, ScreenPointsRoundTripThroughTheCanvasPlane) {
  const Vector2 points[] = {{0, 0}, {200, 200}, {37.5f, 311}, {399, 1}, {150, 399}};
  for (const View& s : kSetups) {
    Camera* cam = MakeCamera(s);
    Canvas* canvas = MakeCanvas(cam, s.planeDistance, s.reference);
    SceneObject* so = canvas->GetSceneObject();
    canvas->UpdateCanvas();
    const float scale = s.reference.x > 0 ? 400 / s.reference.x : 1;
    const Vector2 middle = cam->PixelRect().Center();
    for (Vector2 p : points) {
      const std::string what = std::string(s.what) + " at " + std::to_string(p.x) + "," + std::to_string(p.y);
      Vector2 local;
      ASSERT_TRUE(RectTransformUtility::ScreenPointToLocalPointInRectangle(*RectTransform::Of(*so), p, cam, local))
          << what;
      // One canvas unit is `scale` pixels, from the middle of the camera's screen area.
      EXPECT_NEAR(local.x, (p.x - middle.x) / scale, 2e-2f) << what;
      EXPECT_NEAR(local.y, (p.y - middle.y) / scale, 2e-2f) << what;
      const Vector2 back = RectTransformUtility::WorldToScreenPoint(cam, so->TransformPoint(Vector3(local)));
      EXPECT_NEAR(back.x, p.x, 1e-2f) << what;
      EXPECT_NEAR(back.y, p.y, 1e-2f) << what;
    }
    DestroyImmediate(so);
    DestroyImmediate(cam->GetSceneObject());
  }
}

TEST_F(CameraCanvasTest, PlacementFollowsTheCameraAndUndoesItselfAsAnOverlay) {
  Camera* cam = MakeCamera(kSetups[1]);
  // Under a scaled, moved parent the canvas still lands on the plane at the right world scale.
  SceneObject* holder = SceneObject::Create("Holder");
  holder->SetPosition({5, 5, 5});
  holder->SetLocalScale({2, 4, 0.5f});
  Canvas* canvas = MakeCanvas(cam, 100, {}, holder);
  SceneObject* so = canvas->GetSceneObject();
  canvas->UpdateCanvas();
  ExpectNear(so->GetPosition(), {0, 0, 100}, 1e-3f, "under a parent");
  ExpectNear(so->GetWorldScale(), {0.5f, 0.5f, 0.5f}, 1e-5f, "under a parent");

  // The camera moves and turns: the next update puts the canvas in front of it again.
  cam->GetSceneObject()->SetPosition({10, 0, 0});
  cam->GetSceneObject()->SetLocalEulerAngles({0, -90, 0});
  Canvas::ForceUpdateCanvases();
  ExpectNear(so->GetPosition(), {-90, 0, 0}, 1e-3f, "after the camera turned");

  // Without its camera it is an overlay again: facing the screen, at the overlay's scale.
  holder->SetLocalScale({1, 1, 1});
  canvas->worldCamera = nullptr;
  canvas->UpdateCanvas();
  EXPECT_TRUE(ApproxEqual(so->GetLocalRotation(), Quaternion::Identity()));
  ExpectNear(so->GetLocalPosition(), {0, 0, 0}, 1e-4f, "as an overlay");
  ExpectNear(so->GetLocalScale(), {1, 1, 1}, 1e-6f, "as an overlay");
  EXPECT_NEAR(RectTransform::Of(*so)->GetRect().width, 400, 1e-3f);
}

}  // namespace
