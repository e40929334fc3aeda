/*
 * Registers AnimationEventConvert with the class registry and the animation event table, and links
 * clip events to the component. OnCreate walks the clips of the object's Animation and Animator
 * and writes the component into matching events; a later call to one of the EmitLuaEvent overloads
 * passes the parameter on to GameApp::EmitEventArgs.
 */
#include "host/animation_event_convert.h"

#include <memory>
#include <vector>

#include "engine/anim/animation.h"
#include "engine/anim/animator.h"
#include "engine/anim/event_methods.h"
#include "engine/core/log.h"
#include "engine/scene/class_registry.h"
#include "engine/scene/scene_object.h"
#include "host/game_app.h"

namespace Vesperin {

namespace {

const engine::ClassRegistration kAnimationEventConvertClass =
    engine::Describe<AnimationEventConvert>("AnimationEventConvert");

// The registration is wanted for its side effect at static initialisation; the comma operator
// drops the builder's result and leaves true. The casts pick one overload each, as the bare method
// name would be ambiguous.
const bool kEventMethods =
    (engine::EventMethodsFor<AnimationEventConvert>()
         .EventMethod(
             AnimationEventConvert::kFunctionName,
             static_cast<void (AnimationEventConvert::*)(const std::string&)>(&AnimationEventConvert::EmitLuaEvent))
         .EventMethod(AnimationEventConvert::kFunctionName,
                      static_cast<void (AnimationEventConvert::*)(float)>(&AnimationEventConvert::EmitLuaEvent))
         .EventMethod(AnimationEventConvert::kFunctionName,
                      static_cast<void (AnimationEventConvert::*)(int)>(&AnimationEventConvert::EmitLuaEvent)),
     true);

void MarkEvents(engine::AnimationClip* clip, const std::shared_ptr<engine::Object>& self) {
  if (!clip) return;
  for (engine::AnimationEvent& e : clip->Events()) {
    // An event that already has an object keeps it, so a clip reached through both the Animation
    // and the Animator is marked once and the second pass changes nothing.
    if (e.functionName == AnimationEventConvert::kFunctionName && !e.objectReference && e.objectParameter.empty()) {
      e.objectReference = self;
    }
  }
}

}  // namespace

void AnimationEventConvert::OnCreate() {
  engine::SceneObject* so = GetSceneObject();
  if (!so) return;
  // A weak hold would suit the clip better, but the event's object slot is a strong reference;
  // the clip keeps only this component's memory, which reads as destroyed after its object goes.
  std::shared_ptr<engine::Object> self = shared_from_this();
  if (auto* animation = so->GetComponent<engine::Animation>()) MarkEvents(animation->clip.get(), self);
  if (auto* animator = so->GetComponent<engine::Animator>()) {
    for (const auto& clip : animator->AnimationClips()) MarkEvents(clip.get(), self);
  }
}

void AnimationEventConvert::EmitLuaEvent(const std::string& val) {
  engine::Log::Info("EmitLuaEvent:" + val);
  GameApp::EmitEventArgs({kEventName, val});
}

void AnimationEventConvert::EmitLuaEvent(float val) { GameApp::EmitEventArgs({kEventName, val}); }

void AnimationEventConvert::EmitLuaEvent(int val) { GameApp::EmitEventArgs({kEventName, val}); }

}  // namespace Vesperin
