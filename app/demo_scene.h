#pragma once
// The built-in demo of `vesperin run --demo`: a scene of C++ behaviours that exercises the frame
// loop without any script. A ticker counts frames; a director's routine waits one game second,
// halves the time scale and waits another game second (two real ones), restores the scale, asks
// for the ticker to be destroyed half a second later, waits until it is gone and quits with 0.
// Every step is logged with the prefix "[Demo] ".

#include <cstdint>

#include "engine/core/object.h"
#include "engine/scene/behaviour.h"
#include "engine/scene/routine.h"
#include "engine/scene/scene_object.h"

namespace app {

class DemoTicker final : public engine::Behaviour {
 public:
  void OnUpdate() override;
  void OnDestroy() override;
  [[nodiscard]] int64_t Ticks() const noexcept { return ticks_; }

 private:
  int64_t ticks_ = 0;
};

class DemoDirector final : public engine::Behaviour {
 public:
  void OnStart() override;
  void OnQuit() override;

  engine::Handle<engine::SceneObject> ticker;

 private:
  static engine::Routine Script(engine::Handle<engine::SceneObject> ticker);
};

// Builds the demo's objects ("Demo" with the director, "Ticker" with the ticker) in the current
// engine and sets a target of 60 frames per second.
void BuildDemoScene();

}  // namespace app
