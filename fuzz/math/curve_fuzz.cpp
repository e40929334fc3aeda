// Keys and times straight from the bytes (NaN, infinities, denormals, repeats): a curve keeps
// its keys finite and in time order, and evaluating it ends with a key's value outside its span.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "engine/math/animation_curve.h"

namespace {

float Take(const uint8_t*& p, size_t& n) {
  float f = 0;
  if (n >= sizeof f) {
    std::memcpy(&f, p, sizeof f);
    p += sizeof f;
    n -= sizeof f;
  } else {
    n = 0;
  }
  return f;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const size_t keyCount = data[0] % 17;
  const uint8_t* p = data + 1;
  size_t n = size - 1;
  std::vector<engine::Keyframe> keys;
  for (size_t i = 0; i < keyCount && n > 0; ++i) {
    engine::Keyframe k;
    k.time = Take(p, n);
    k.value = Take(p, n);
    k.inTangent = Take(p, n);
    k.outTangent = Take(p, n);
    keys.push_back(k);
  }
  engine::AnimationCurve curve(keys);
  const auto& kept = curve.Keys();
  for (size_t i = 0; i < kept.size(); ++i) {
    if (!std::isfinite(kept[i].time) || !std::isfinite(kept[i].value)) std::abort();
    if (i > 0 && !(kept[i - 1].time < kept[i].time)) std::abort();
  }
  while (n > 0) {
    const float t = Take(p, n);
    const float v = curve.Evaluate(t);
    if (kept.empty()) {
      if (v != 0) std::abort();
    } else if (std::isnan(t) || t <= kept.front().time) {
      if (v != kept.front().value) std::abort();
    } else if (t >= kept.back().time) {
      if (v != kept.back().value) std::abort();
    }
  }
  return 0;
}
