#pragma once
// The standard easing functions: each maps progress 0..1 to eased progress, 0 at 0 and 1 at 1
// (Back and Elastic overshoot in between).

#include <optional>
#include <string_view>

namespace engine {

enum class Ease {
  Linear,
  InSine,
  OutSine,
  InOutSine,
  InQuad,
  OutQuad,
  InOutQuad,
  InCubic,
  OutCubic,
  InOutCubic,
  InQuart,
  OutQuart,
  InOutQuart,
  InQuint,
  OutQuint,
  InOutQuint,
  InExpo,
  OutExpo,
  InOutExpo,
  InCirc,
  OutCirc,
  InOutCirc,
  InElastic,
  OutElastic,
  InOutElastic,
  InBack,
  OutBack,
  InOutBack,
  InBounce,
  OutBounce,
  InOutBounce,
};

[[nodiscard]] double Evaluate(Ease ease, double t) noexcept;
// "OutQuad" and the like; nothing for an unknown name.
[[nodiscard]] std::optional<Ease> EaseFromName(std::string_view name) noexcept;
[[nodiscard]] std::string_view EaseName(Ease ease) noexcept;

}  // namespace engine
