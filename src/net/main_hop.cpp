/*
 * Looks up the application's looper and posts functions to the main thread through it. Whether the
 * looper still lives is asked at each post, so a handle that went empty since the lookup falls
 * back to the dispatcher.
 */
#include "net/main_hop.h"

#include "engine/scene/engine.h"
#include "engine/scene/scene_object.h"
#include "sched/main_thread.h"

namespace net_lua {

engine::Handle<Vesperin::LooperManager> AppLooper() {
  if (auto* so = engine::SceneObject::Find("GameApp")) {
    if (auto* l = so->GetComponent<Vesperin::LooperManager>()) return engine::Handle<Vesperin::LooperManager>(l);
  }
  // Reached when the named object is absent or carries no looper.
  if (auto* eng = engine::Engine::TryCurrent()) {
    for (auto* so : eng->RootObjects()) {
      if (auto* l = so->GetComponent<Vesperin::LooperManager>()) return engine::Handle<Vesperin::LooperManager>(l);
    }
  }
  return {};
}

void ToMain(const engine::Handle<Vesperin::LooperManager>& looper, std::function<void()> fn) {
  if (auto l = looper.Lock()) {
    l->RunOnMainThread(std::move(fn));
  } else {
    Vesperin::MainThread::executeInUpdate(std::move(fn));
  }
}

}  // namespace net_lua
