/*
 * Builds a two-object scene whose director runs a timed routine to exercise waiting, time scaling
 * and delayed destruction. BuildDemoScene gives the director a handle to the ticker's object,
 * OnStart passes it to Script, and Script ends the run by quitting. The ticker only counts frames
 * and reports them.
 */
#include "demo_scene.h"

#include <cstdio>
#include <string>

#include "engine/core/log.h"
#include "engine/scene/application.h"
#include "engine/scene/engine.h"

namespace app {

namespace {

std::string Fixed(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.2f", v);
  return buf;
}

void Say(const std::string& text) { engine::Log::Info("[Demo] " + text); }

}  // namespace

void DemoTicker::OnUpdate() {
  ++ticks_;
  if (ticks_ % 30 == 0) Say("tick " + std::to_string(ticks_) + " at game time " + Fixed(engine::Time::GameTime()));
}

void DemoTicker::OnDestroy() { Say("ticker destroyed after " + std::to_string(ticks_) + " frames"); }

void DemoDirector::OnStart() {
  Say("start at frame " + std::to_string(engine::Time::FrameCount()));
  StartRoutine(Script(ticker));
}

void DemoDirector::OnQuit() { Say("quit"); }

// Taken by value, so the coroutine frame keeps its own handle while the routine is suspended.
engine::Routine DemoDirector::Script(engine::Handle<engine::SceneObject> tickerObject) {
  co_await engine::WaitSeconds(1.0);
  Say("one game second passed at frame " + std::to_string(engine::Time::FrameCount()));

  engine::Time::SetTimeScale(0.5);
  Say("time scale 0.5");
  // Real time is read before the wait: at scale 0.5 one game second lasts 1.0 / 0.5 = 2 real
  // seconds, so about 2.00 is logged.
  const double realBefore = engine::Time::UnscaledTime();
  co_await engine::WaitSeconds(1.0);
  Say("one more game second took " + Fixed(engine::Time::UnscaledTime() - realBefore) + " real seconds");
  engine::Time::SetTimeScale(1.0);
  Say("time scale 1");

  if (engine::SceneObject* t = tickerObject.Get()) {
    engine::Destroy(t, 0.5);
    Say("ticker destroy requested in 0.5 s");
  }
  while (!tickerObject.IsNull()) co_await engine::WaitFrame();
  Say("ticker gone at game time " + Fixed(engine::Time::GameTime()));
  engine::Application::Quit(0);
}

void BuildDemoScene() {
  engine::Application::SetTargetFrameRate(60);
  engine::SceneObject* tickerObject = engine::SceneObject::Create("Ticker");
  tickerObject->AddComponent<DemoTicker>();
  engine::SceneObject* demo = engine::SceneObject::Create("Demo");
  auto* director = demo->AddComponent<DemoDirector>();
  // OnStart reads this handle, so it has to be set before the director starts.
  director->ticker = engine::Handle<engine::SceneObject>(tickerObject);
  Say("scene built");
}

}  // namespace app
