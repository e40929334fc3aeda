#pragma once
// The screen the interactive script tests start from: 400 x 400, an overlay canvas with a
// raycaster, an event system whose module reads the synthetic `input`, an `element` helper, and
// a step that runs a snippet, one frame, then ends the frame's input edges.

#include "engine/scene/screen.h"
#include "engine_fixture.h"

namespace enginelua_test {

inline constexpr const char* kScreen = R"(
  Engine.Canvas.ForceUpdateCanvases()
  canvas = Engine.SceneObject("Canvas")
  canvas:AddComponent("Engine.RectTransform")
  canvas:AddComponent("Engine.Canvas")
  canvas:AddComponent("Engine.GraphicRaycaster")
  local es = Engine.SceneObject("EventSystem")
  eventSystem = es:AddComponent("Engine.EventSystem")
  local module = es:AddComponent("Engine.StandaloneInputModule")
  input = Engine.SyntheticInput()
  module.inputOverride = input
  Engine.Canvas.ForceUpdateCanvases()

  function element(name, parent, x, y, w, h)
    local so = Engine.SceneObject(name, parent or canvas)
    local rt = so:AddComponent("Engine.RectTransform")
    rt.sizeDelta = Engine.Vector2(w, h)
    rt.anchoredPosition = Engine.Vector2(x, y)
    so:AddComponent("Engine.Image")
    return so, rt
  end
)";

class ScreenScriptTest : public EngineLuaTest {
 protected:
  void SetUp() override {
    EngineLuaTest::SetUp();
    engine::Screen::SetSize(400, 400);
    Run(kScreen);
  }
  void TearDown() override {
    EngineLuaTest::TearDown();
    engine::Screen::SetSize(width_, height_);
  }
  // Runs `lua` (which sets `input`), one frame, then ends the frame's input edges.
  void Step(const char* lua) {
    Run(lua);
    Frame();
    Run("input:NextFrame()");
  }
  int width_ = engine::Screen::Width(), height_ = engine::Screen::Height();
};

}  // namespace enginelua_test
