#pragma once
// The per-frame pump of one SocketIO client, on a scene object of its own ("SocketIO Event
// Emitter") that survives scene loads. It destroys its scene object once stopped; destroyed while
// still running, or at quit, it closes its client.

#include <memory>

#include "engine/scene/behaviour.h"

class SocketIO;

class SocketIOEventEmitter : public engine::Behaviour {
 public:
  std::weak_ptr<SocketIO> socket;
  bool shouldRun = true;

  static SocketIOEventEmitter* Create(const std::shared_ptr<SocketIO>& socket);

  void OnUpdate() override;
  void OnDestroy() override;
  void OnQuit() override;
};
