#pragma once
// A curve of keyframes (time, value, in and out tangents) evaluated with cubic Hermite segments;
// before the first key and after the last the curve holds the end values. An empty curve is 0.

#include <cstddef>
#include <vector>

namespace engine {

struct Keyframe {
  float time = 0;
  float value = 0;
  float inTangent = 0;
  float outTangent = 0;
};

class AnimationCurve {
 public:
  AnimationCurve() = default;
  explicit AnimationCurve(std::vector<Keyframe> keys);
  // A straight line between the two points.
  static AnimationCurve Linear(float timeStart, float valueStart, float timeEnd, float valueEnd);
  static AnimationCurve EaseInOut(float timeStart, float valueStart, float timeEnd, float valueEnd);

  [[nodiscard]] float Evaluate(float time) const;
  // Keys stay sorted by time; a key at an existing time replaces it.
  void AddKey(Keyframe key);
  [[nodiscard]] const std::vector<Keyframe>& Keys() const noexcept { return keys_; }
  [[nodiscard]] size_t Length() const noexcept { return keys_.size(); }

 private:
  std::vector<Keyframe> keys_;
};

}  // namespace engine
