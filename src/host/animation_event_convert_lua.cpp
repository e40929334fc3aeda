// AnimationEventConvert for the scripts: a global class; EmitLuaEvent takes a string or a number
// (a whole number goes to the integer form).

#include <string>

#include "host/animation_event_convert.h"
#include "script/bind.h"

namespace Vesperin {
namespace {

const script::Registrar kRegistrar([] {
  script::Bind<AnimationEventConvert>("AnimationEventConvert")
      .Extends<engine::Behaviour>()
      .Method("EmitLuaEvent",
              static_cast<void (AnimationEventConvert::*)(const std::string&)>(&AnimationEventConvert::EmitLuaEvent))
      .Method("EmitLuaEvent", static_cast<void (AnimationEventConvert::*)(int)>(&AnimationEventConvert::EmitLuaEvent))
      .Method("EmitLuaEvent",
              static_cast<void (AnimationEventConvert::*)(float)>(&AnimationEventConvert::EmitLuaEvent));
});

}  // namespace
}  // namespace Vesperin
