#pragma once
// The legacy animation component: one clip, played by this component itself. It starts playing
// at its first frame when `playAutomatically` is set; every frame it advances by the game delta
// and sends the events it passes to its scene object (event_methods.h).

#include <memory>

#include "engine/anim/clip_playback.h"
#include "engine/assets/animation_clip.h"
#include "engine/scene/behaviour.h"

namespace engine {

class Animation : public Behaviour {
 public:
  std::shared_ptr<AnimationClip> clip;
  bool playAutomatically = true;

  // Plays `clip` from the start; false when there is none.
  bool Play();
  void Stop();
  [[nodiscard]] bool IsPlaying() const noexcept { return playback_.IsPlaying(); }
  [[nodiscard]] double GetTime() const noexcept { return playback_.Time(); }

  // Advances by `delta` seconds now, as a frame would.
  void Sample(double delta);

  void OnStart() override;
  void OnUpdate() override;

 private:
  ClipPlayback playback_;
};

}  // namespace engine
