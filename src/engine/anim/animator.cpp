/*
 * Decides which of several clips the single playback cursor runs. Play switches by name at once,
 * while SetTrigger only queues a name that a later Sample turns into a clip start before it
 * advances. Both routes set asked_, which keeps OnStart from replacing the choice with the first
 * clip.
 */
#include "engine/anim/animator.h"

#include <algorithm>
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

void Animator::SetTrigger(std::string_view name) {
  if (!GetTrigger(name)) triggers_.emplace_back(name);
}

void Animator::ResetTrigger(std::string_view name) {
  std::erase_if(triggers_, [name](const std::string& t) { return t == name; });
}

bool Animator::GetTrigger(std::string_view name) const {
  return std::find(triggers_.begin(), triggers_.end(), name) != triggers_.end();
}

void Animator::Sample(double delta) {
  SceneObject* so = GetSceneObject();
  if (!so) return;
  // With "x" naming no clip and "run" set after it, "x" is passed over and stays queued while
  // "run" starts.
  for (auto t = triggers_.begin(); t != triggers_.end(); ++t) {
    auto clip = std::find_if(clips.begin(), clips.end(), [&](const auto& c) { return c && c->GetName() == *t; });
    if (clip == clips.end()) continue;
    asked_ = true;
    playback_.Play(*clip);
    // The erase invalidates t, so the loop has to end here.
    triggers_.erase(t);
    break;
  }
  // A speed of zero or below holds the cursor still, though a freshly started clip still fires the
  // events at its start time.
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
