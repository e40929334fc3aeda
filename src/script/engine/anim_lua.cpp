// Engine.Animator: the clips of its controller, one playing at a time, and its triggers.
//
//   local animator = so:GetComponent("Engine.Animator")
//   animator:SetTrigger("Pressed")     -- plays the clip named "Pressed" at its next step

#include <memory>
#include <string>
#include <vector>

#include "engine/anim/animator.h"
#include "engine/assets/animation_clip.h"
#include "script/bind.h"
#include "script/engine/engine_state.h"

namespace script::engine_lua {
namespace {

using engine::Animator;

const Registrar kAnimBindings([] {
  Bind<Animator> a("Engine.Animator");
  a.Extends<engine::Behaviour>()
      .Field("clips", &Animator::clips)
      .Field("speed", &Animator::speed)
      .Method("Play", [](Animator& x, const std::string& clip) { return x.Play(clip); })
      .Method("Stop", &Animator::Stop)
      .Property("isPlaying", &Animator::IsPlaying)
      .Property("currentClip", [](const Animator& x) { return x.CurrentClip(); })
      .Method("SetTrigger", [](Animator& x, const std::string& name) { x.SetTrigger(name); })
      .Method("ResetTrigger", [](Animator& x, const std::string& name) { x.ResetTrigger(name); })
      .Method("GetTrigger", [](const Animator& x, const std::string& name) { return x.GetTrigger(name); })
      .Method("Sample", &Animator::Sample);
  Prepare(a.Info());
});

}  // namespace
}  // namespace script::engine_lua
