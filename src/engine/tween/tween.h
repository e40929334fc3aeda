#pragma once
// Tweens: a value moved from where it is to an end value over a duration, through an easing
// function or a curve, after an optional delay, for a number of loops.
//
// Every live tween advances once per frame, at the start of the frame right after time has
// advanced (a frame service, before OnStart and OnUpdate), in the order the tweens were made, by
// the frame's game time (or its real time with SetUpdate(true)). A tween takes its start value
// from its getter when its delay is over. Its last update lands exactly on the end (eased
// progress 1 of the last loop), then OnUpdate, OnComplete and OnKill run, in that order. A tween
// whose target has been destroyed stops without touching it or calling anything. Tweens made
// during an update join from the next frame. A callback that throws is logged and ends its tween.
//
// Main thread only.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/object.h"
#include "engine/math/animation_curve.h"
#include "engine/math/color.h"
#include "engine/math/quaternion.h"
#include "engine/math/vector.h"
#include "engine/tween/ease.h"

namespace engine {

enum class LoopType { Restart, Yoyo, Incremental };

// Aligned to a cache line, so what Advance reads of a value tween (this state, its setter and
// its end points) takes two lines.
class alignas(64) Tween : public std::enable_shared_from_this<Tween> {
 public:
  virtual ~Tween() = default;
  Tween(const Tween&) = delete;
  Tween& operator=(const Tween&) = delete;

  Tween& SetEase(Ease ease);
  // The curve maps progress 0..1 to eased progress.
  Tween& SetEase(AnimationCurve curve);
  Tween& SetDelay(double seconds);
  // -1 loops for ever; 0 and 1 both mean one pass.
  Tween& SetLoops(int loops, LoopType type = LoopType::Restart);
  // Kill(target) finds the tween by this identity; `alive`, when given, ends the tween untouched
  // once the object is destroyed.
  Tween& SetTarget(const void* target, std::weak_ptr<Object> alive = {});
  // Real time instead of game time.
  Tween& SetUpdate(bool ignoreTimeScale);
  Tween& OnUpdate(std::function<void()> fn);
  Tween& OnComplete(std::function<void()> fn);
  Tween& OnKill(std::function<void()> fn);

  // Ends the tween; with `complete` it first lands on its end and runs OnComplete.
  void Kill(bool complete = false);
  void Complete() { Kill(true); }
  void Pause() { playing_ = false; }
  void Play() { playing_ = true; }

  [[nodiscard]] bool IsActive() const noexcept { return !killed_; }
  [[nodiscard]] bool IsPlaying() const noexcept { return playing_ && !killed_; }
  [[nodiscard]] double Duration() const noexcept { return duration_; }
  [[nodiscard]] double Elapsed() const noexcept { return elapsed_; }
  [[nodiscard]] int CompletedLoops() const noexcept { return completedLoops_; }
  [[nodiscard]] const void* Target() const noexcept { return target_; }

  // Moves the tween on by dt seconds (the frame service calls it); false once it has ended.
  // Value tweens override it with their setting step inlined.
  virtual bool Advance(double dt);

 protected:
  explicit Tween(double duration);
  // Start values are taken when the delay is over.
  virtual void Begin() {}
  // `eased` is the eased progress of pass `loop` (0-based), already reversed for yoyo returns.
  virtual void Apply(double eased, int loop, LoopType type) = 0;
  // Advance's body with the apply step given: the common path inline, the rare ones out of line.
  template <class ApplyFn>
  bool Run(double dt, ApplyFn&& apply);

 private:
  [[nodiscard]] double Eased(double progress) const {
    return hasCurve_ ? static_cast<double>(extras_->curve->Evaluate(static_cast<float>(progress)))
                     : Evaluate(ease_, progress);
  }
  enum class Next { Go, Wait, Stop };
  // Before a step, when the tween waits, is paused, watches a target or has not begun.
  Next Prepare(double& dt);
  // The last step: lands on the end and finishes.
  bool End();
  void Land();
  void Finish(bool completed);
  bool Call(const std::function<void()>& fn);
  bool CallUpdate() {
    const auto fn = extras_->onUpdate;
    return Call(*fn);
  }
  // What only some tweens use, made on first need, so the state every frame reads stays in the
  // first cache lines of the tween.
  struct Extras {
    std::optional<AnimationCurve> curve;
    std::weak_ptr<Object> alive;
    // Shared, so a call holds its own reference: an update callback may replace itself.
    std::shared_ptr<const std::function<void()>> onUpdate;
    std::function<void()> onComplete, onKill;
  };
  Extras& More();
  [[nodiscard]] bool TargetGone() const { return watchTarget_ && extras_->alive.expired(); }

  double duration_;
  double delay_ = 0;
  double elapsed_ = 0;
  int loops_ = 1;
  int completedLoops_ = 0;
  LoopType loopType_ = LoopType::Restart;
  Ease ease_ = Ease::OutQuad;
  bool hasCurve_ = false;
  bool hasUpdate_ = false;
  bool watchTarget_ = false;
  bool unscaled_ = false;
  bool started_ = false;
  bool playing_ = true;
  bool killed_ = false;
  const void* target_ = nullptr;
  std::unique_ptr<Extras> extras_;
  friend class Tweens;
};

template <class ApplyFn>
bool Tween::Run(double dt, ApplyFn&& apply) {
  if (killed_) return false;
  if (watchTarget_ || !playing_ || delay_ > 0 || !started_ || !(dt > 0)) {
    const Next next = Prepare(dt);
    if (next != Next::Go) return next == Next::Wait;
  }
  elapsed_ += dt;
  if (duration_ <= 0 || (loops_ > 0 && elapsed_ >= duration_ * loops_)) return End();
  const double passes = elapsed_ / duration_;
  const int loop = static_cast<int>(passes);
  completedLoops_ = loop;
  double progress = passes - loop;
  if (loopType_ == LoopType::Yoyo && loop % 2 == 1) progress = 1 - progress;
  apply(Eased(progress), loop, loopType_);
  return (!hasUpdate_ || CallUpdate()) && !killed_;
}

// Linear interpolation the value tweens use; integers round to nearest, rotations take the short way.
inline float TweenLerp(float a, float b, double t) { return static_cast<float>(a + (b - a) * t); }
inline double TweenLerp(double a, double b, double t) { return a + (b - a) * t; }
int32_t TweenLerp(int32_t a, int32_t b, double t);
int64_t TweenLerp(int64_t a, int64_t b, double t);
inline Vector2 TweenLerp(Vector2 a, Vector2 b, double t) { return a + (b - a) * static_cast<float>(t); }
inline Vector3 TweenLerp(Vector3 a, Vector3 b, double t) { return a + (b - a) * static_cast<float>(t); }
inline Vector4 TweenLerp(Vector4 a, Vector4 b, double t) { return a + (b - a) * static_cast<float>(t); }
Color TweenLerp(Color a, Color b, double t);
Quaternion TweenLerp(Quaternion a, Quaternion b, double t);

template <class T>
class ValueTween final : public Tween {
 public:
  ValueTween(std::function<T()> getter, std::function<void(const T&)> setter, T end, double duration)
      : Tween(duration), setter_(std::move(setter)), end_(end), getter_(std::move(getter)) {}

  bool Advance(double dt) override {
    return Run(dt, [this](double eased, int loop, LoopType type) { Set(eased, loop, type); });
  }

 private:
  void Begin() override { start_ = getter_ ? getter_() : T{}; }
  void Apply(double eased, int loop, LoopType type) override { Set(eased, loop, type); }
  void Set(double eased, int loop, LoopType type) {
    if (type == LoopType::Incremental && loop > 0) {
      // Each pass starts where the previous one ended.
      const T from = TweenLerp(start_, end_, static_cast<double>(loop));
      const T to = TweenLerp(start_, end_, static_cast<double>(loop + 1));
      setter_(TweenLerp(from, to, eased));
      return;
    }
    setter_(TweenLerp(start_, end_, eased));
  }
  // Read every frame first; the getter only once.
  std::function<void(const T&)> setter_;
  T start_{};
  T end_;
  std::function<T()> getter_;
};

// Types a text in: at progress p the first p of its visible characters (UTF-8 code points),
// with markup tags kept whole and the tags still open closed, so the markup stays valid.
class TextTween final : public Tween {
 public:
  TextTween(std::function<void(const std::string&)> setter, std::string text, double duration, bool richText);
  // The text at progress p, as the tween shows it.
  [[nodiscard]] static std::string Typed(const std::string& text, double progress, bool richText);

 private:
  void Apply(double eased, int loop, LoopType type) override;
  std::function<void(const std::string&)> setter_;
  std::string text_;
  bool richText_;
};

class Tweens {
 public:
  template <class T>
  static std::shared_ptr<Tween> To(std::function<T()> getter, std::function<void(const T&)> setter, T end,
                                   double duration) {
    return Add(std::make_shared<ValueTween<T>>(std::move(getter), std::move(setter), end, duration));
  }
  static std::shared_ptr<Tween> ToText(std::function<void(const std::string&)> setter, std::string text,
                                       double duration, bool richText = true);
  static std::shared_ptr<Tween> Add(std::shared_ptr<Tween> tween);

  // Tweens of this target ended (landing on their end first with `complete`); how many.
  static int Kill(const void* target, bool complete = false);
  static int KillAll(bool complete = false);
  [[nodiscard]] static size_t ActiveCount();

  // One frame's update (the frame service calls it with the frame's game and real deltas).
  static void Update(double deltaTime, double unscaledDeltaTime);
};

}  // namespace engine
