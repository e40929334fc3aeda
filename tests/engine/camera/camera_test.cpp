// Cameras: known answers for orthographic and perspective conversions (with a turned camera and
// a part-screen viewport), round trips, rays, the projection matrix against the conversions, the
// aspect, and the depth-ordered list with its main camera.

#include <gtest/gtest.h>

#include "engine/camera/camera.h"
#include "engine/scene/scene_object.h"
#include "engine/scene/screen.h"
#include "support/engine_test.h"

namespace {

using namespace engine;

// Screen size is static state that these tests change freely, so the fixture remembers it and puts
// it back.
class CameraTest : public test_support::EngineTest {
 protected:
  void TearDown() override {
    Screen::SetSize(width_, height_);
    EngineTest::TearDown();
  }
  // Callers get a raw pointer and never delete it; the camera leaves the camera list when its
  // scene object is destroyed.
  Camera* Make(Vector3 position, Vector3 euler = {}, std::string name = "Camera") {
    SceneObject* so = SceneObject::Create(std::move(name));
    so->SetPosition(position);
    so->SetLocalEulerAngles(euler);
    return so->AddComponent<Camera>();
  }
  // Read when the fixture is constructed, before a test body can call SetSize.
  int width_ = Screen::Width(), height_ = Screen::Height();
};

void ExpectNear(Vector3 actual, Vector3 expected, float eps = 1e-3f) {
  EXPECT_NEAR(actual.x, expected.x, eps);
  EXPECT_NEAR(actual.y, expected.y, eps);
  EXPECT_NEAR(actual.z, expected.z, eps);
}

TEST_F(CameraTest, WorldToScreenKnownAnswers) {
  struct Case {
    const char* what;
    int screenW, screenH;
    bool ortho;
    float size;  // orthographic size or field of view
    Vector3 position, euler;
    Rect viewport;
    Vector3 world, screen;
  };
  const Rect full{0, 0, 1, 1};
  // Orthographic size 5 is half the height, so 500 pixels span 10 units, 50 pixels each: (-5,
  // -2.5) lands at 500 - 250, 250 - 125. Screen z is the distance along the view direction, 0 -
  // (-10) = 10. At 90 degrees the half height equals the depth, so x = 0.5 at depth 2 gives 400 +
  // 400 * 0.25 = 500. The 60 degree case uses tan 30 = 0.57735 for the top edge.
  const Case cases[] = {
      {"ortho centre", 1000, 500, true, 5, {0, 0, -10}, {}, full, {0, 0, 0}, {500, 250, 10}},
      {"ortho top right", 1000, 500, true, 5, {0, 0, -10}, {}, full, {10, 5, 3}, {1000, 500, 13}},
      {"ortho lower left quarter", 1000, 500, true, 5, {0, 0, -10}, {}, full, {-5, -2.5f, 0}, {250, 125, 10}},
      {"ortho moved camera", 1000, 500, true, 5, {3, 1, -10}, {}, full, {3, 1, 0}, {500, 250, 10}},
      {"perspective corner", 800, 800, false, 90, {}, {}, full, {1, 1, 1}, {800, 800, 1}},
      {"perspective farther", 800, 800, false, 90, {}, {}, full, {0.5f, 0, 2}, {500, 400, 2}},
      {"perspective 60 degrees", 600, 600, false, 60, {}, {}, full, {0, 0.57735f, 1}, {300, 600, 1}},
      // Turned to look along +x: its right is -z.
      {"turned 90 about y", 800, 800, false, 90, {}, {0, 90, 0}, full, {5, 0, -1}, {480, 400, 5}},
      {"ortho right half", 1000, 500, true, 5, {0, 0, -10}, {}, {0.5f, 0, 0.5f, 1}, {5, 5, 0}, {1000, 500, 10}},
      {"ortho right half centre", 1000, 500, true, 5, {0, 0, -10}, {}, {0.5f, 0, 0.5f, 1}, {0, 0, 0}, {750, 250, 10}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Screen::SetSize(c.screenW, c.screenH);
    Camera* cam = Make(c.position, c.euler);
    cam->orthographic = c.ortho;
    (c.ortho ? cam->orthographicSize : cam->fieldOfView) = c.size;
    cam->rect = c.viewport;
    ExpectNear(cam->WorldToScreenPoint(c.world), c.screen);
    // The way back needs the depth in screen z, since a pixel alone only fixes a line through the
    // world.
    ExpectNear(cam->ScreenToWorldPoint(c.screen), c.world);
  }
}

TEST_F(CameraTest, ViewportAndScreenConvertThroughThePixelRect) {
  Screen::SetSize(1000, 500);
  Camera* cam = Make({});
  cam->rect = {0.5f, 0, 0.5f, 1};
  // Half of 1000 pixels, starting at 500. The aspect comes from this 500 x 500 area, not from the
  // whole screen.
  EXPECT_EQ(cam->PixelRect(), Rect(500, 0, 500, 500));
  EXPECT_FLOAT_EQ(cam->GetAspect(), 1);
  // (750 - 500) / 500 = 0.5, measured from the camera's own rectangle; the depth passes through
  // unchanged.
  ExpectNear(cam->ScreenToViewportPoint({750, 250, 7}), {0.5f, 0.5f, 7});
  ExpectNear(cam->ViewportToScreenPoint({1, 0, 2}), {1000, 0, 2});
  // A rectangle reaching off the screen is clamped to it.
  cam->rect = {-0.5f, 0.5f, 1, 1};
  // x from -0.5 to 0.5 is cut to 0 to 0.5, and y from 0.5 to 1.5 to 0.5 to 1, which leaves 500 x
  // 250 pixels.
  EXPECT_EQ(cam->PixelRect(), Rect(0, 250, 500, 250));
}

TEST_F(CameraTest, RoundTripsHoldForTiltedCameras) {
  Screen::SetSize(1080, 1920);
  for (bool ortho : {false, true}) {
    SCOPED_TRACE(ortho ? "orthographic" : "perspective");
    // Turned about all three axes. A round trip only shows that the two directions undo each
    // other; the known answers above pin down the values.
    Camera* cam = Make({2, -3, -7}, {20, -35, 10});
    cam->orthographic = ortho;
    for (Vector3 p : {Vector3(0, 0, 0), Vector3(1.5f, 2, 3), Vector3(-4, 1, 9)}) {
      ExpectNear(cam->ScreenToWorldPoint(cam->WorldToScreenPoint(p)), p, 2e-3f);
      ExpectNear(cam->ViewportToWorldPoint(cam->WorldToViewportPoint(p)), p, 2e-3f);
    }
  }
}

TEST_F(CameraTest, ProjectionMatrixAgreesWithTheConversions) {
  Screen::SetSize(640, 480);
  for (bool ortho : {false, true}) {
    SCOPED_TRACE(ortho ? "orthographic" : "perspective");
    Camera* cam = Make({1, 2, -5}, {0, 30, 0});
    cam->orthographic = ortho;
    cam->nearClipPlane = 0.5f;
    cam->farClipPlane = 50;
    // Applied right to left: world to camera space first, then the projection.
    Matrix4x4 viewProjection = cam->ProjectionMatrix() * cam->WorldToCameraMatrix();
    for (Vector3 p : {Vector3(1, 2, 0), Vector3(3, 1, 4), Vector3(-2, 0, 2)}) {
      Vector3 ndc = viewProjection.MultiplyPoint(p);
      Vector3 vp = cam->WorldToViewportPoint(p);
      // The matrix yields -1 to 1 and the viewport runs from 0 to 1, so 0 maps to (0 + 1) / 2 =
      // 0.5.
      EXPECT_NEAR((ndc.x + 1) / 2, vp.x, 1e-4f);
      EXPECT_NEAR((ndc.y + 1) / 2, vp.y, 1e-4f);
    }
    // The near and far planes map to -1 and 1.
    Vector3 forward = cam->GetSceneObject()->GetRotation() * Vector3(0, 0, 1);
    // Clip distances are measured from the camera along its forward axis, so the test points are
    // placed on that axis.
    Vector3 eye = cam->GetSceneObject()->GetPosition();
    EXPECT_NEAR(viewProjection.MultiplyPoint(eye + forward * 0.5f).z, -1, 1e-4f);
    EXPECT_NEAR(viewProjection.MultiplyPoint(eye + forward * 50).z, 1, 1e-3f);
  }
}

TEST_F(CameraTest, RaysStartOnTheNearPlane) {
  Screen::SetSize(800, 800);
  Camera* cam = Make({});
  cam->fieldOfView = 90;
  cam->nearClipPlane = 0.5f;
  Ray centre = cam->ScreenPointToRay({400, 400});
  ExpectNear(centre.origin, {0, 0, 0.5f});
  ExpectNear(centre.direction, {0, 0, 1});
  // At 90 degrees the half height at depth 0.5 is also 0.5, which puts the corner ray's origin at
  // (0.5, 0.5, 0.5), heading away from the eye.
  Ray corner = cam->ScreenPointToRay({800, 800});
  ExpectNear(corner.origin, {0.5f, 0.5f, 0.5f});
  ExpectNear(corner.direction, Vector3(1, 1, 1).Normalized());

  cam->orthographic = true;
  cam->orthographicSize = 4;
  // Orthographic rays are parallel: the pixel moves the origin, here to the bottom-right corner
  // (4, -4), and the direction stays forward.
  Ray flat = cam->ScreenPointToRay({800, 0});
  ExpectNear(flat.origin, {4, -4, 0.5f});
  ExpectNear(flat.direction, {0, 0, 1});
  ExpectNear(cam->ViewportPointToRay({0.5f, 1}).origin, {0, 4, 0.5f});
}

TEST_F(CameraTest, AspectFollowsTheScreenUnlessSet) {
  Screen::SetSize(1080, 1920);
  Camera* cam = Make({});
  EXPECT_FLOAT_EQ(cam->GetAspect(), 1080.0f / 1920.0f);
  Screen::SetSize(1920, 1080);  // a window turned on its side
  EXPECT_FLOAT_EQ(cam->GetAspect(), 1920.0f / 1080.0f);
  cam->SetAspect(2);
  EXPECT_FLOAT_EQ(cam->GetAspect(), 2);
  // NaN also discards the 2 set before: the aspect follows the screen again, with a warning.
  cam->SetAspect(std::nanf(""));
  EXPECT_FLOAT_EQ(cam->GetAspect(), 1920.0f / 1080.0f);
  EXPECT_TRUE(HasLog("Camera.aspect", LogType::Warning));
  // Sets a value unlike the screen's, so that the reset has something to undo.
  cam->SetAspect(3);
  cam->ResetAspect();
  EXPECT_FLOAT_EQ(cam->GetAspect(), 1920.0f / 1080.0f);
}

TEST_F(CameraTest, CamerasListInDepthOrderAndTheTaggedOneIsMain) {
  Camera* a = Make({}, {}, "A");
  Camera* b = Make({}, {}, "B");
  Camera* c = Make({}, {}, "C");
  a->depth = 1;
  b->depth = -1;
  c->depth = 1;  // same depth as A: enabled later, drawn later
  EXPECT_EQ(Camera::AllCameras(), (std::vector<Camera*>{b, a, c}));
  // Being listed is not enough; without the tag no camera is main.
  EXPECT_EQ(Camera::Main(), nullptr);

  // C gets the tag first and A still wins, so the order of the list decides, not the order of
  // tagging.
  c->GetSceneObject()->SetTag("MainCamera");
  a->GetSceneObject()->SetTag("MainCamera");
  EXPECT_EQ(Camera::Main(), a);
  // A keeps its tag while disabled, but drops out of the list, so C takes over as main.
  a->SetEnabled(false);
  EXPECT_EQ(Camera::AllCameras(), (std::vector<Camera*>{b, c}));
  EXPECT_EQ(Camera::Main(), c);
  // Deactivating the scene object removes its camera as well. B is still listed but untagged,
  // which leaves no main camera.
  c->GetSceneObject()->SetActive(false);
  EXPECT_EQ(Camera::Main(), nullptr);
  DestroyImmediate(b->GetSceneObject());
  // B is destroyed, A disabled and C inactive, so nothing is left.
  EXPECT_TRUE(Camera::AllCameras().empty());
  // Enabling A lists it again, so disabling was not final.
  a->SetEnabled(true);
  EXPECT_EQ(Camera::AllCameras(), (std::vector<Camera*>{a}));
}

}  // namespace
