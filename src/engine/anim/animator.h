#pragma once
// The animator: the clips of its controller, one of which plays at a time (the first one from the
// first frame on, unless another is asked for). Every frame it advances the playing clip by the
// game delta times `speed` and sends the events passed to its scene object (event_methods.h).
//
// Triggers are named flags: a set trigger plays the controller's clip of the same name from its
// start at the animator's next step and is used up then; one that names no clip stays set until
// it is reset. One trigger is taken per step, the earliest set first.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/anim/clip_playback.h"
#include "engine/assets/animation_clip.h"
#include "engine/scene/behaviour.h"

namespace engine {

class Animator : public Behaviour {
 public:
  // The controller's clips.
  std::vector<std::shared_ptr<AnimationClip>> clips;
  double speed = 1.0;

  [[nodiscard]] const std::vector<std::shared_ptr<AnimationClip>>& AnimationClips() const noexcept { return clips; }
  // Plays the clip of that name from the start; false (logged) when the controller has none.
  bool Play(std::string_view clipName);
  void Stop();
  [[nodiscard]] bool IsPlaying() const noexcept { return playback_.IsPlaying(); }
  [[nodiscard]] const std::shared_ptr<AnimationClip>& CurrentClip() const noexcept { return playback_.Clip(); }

  void SetTrigger(std::string_view name);
  void ResetTrigger(std::string_view name);
  [[nodiscard]] bool GetTrigger(std::string_view name) const;

  // Takes a pending trigger, then advances by `delta` seconds (before `speed`), as a frame would.
  void Sample(double delta);

  void OnStart() override;
  void OnUpdate() override;

 private:
  ClipPlayback playback_;
  bool asked_ = false;  // a clip was asked for before the first frame
  std::vector<std::string> triggers_;  // set and not yet used, in the order they were set
};

}  // namespace engine
