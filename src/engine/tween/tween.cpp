/*
 * Carries tweens from creation to removal. The frame service calls Tweens::Update, which advances
 * the live list; Run takes the common step inline and leaves waiting, starting and lost targets to
 * Prepare and the last step to End. A tween that ends only sets killed_ and raises the registry's
 * `ended` count, and Update sweeps it out later, so ending one inside a callback leaves the lists
 * intact. Typing tweens turn eased progress into a prefix of their text. The registry has no lock.
 */
#include "engine/tween/tween.h"

#include <algorithm>
#include <cmath>
#include <exception>

#include "engine/core/log.h"
#include "engine/scene/engine.h"

namespace engine {

namespace {

// Live tweens in the order they were made; `fresh` holds those made during an update.
struct Registry {
  std::vector<std::shared_ptr<Tween>> live, fresh;
  bool updating = false;
  size_t ended = 0;  // tweens ended since the last sweep of `live`
};

// A local static is built on first use, so a tween made during static initialization already finds
// it.
Registry& R() {
  static Registry r;
  return r;
}

// Runs a callback; false (logged) when it throws.
bool Guarded(const std::function<void()>& fn) {
  if (!fn) return true;
  try {
    fn();
    return true;
  } catch (const std::exception& e) {
    Log::Error(std::string("tween callback failed: ") + e.what());
  } catch (...) {
    Log::Error("tween callback failed");
  }
  return false;
}

// Ends every live tween `which` picks; how many. By index: a kill callback may add tweens.
template <class Which>
int KillWhere(Which&& which, bool complete) {
  int n = 0;
  auto& r = R();
  for (auto* list : {&r.live, &r.fresh}) {
    for (size_t i = 0; i < list->size(); ++i) {
      // The copy keeps the tween alive and reachable when a callback's Add reallocates the list.
      auto t = (*list)[i];
      if (t->IsActive() && which(*t)) {
        t->Kill(complete);
        ++n;
      }
    }
  }
  return n;
}

const uint64_t kTweenService = Engine::AddFrameService("engine.tween", [] {
  if (const Engine* e = Engine::TryCurrent()) Tweens::Update(e->DeltaTime(), e->UnscaledDeltaTime());
});

}  // namespace

// The difference is taken in double, as int32 could overflow. Halves round away from zero: 0 to 10
// at 0.25 gives 2.5, so 3.
int32_t TweenLerp(int32_t a, int32_t b, double t) {
  return static_cast<int32_t>(std::llround(static_cast<double>(a) + (static_cast<double>(b) - a) * t));
}
int64_t TweenLerp(int64_t a, int64_t b, double t) {
  if (t >= 1 && t <= 1) return b;  // exact at the end, whatever the magnitude
  // Only the offset goes through double, so a large `a` keeps its low digits.
  return a + static_cast<int64_t>(std::llround(static_cast<double>(b - a) * t));
}
// Unclamped, because Back and Elastic leave 0..1 and Incremental loops pass whole loop numbers as
// t.
Color TweenLerp(Color a, Color b, double t) { return Color::LerpUnclamped(a, b, static_cast<float>(t)); }
Quaternion TweenLerp(Quaternion a, Quaternion b, double t) { return Quaternion::Slerp(a, b, static_cast<float>(t)); }

// A NaN, infinite or negative duration becomes 0, which Run ends on its first step.
Tween::Tween(double duration) : duration_(std::isfinite(duration) && duration > 0 ? duration : 0) {}

Tween::Extras& Tween::More() {
  if (!extras_) extras_ = std::make_unique<Extras>();
  return *extras_;
}

Tween& Tween::SetEase(Ease ease) {
  ease_ = ease;
  hasCurve_ = false;
  if (extras_) extras_->curve.reset();
  return *this;
}
Tween& Tween::SetEase(AnimationCurve curve) {
  More().curve = std::move(curve);
  hasCurve_ = true;
  return *this;
}
Tween& Tween::SetDelay(double seconds) {
  delay_ = std::isfinite(seconds) && seconds > 0 ? seconds : 0;
  return *this;
}
Tween& Tween::SetLoops(int loops, LoopType type) {
  loops_ = loops < 0 ? -1 : std::max(1, loops);
  loopType_ = type;
  return *this;
}
Tween& Tween::SetTarget(const void* target, std::weak_ptr<Object> alive) {
  target_ = target;
  // An empty `alive` counts as expired, so the tween is then known by identity only and needs no
  // Extras.
  watchTarget_ = !alive.expired();
  if (watchTarget_ || extras_) More().alive = std::move(alive);
  return *this;
}
Tween& Tween::SetUpdate(bool ignoreTimeScale) {
  unscaled_ = ignoreTimeScale;
  return *this;
}
Tween& Tween::OnUpdate(std::function<void()> fn) {
  // Read before fn is moved away. While hasUpdate_ is set, extras_->onUpdate must be non-null,
  // since CallUpdate dereferences both unchecked.
  hasUpdate_ = static_cast<bool>(fn);
  if (fn) {
    More().onUpdate = std::make_shared<const std::function<void()>>(std::move(fn));
  } else if (extras_) {
    extras_->onUpdate.reset();
  }
  return *this;
}
Tween& Tween::OnComplete(std::function<void()> fn) {
  if (fn || extras_) More().onComplete = std::move(fn);
  return *this;
}
Tween& Tween::OnKill(std::function<void()> fn) {
  if (fn || extras_) More().onKill = std::move(fn);
  return *this;
}

bool Tween::Call(const std::function<void()>& fn) {
  if (Guarded(fn)) return true;
  Finish(false);
  return false;
}

// Incremental from 0 to 10 with 3 loops has last = 2 and lands on 30; Yoyo with 2 loops has last =
// 1, a return pass, and lands back on the start.
void Tween::Land() {
  const int last = loops_ < 0 ? completedLoops_ : loops_ - 1;
  const bool back = loopType_ == LoopType::Yoyo && last % 2 == 1;
  Apply(back ? Eased(0) : Eased(1), last, loopType_);
}

void Tween::Finish(bool completed) {
  if (killed_) return;
  // Set before the callbacks run, so a Kill from inside one returns at once instead of running
  // them again.
  killed_ = true;
  ++R().ended;
  if (!extras_) return;
  // Copies: a callback may set new ones on this tween.
  if (completed) Guarded(std::function<void()>(extras_->onComplete));
  Guarded(std::function<void()>(extras_->onKill));
}

void Tween::Kill(bool complete) {
  if (killed_) return;
  if (complete && !TargetGone()) {
    // Landing needs the start value, so a tween killed during its delay takes it now.
    if (!started_) {
      started_ = true;
      Begin();
    }
    Land();
    Finish(true);
    return;
  }
  Finish(false);
}

bool Tween::Advance(double dt) {
  return Run(dt, [this](double eased, int loop, LoopType type) { Apply(eased, loop, type); });
}

Tween::Next Tween::Prepare(double& dt) {
  if (TargetGone()) {
    // The target is gone: stop without touching it.
    killed_ = true;
    ++R().ended;
    return Next::Stop;
  }
  if (!playing_) return Next::Wait;
  if (!(dt > 0)) dt = 0;
  if (delay_ > 0) {
    // Time left over from the delay goes into the first step: a delay of 0.3 and a dt of 0.5 leave
    // 0.2.
    const double used = std::min(delay_, dt);
    delay_ -= used;
    dt -= used;
    if (delay_ > 0) return Next::Wait;
  }
  if (!started_) {
    started_ = true;
    Begin();
  }
  return Next::Go;
}

bool Tween::End() {
  completedLoops_ = loops_ > 0 ? loops_ : completedLoops_ + 1;
  Land();
  // When OnUpdate throws, Call has already finished the tween as not completed, so OnComplete is
  // skipped and OnKill has run.
  if (!hasUpdate_ || CallUpdate()) Finish(true);
  return false;
}

// ---------------------------------------------------------------- typing

TextTween::TextTween(std::function<void(const std::string&)> setter, std::string text, double duration, bool richText)
    : Tween(duration), setter_(std::move(setter)), text_(std::move(text)), richText_(richText) {}

namespace {

// A markup tag at `i` ("<b>", "</color>", "<size=40>", "<quad .../>"); its length, or 0.
size_t TagAt(const std::string& s, size_t i, std::string* name, bool* closing, bool* selfClosing) {
  if (s[i] != '<') return 0;
  size_t j = i + 1;
  *closing = j < s.size() && s[j] == '/';
  if (*closing) ++j;
  const size_t nameStart = j;
  while (j < s.size() && (std::isalpha(static_cast<unsigned char>(s[j])) || s[j] == '-')) ++j;
  if (j == nameStart) return 0;
  *name = s.substr(nameStart, j - nameStart);
  const size_t end = s.find('>', j);
  // The name must be followed by '>', '=', a space or '/', so "<b1>" is typed out as plain text.
  // For "</color>" the length is 8.
  if (end == std::string::npos || (j < end && s[j] != '=' && s[j] != ' ' && s[j] != '/')) return 0;
  *selfClosing = end > i && s[end - 1] == '/';
  return end - i + 1;
}

size_t CodePointLength(unsigned char lead) {
  if (lead < 0x80) return 1;
  if ((lead >> 5) == 0x6) return 2;
  if ((lead >> 4) == 0xE) return 3;
  if ((lead >> 3) == 0x1E) return 4;
  // A stray continuation byte counts as one character, so the scan keeps moving.
  return 1;
}

}  // namespace

// Two passes: count the visible characters, then copy up to the cut. "a<b>bc</b>d" has 4, so
// progress 0.5 shows 2 and gives "a<b>b</b>". The 1e-9 absorbs rounding: 0.29 of 100 computes just
// below 29 and would lose a character.
std::string TextTween::Typed(const std::string& text, double progress, bool richText) {
  // Count the visible characters first.
  size_t visible = 0;
  for (size_t i = 0; i < text.size();) {
    std::string name;
    bool closing = false, self = false;
    if (const size_t n = richText ? TagAt(text, i, &name, &closing, &self) : 0) {
      i += n;
      continue;
    }
    i += CodePointLength(static_cast<unsigned char>(text[i]));
    ++visible;
  }
  const auto shown =
      static_cast<size_t>(std::floor(std::clamp(progress, 0.0, 1.0) * static_cast<double>(visible) + 1e-9));
  std::string out;
  std::vector<std::string> open;
  size_t count = 0;
  for (size_t i = 0; i < text.size();) {
    std::string name;
    bool closing = false, self = false;
    if (const size_t n = richText ? TagAt(text, i, &name, &closing, &self) : 0) {
      if (count >= shown && !closing) break;  // no new markup past the cut
      out.append(text, i, n);
      if (closing) {
        const auto it = std::find(open.rbegin(), open.rend(), name);
        // Removes the innermost open tag of that name. base() points one past the reverse
        // iterator's element, hence the std::next.
        if (it != open.rend()) open.erase(std::next(it).base());
      } else if (!self) {
        open.push_back(name);
      }
      i += n;
      continue;
    }
    if (count >= shown) break;
    const size_t len = CodePointLength(static_cast<unsigned char>(text[i]));
    out.append(text, i, len);
    i += len;
    ++count;
  }
  for (auto it = open.rbegin(); it != open.rend(); ++it) out += "</" + *it + ">";
  return out;
}

void TextTween::Apply(double eased, int, LoopType) { setter_(Typed(text_, eased, richText_)); }

// ---------------------------------------------------------------- registry

std::shared_ptr<Tween> Tweens::ToText(std::function<void(const std::string&)> setter, std::string text, double duration,
                                      bool richText) {
  auto t = std::make_shared<TextTween>(std::move(setter), std::move(text), duration, richText);
  // Replaces the default OutQuad, so characters appear at an even pace.
  t->SetEase(Ease::Linear);
  return Add(std::move(t));
}

// During an update the tween goes to `fresh`, because growing `live` would disturb the loop that
// is walking it.
std::shared_ptr<Tween> Tweens::Add(std::shared_ptr<Tween> tween) {
  (void)kTweenService;
  auto& r = R();
  (r.updating ? r.fresh : r.live).push_back(tween);
  return tween;
}

// A null target matches the tweens that never had one set.
int Tweens::Kill(const void* target, bool complete) {
  return KillWhere([target](const Tween& t) { return t.Target() == target; }, complete);
}

int Tweens::KillAll(bool complete) {
  return KillWhere([](const Tween&) { return true; }, complete);
}

// Ended tweens stay listed until the next sweep, so the list sizes would count too many.
size_t Tweens::ActiveCount() {
  size_t n = 0;
  for (const auto& t : R().live) n += t->IsActive();
  for (const auto& t : R().fresh) n += t->IsActive();
  return n;
}

void Tweens::Update(double deltaTime, double unscaledDeltaTime) {
  auto& r = R();
  if (r.live.empty() && r.fresh.empty()) return;
  r.updating = true;
  const size_t n = r.live.size();
  for (size_t i = 0; i < n; ++i) {
    Tween* t = r.live[i].get();
    // An earlier tween's callback in this same loop may have ended this one.
    if (t->IsActive()) t->Advance(t->unscaled_ ? unscaledDeltaTime : deltaTime);
  }
  r.updating = false;
  // Appending after the loop keeps creation order, and tweens that ended while still in `fresh`
  // are caught by the sweep below.
  for (auto& t : r.fresh) r.live.push_back(std::move(t));
  r.fresh.clear();
  if (r.ended > 0) {
    std::erase_if(r.live, [](const std::shared_ptr<Tween>& t) { return !t->IsActive(); });
    r.ended = 0;
  }
}

}  // namespace engine
