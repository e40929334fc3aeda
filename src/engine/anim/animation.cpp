/*
 * Ties one clip to the component callbacks: OnStart may start it, and OnUpdate hands the frame
 * delta to Sample, which moves the playback cursor and sends the events it passes to the owning
 * scene object.
 */
#include "engine/anim/animation.h"

#include "engine/anim/event_methods.h"
#include "engine/scene/class_registry.h"
#include "engine/scene/engine.h"
#include "engine/scene/scene_object.h"

namespace engine {

namespace {
const ClassRegistration kAnimationClass = Describe<Animation>("Engine.Animation")
                                              .Field("clip", &Animation::clip)
                                              .Field("playAutomatically", &Animation::playAutomatically);
}  // namespace

bool Animation::Play() {
  if (!clip) return false;
  playback_.Play(clip);
  return true;
}

void Animation::Stop() { playback_.Stop(); }

void Animation::Sample(double delta) {
  // Without a scene object the cursor stays where it is, so no event is passed unheard.
  SceneObject* so = GetSceneObject();
  if (!so) return;
  playback_.Advance(delta, [so](const AnimationEvent& e) { SendAnimationEvent(*so, e); });
}

void Animation::OnStart() {
  if (playAutomatically) Play();
}

void Animation::OnUpdate() { Sample(Time::DeltaTime()); }

}  // namespace engine
