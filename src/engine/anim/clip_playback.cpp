/*
 * Moves a time cursor over a clip and reports the events it crosses. Advance cuts a step into
 * spans, and FireSpan copies the events of a span before it calls the sink.
 */
#include "engine/anim/clip_playback.h"

#include <cmath>
#include <vector>

namespace engine {

void ClipPlayback::Play(std::shared_ptr<AnimationClip> clip, double startTime) {
  clip_ = std::move(clip);
  time_ = startTime < 0 ? 0 : startTime;
  playing_ = clip_ != nullptr;
  fresh_ = true;
}

void ClipPlayback::Stop() {
  playing_ = false;
  fresh_ = false;
}

void ClipPlayback::FireSpan(double from, double to, bool includeFrom, const EventSink& sink) const {
  std::vector<AnimationEvent> due;
  for (const AnimationEvent& e : clip_->Events()) {
    const double t = e.time;
    if ((includeFrom ? t >= from : t > from) && t <= to) due.push_back(e);
  }
  for (const AnimationEvent& e : due) sink(e);
}

void ClipPlayback::Advance(double delta, const EventSink& sink) {
  if (!playing_ || !clip_) return;
  if (delta < 0) delta = 0;
  std::shared_ptr<AnimationClip> clip = clip_;  // a sink may replace or stop the clip
  const double length = clip->Length();
  bool include = fresh_;
  fresh_ = false;

  if (length <= 0) {
    FireSpan(0, 0, true, sink);
    playing_ = false;
    return;
  }
  double next = time_ + delta;
  if (!clip->IsLooping()) {
    if (next >= length) next = length;
    FireSpan(time_, next, include, sink);
    // A sink that started another clip has set a new cursor, which must not be overwritten.
    if (clip_ == clip) {
      time_ = next;
      if (next >= length) playing_ = false;
    }
    return;
  }
  int cycles = 0;
  // With length 2, time 1.5 and delta 3, next is 4.5: the spans are 1.5 to 2, 0 to 2, then 0 to
  // 0.5.
  while (next > length && cycles < kMaxCyclesPerAdvance) {
    FireSpan(time_, length, include, sink);
    if (clip_ != clip || !playing_) return;
    next -= length;
    time_ = 0;
    include = true;
    ++cycles;
  }
  // Past the cap, the remaining whole cycles are dropped without firing.
  if (next > length) next = std::fmod(next, length);
  FireSpan(time_, next, include, sink);
  if (clip_ == clip) time_ = next;
}

}  // namespace engine
