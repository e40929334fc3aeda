#pragma once
// An animation clip as far as the host needs it: a length and timed events that call a function by
// name with one parameter of each kind. Described in JSON:
//   {"length": 2.0, "frameRate": 30, "loop": false,
//    "events": [{"time": 0.5, "function": "OnWin", "string": "win", "float": 1.5, "int": 3,
//                "object": "assets/abs/fx/coin.png"}]}
// Events are kept sorted by time. The object parameter is the asset name as written; the loader
// that built the clip fills `objectReference` when it can.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/bytes.h"
#include "engine/core/object.h"

namespace engine {

struct AnimationEvent {
  float time = 0;
  std::string functionName;
  std::string stringParameter;
  float floatParameter = 0;
  int intParameter = 0;
  std::string objectParameter;
  std::shared_ptr<Object> objectReference;
};

class AnimationClip : public Object {
 public:
  AnimationClip(std::string name, float length) : Object(std::move(name)), length_(length) {}
  [[nodiscard]] std::string_view GetTypeName() const override { return "Engine.AnimationClip"; }

  // Throws AssetFormatError on a description that does not have the shape above.
  [[nodiscard]] static std::shared_ptr<AnimationClip> FromJson(std::string name, ByteSpan json);

  [[nodiscard]] float Length() const { return length_; }
  [[nodiscard]] float FrameRate() const { return frameRate_; }
  [[nodiscard]] bool IsLooping() const { return loop_; }
  [[nodiscard]] const std::vector<AnimationEvent>& Events() const { return events_; }
  [[nodiscard]] std::vector<AnimationEvent>& Events() { return events_; }
  // Keeps the events sorted by time (stable for equal times).
  void AddEvent(AnimationEvent event);

 private:
  float length_;
  float frameRate_ = 30;
  bool loop_ = false;
  std::vector<AnimationEvent> events_;
};

}  // namespace engine
