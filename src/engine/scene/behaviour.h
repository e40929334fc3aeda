#pragma once
// Behaviours: components with the life cycle.
//
// Hooks and when they run (the engine calls them on the main thread):
//   OnCreate      once, when the behaviour is added to an object active in the hierarchy, or when
//                 its object first becomes active in the hierarchy;
//   OnEnable      after OnCreate, and whenever it becomes enabled while its object is active;
//   OnStart       once, at the start of the first frame it takes part in (before that frame's
//                 physics steps); a behaviour disabled before then gets no OnStart until enabled;
//   OnFixedUpdate / OnUpdate / OnLateUpdate / OnGui   every physics step / frame / after the
//                 frame's updates / GUI pass, while enabled and started;
//   OnDisable     when it stops being enabled-and-active (disabled, object deactivated, destroyed);
//   OnDestroy     when destroyed, only if OnCreate ran;
//   OnFocus, OnPause, OnQuit   application notifications, for created behaviours of active objects.
// The per-frame hooks are public so the engine can see at compile time which ones a class
// overrides (HookMaskOf<T>) and keep only those in its per-phase lists. An override may be
// private; such a class is simply kept in every list.

#include <cstdint>
#include <memory>
#include <type_traits>
#include <vector>

#include "engine/scene/component.h"
#include "engine/scene/routine.h"

namespace engine {

enum HookBits : uint32_t {
  kHookFixedUpdate = 1,
  kHookUpdate = 2,
  kHookLateUpdate = 4,
  kHookGui = 8,
  kAllHooks = 15,
};

class Behaviour : public Component {
 public:
  [[nodiscard]] bool IsEnabled() const noexcept { return enabled_; }
  void SetEnabled(bool enabled);
  // Enabled and its scene object active in the hierarchy (and not being destroyed).
  [[nodiscard]] bool IsActiveAndEnabled() const noexcept;
  [[nodiscard]] bool IsBehaviour() const noexcept final { return true; }

  // Runs the routine's first step now and the rest frame by frame. Refused (logged, empty
  // handle) when the behaviour is not active and enabled.
  RoutineHandle StartRoutine(Routine routine);
  void StopRoutine(const RoutineHandle& handle);
  void StopAllRoutines();
  [[nodiscard]] size_t RunningRoutineCount() const;

  virtual void OnCreate() {}
  virtual void OnEnable() {}
  virtual void OnStart() {}
  virtual void OnFixedUpdate() {}
  virtual void OnUpdate() {}
  virtual void OnLateUpdate() {}
  virtual void OnGui() {}
  virtual void OnDisable() {}
  virtual void OnDestroy() {}
  virtual void OnFocus(bool /*hasFocus*/) {}
  virtual void OnPause(bool /*paused*/) {}
  virtual void OnQuit() {}

 protected:
  Behaviour() = default;

 private:
  friend class Engine;
  friend class SceneObject;
  static constexpr int kListCount = 6;  // fixed, update, late, gui, created, start-pending

  bool enabled_ = true;
  bool created_ = false;  // OnCreate ran
  bool live_ = false;     // OnEnable ran and OnDisable has not yet
  bool started_ = false;  // OnStart ran
  uint32_t hooks_ = kAllHooks;
  int32_t slots_[kListCount] = {-1, -1, -1, -1, -1, -1};
  std::vector<std::shared_ptr<detail::RoutineState>> routines_;
};

namespace detail {
#define VESPERIN_HOOK_OVERRIDDEN(Hook)                                   \
  template <class T>                                                     \
  constexpr bool Overrides##Hook() {                                     \
    if constexpr (requires { &T::Hook; })                                \
      return !std::is_same_v<decltype(&T::Hook), void (Behaviour::*)()>; \
    else                                                                 \
      return true;                                                       \
  }
VESPERIN_HOOK_OVERRIDDEN(OnFixedUpdate)
VESPERIN_HOOK_OVERRIDDEN(OnUpdate)
VESPERIN_HOOK_OVERRIDDEN(OnLateUpdate)
VESPERIN_HOOK_OVERRIDDEN(OnGui)
#undef VESPERIN_HOOK_OVERRIDDEN
}  // namespace detail

// The per-frame hooks that T overrides (0 for plain components).
template <class T>
constexpr uint32_t HookMaskOf() {
  if constexpr (!std::is_base_of_v<Behaviour, T>) {
    return 0;
  } else {
    return (detail::OverridesOnFixedUpdate<T>() ? kHookFixedUpdate : 0u) |
           (detail::OverridesOnUpdate<T>() ? kHookUpdate : 0u) |
           (detail::OverridesOnLateUpdate<T>() ? kHookLateUpdate : 0u) | (detail::OverridesOnGui<T>() ? kHookGui : 0u);
  }
}

}  // namespace engine
