#include "engine/anim/animator.h"

#include <string>

#include "engine/anim/event_methods.h"
#include "engine/core/log.h"
#include "engine/scene/class_registry.h"
#include "engine/scene/engine.h"
#include "engine/scene/scene_object.h"

namespace engine {

namespace {
const ClassRegistration kAnimatorClass = Describe<Animator>("Engine.Animator")
                                             .Field("clips", &Animator::clips)
                                             .Elements(FieldKind::Asset)
                                             .Field("speed", &Animator::speed);
}  // namespace

bool Animator::Play(std::string_view clipName) {
  asked_ = true;
  for (const auto& c : clips) {
    if (c && c->GetName() == clipName) {
      playback_.Play(c);
      return true;
    }
  }
  Log::Warning("Animator: no clip named '" + std::string(clipName) + "'");
  return false;
}

void Animator::Stop() { playback_.Stop(); }

void Animator::Sample(double delta) {
  SceneObject* so = GetSceneObject();
  if (!so) return;
  const double scaled = delta * (speed > 0 ? speed : 0);
  playback_.Advance(scaled, [so](const AnimationEvent& e) { SendAnimationEvent(*so, e); });
}

void Animator::OnStart() {
  if (asked_) return;
  for (const auto& c : clips) {
    if (c) {
      playback_.Play(c);
      break;
    }
  }
}

void Animator::OnUpdate() { Sample(Time::DeltaTime()); }

}  // namespace engine
