// Utility.UIButtonOnClicked: by a path under a root or from the scene's roots; nothing is added
// where there is no button.

#include <gtest/gtest.h>

#include "engine/scene/scene_object.h"
#include "engine/ui/selectable.h"
#include "support/engine_test.h"
#include "util/utility.h"

namespace {

using engine::SceneObject;
using engine::ui::Button;
using Vesperin::Utility;

class UiHelpers : public test_support::EngineTest {};

TEST_F(UiHelpers, ButtonOnClickedFindsTheButtonAndAddsOneListener) {
  SceneObject* root = SceneObject::Create("Root");
  SceneObject* panel = SceneObject::Create("Panel", root);
  SceneObject* ok = SceneObject::Create("Ok", panel);
  auto* button = ok->AddComponent<Button>();
  int clicks = 0;
  EXPECT_EQ(Utility::UIButtonOnClicked(root, "Panel/Ok", [&] { ++clicks; }), button);
  EXPECT_EQ(Utility::UIButtonOnClicked(nullptr, "Root/Panel/Ok", [&] { clicks += 10; }), button);
  button->Press();
  EXPECT_EQ(clicks, 11);

  // A path to an object without a button, or to nothing: null, and no listener anywhere.
  EXPECT_EQ(Utility::UIButtonOnClicked(root, "Panel", [&] { ++clicks; }), nullptr);
  EXPECT_EQ(Utility::UIButtonOnClicked(nullptr, "Root/Panel/Missing", [&] { ++clicks; }), nullptr);
  EXPECT_EQ(Utility::UIButtonOnClicked(root, "Root/Panel/Ok", [&] { ++clicks; }), nullptr) << "relative to root";
  EXPECT_EQ(button->onClick.ListenerCount(), 2u);
}

}  // namespace
