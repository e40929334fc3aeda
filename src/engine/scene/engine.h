#pragma once
// The frame loop and the scene it runs.
//
// One frame (Engine::Step):
//   1. pacing: unless uncapped, wait on the Clock until 1/targetFrameRate seconds have passed since
//      the previous frame began (a target of -1 or 0 does not wait);
//   2. time: frame count + 1; unscaled delta = clock time since the previous frame; game delta =
//      min(unscaled delta, maximum delta time) * time scale; game and unscaled time advance;
//   3. Log::DeliverPending(), then the frame services in registration order, then application
//      notifications raised on other threads;
//   4. OnStart of every behaviour waiting to start (they then join this frame's phases);
//   5. physics: OnFixedUpdate steps of fixedDeltaTime while the fixed time lags the game time
//      (catching up at most maximum delta time per frame; none while the time scale is 0);
//   6. OnUpdate;
//   7. routines whose wait is over (seconds, real seconds, frame, condition, operation);
//   8. OnLateUpdate;
//   9. routines waiting for the end of the frame;
//  10. OnGui (the immediate-mode GUI pass), then the after-GUI services (drawing the frame);
//  11. deferred destruction that is due, then a pending scene load;
//  12. when a quit was requested: the quit notification, OnQuit to every behaviour, a log flush;
//      the loop has then ended and Step returns false. (Focus and pause reach the behaviours
//      before their listeners; quit reaches the listeners first because OnQuit tears down.)
//
// Hot path: each phase walks a dense array of behaviour pointers holding only the behaviours that
// override that hook. Removing a behaviour leaves a null hole (its slot index is kept in the
// behaviour); arrays are compacted at the end of the frame. Behaviours added during a phase are
// appended and take part from the next phase. A frame allocates nothing when nothing changes.
//
// The engine installs itself as the current engine when constructed (one at a time); scene
// objects are created in the current engine. Everything here is main-thread only.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engine/core/object.h"
#include "engine/scene/behaviour.h"
#include "engine/scene/routine.h"
#include "engine/scene/scene_object.h"

namespace engine {

class Engine {
 public:
  using SceneBuilder = std::function<void()>;

  Engine();
  ~Engine();  // destroys every object, survivors included
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  // The engine in charge; throws std::logic_error when there is none.
  static Engine& Current();
  static Engine* TryCurrent() noexcept;

  // Runs one frame; false once the loop has ended (a quit was handled).
  bool Step();
  // Steps until quit.
  void Run();
  [[nodiscard]] bool HasEnded() const noexcept { return ended_; }
  [[nodiscard]] bool InFrame() const noexcept { return inFrame_; }
  // No frame-rate wait at all (benchmarks, tests).
  void SetUncapped(bool uncapped) noexcept { uncapped_ = uncapped; }
  [[nodiscard]] bool IsUncapped() const noexcept { return uncapped_; }

  // ---- work queued for the main thread between frames
  // Any thread: work was queued for the main thread (a queued action, a notification). A frame
  // loop sleeping in WaitForWork wakes at once; otherwise this costs one atomic increment.
  static void NotifyWork() noexcept;
  // Main thread, between frames: sleeps on the clock until `seconds` after the last frame began,
  // unless work was queued since that frame began (then it returns at once) or comes meanwhile.
  // True when there is work. A frame loop with no frame cap calls it so that it sleeps, instead of
  // spinning, while it has nothing to do, and still starts a frame the moment work comes.
  bool WaitForWork(double seconds);

  // ---- time (Time gives the same readings statically)
  [[nodiscard]] double GameTime() const noexcept { return inFixed_ ? fixedTime_ : time_; }
  [[nodiscard]] double DeltaTime() const noexcept { return inFixed_ ? fixedDelta_ : delta_; }
  [[nodiscard]] double UnscaledTime() const noexcept { return unscaledTime_; }
  [[nodiscard]] double UnscaledDeltaTime() const noexcept { return unscaledDelta_; }
  [[nodiscard]] double FixedTime() const noexcept { return fixedTime_; }
  [[nodiscard]] double FixedDeltaTime() const noexcept { return fixedDelta_; }
  void SetFixedDeltaTime(double seconds);
  [[nodiscard]] double MaximumDeltaTime() const noexcept { return maxDelta_; }
  void SetMaximumDeltaTime(double seconds);
  [[nodiscard]] double TimeScale() const noexcept { return timeScale_; }
  void SetTimeScale(double scale);
  [[nodiscard]] int64_t FrameCount() const noexcept { return frameCount_; }
  // Clock seconds since the engine was created, read now.
  [[nodiscard]] double RealTimeSinceStart() const;
  [[nodiscard]] bool InFixedStep() const noexcept { return inFixed_; }

  // ---- scenes
  void RegisterScene(std::string name, SceneBuilder builder);
  [[nodiscard]] bool HasScene(std::string_view name) const;
  // Replaces the current scene with the registered one: objects that do not survive scene loads
  // are destroyed, then the builder runs. Outside a frame this happens at once; inside a frame at
  // its end. False (logged) when no such scene is registered.
  bool LoadScene(std::string_view name);
  [[nodiscard]] const std::string& ActiveSceneName() const noexcept { return activeScene_; }
  [[nodiscard]] std::vector<SceneObject*> RootObjects() const;
  // The same into `out` (cleared first), for walks that run every frame.
  void RootObjects(std::vector<SceneObject*>& out) const;

  // ---- destruction (see Destroy / DestroyImmediate in scene_object.h)
  void Destroy(Object* object, double delay);
  void DestroyImmediate(Object* object);
  // Destroys every object, survivors included.
  void DestroyAll();

  // ---- per-frame engine services of any engine: at the start of every frame (step 3) or right
  // after the GUI pass (step 10), in registration order
  enum class ServicePhase { FrameStart = 0, AfterGui = 1 };
  static uint64_t AddFrameService(std::string name, std::function<void()> service,
                                  ServicePhase phase = ServicePhase::FrameStart);
  static void RemoveFrameService(std::string_view name);
  static void RemoveFrameService(uint64_t id);

  // ---- application notifications to behaviours (Application calls these)
  void BroadcastFocus(bool hasFocus);
  void BroadcastPause(bool paused);

  // Number of behaviours in the per-frame update array (holes excluded); for tests.
  [[nodiscard]] size_t UpdateListSize() const;

 private:
  friend class SceneObject;
  friend class Behaviour;
  friend struct Wait;
  friend struct detail::RoutineState;
  friend SceneObject* Instantiate(const SceneObject*, SceneObject*, bool);

  enum List { kFixed = 0, kUpdate = 1, kLate = 2, kGui = 3, kCreated = 4, kStartPending = 5 };
  struct BehaviourList {
    std::vector<Behaviour*> items;
    size_t holes = 0;
  };
  struct PendingDestroy {
    Handle<Object> object;
    double due;
  };

  void ListAdd(List list, Behaviour& b);
  void ListRemove(List list, Behaviour& b);
  void Compact(List list);
  template <void (Behaviour::*Hook)()>
  void RunPhase(List list);
  void RunPendingStarts();
  void RunRoutines(bool endOfFrame);
  void RunDeferredDestroys();
  void HandleQuit();

  // Life cycle steps.
  void Awaken(Behaviour& b);
  void Enter(Behaviour& b);
  void Leave(Behaviour& b);
  void JoinPhases(Behaviour& b);
  void DestroySceneObject(SceneObject& so);
  void DestroyComponent(Component& c);
  void DisableTree(SceneObject& so);
  void DestroyTree(SceneObject& so);
  bool LoadSceneNow(const std::string& name);
  template <class F>
  void Broadcast(F&& f);

  RoutineHandle StartRoutine(Behaviour& owner, Routine routine);

  std::vector<std::shared_ptr<SceneObject>> roots_;
  BehaviourList lists_[Behaviour::kListCount];
  std::vector<std::shared_ptr<detail::RoutineState>> routines_;
  std::vector<PendingDestroy> pendingDestroys_;
  std::vector<std::shared_ptr<Object>> graveyard_;  // destroyed, freed at the end of the frame
  std::unordered_map<std::string, SceneBuilder> scenes_;
  std::string activeScene_;
  std::string pendingScene_;

  double startReal_ = 0;
  double lastFrameReal_ = 0;
  double time_ = 0, delta_ = 0, unscaledTime_ = 0, unscaledDelta_ = 0;
  double fixedTime_ = 0, fixedDelta_ = 0.02, maxDelta_ = 0.3333, timeScale_ = 1.0;
  int64_t frameCount_ = 0;
  uint64_t workSeen_ = 0;  // NotifyWork's count when the last frame began
  int workSpins_ = 256;    // how long WaitForWork watches before it sleeps (see engine.cpp)
  bool inFrame_ = false;
  bool inFixed_ = false;
  bool inEndOfFrame_ = false;
  int walking_ = 0;  // list walks in progress outside a frame (broadcasts): no compaction then
  bool uncapped_ = false;
  bool ended_ = false;
};

// Static view of the current engine's time. Without an engine the readings are 0 (and the
// default settings), and setters do nothing.
class Time {
 public:
  static double GameTime();
  static double DeltaTime();
  static double UnscaledTime();
  static double UnscaledDeltaTime();
  static double FixedTime();
  static double FixedDeltaTime();
  static void SetFixedDeltaTime(double seconds);
  static double MaximumDeltaTime();
  static void SetMaximumDeltaTime(double seconds);
  static double TimeScale();
  static void SetTimeScale(double scale);
  static int64_t FrameCount();
  static double RealTimeSinceStart();
};

}  // namespace engine
