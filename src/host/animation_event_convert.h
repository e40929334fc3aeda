#pragma once
// Turns animation events into script events. Placed on an animated scene object, it marks, when
// created, every "EmitLuaEvent" event of the object's legacy animation clip and of its animator's
// clips that has no object parameter yet with itself. When playback reaches such an event the
// animation system calls EmitLuaEvent with the event's string, float or int parameter, which is
// raised as ("game.AnimationEvent", value) through GameApp::EmitEventArgs.

#include <string>

#include "engine/scene/behaviour.h"

namespace Vesperin {

class AnimationEventConvert : public engine::Behaviour {
 public:
  static constexpr const char* kFunctionName = "EmitLuaEvent";
  static constexpr const char* kEventName = "game.AnimationEvent";

  // Logs "EmitLuaEvent:" and the value, then raises the event.
  void EmitLuaEvent(const std::string& val);
  void EmitLuaEvent(float val);
  void EmitLuaEvent(int val);

  void OnCreate() override;
};

}  // namespace Vesperin
