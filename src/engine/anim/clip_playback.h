#pragma once
// Playback of one clip: a time cursor that advances by frame deltas and reports the events it
// passes. The first advance after Play includes the events at the start time; later ones take
// the half-open span (previous, next]. A looping clip wraps and fires each passed cycle's events
// again, at most kMaxCyclesPerAdvance cycles per call so a huge delta cannot stall a frame; a
// non-looping clip stops at its length after firing the events up to it. A clip of length 0
// fires its events once and stops.

#include <cstddef>
#include <functional>
#include <memory>

#include "engine/assets/animation_clip.h"

namespace engine {

class ClipPlayback {
 public:
  static constexpr int kMaxCyclesPerAdvance = 16;
  using EventSink = std::function<void(const AnimationEvent&)>;

  void Play(std::shared_ptr<AnimationClip> clip, double startTime = 0);
  void Stop();
  [[nodiscard]] bool IsPlaying() const noexcept { return playing_; }
  [[nodiscard]] double Time() const noexcept { return time_; }
  [[nodiscard]] const std::shared_ptr<AnimationClip>& Clip() const noexcept { return clip_; }

  // Moves the cursor by `delta` seconds (negative values are ignored) and hands every passed
  // event to `sink` in time order. The events are copied first, so the sink may change the clip.
  void Advance(double delta, const EventSink& sink);

 private:
  void FireSpan(double from, double to, bool includeFrom, const EventSink& sink) const;

  std::shared_ptr<AnimationClip> clip_;
  double time_ = 0;
  bool playing_ = false;
  bool fresh_ = false;  // nothing advanced since Play: the start time is included
};

}  // namespace engine
