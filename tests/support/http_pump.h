#pragma once
// Hands HTTP completions to the main thread inside the frame loop while it lives, as the host's
// own pump does. For executables that link the engine's HTTP client.

#include <cstdint>
#include <string>

#include "engine/http/http_client.h"
#include "engine/scene/engine.h"

namespace test_support {

class HttpPump {
 public:
  explicit HttpPump(std::string name = "test-http-pump")
      : id_(engine::Engine::AddFrameService(std::move(name), [] { engine::HttpClient::PumpMainThread(); })) {}
  ~HttpPump() { engine::Engine::RemoveFrameService(id_); }
  HttpPump(const HttpPump&) = delete;
  HttpPump& operator=(const HttpPump&) = delete;

 private:
  uint64_t id_;
};

// Turns the client's default stall time-out off while it lives. For tests that move game time
// fast while a real peer answers in real time: on a busy machine the 30 game seconds of the
// time-out pass before the answer, and a fetch the peer serves fails as stalled.
class NoStallTimeout {
 public:
  NoStallTimeout() { engine::HttpClient::SetDefaultStallTimeout(0); }
  ~NoStallTimeout() { engine::HttpClient::SetDefaultStallTimeout(saved_); }
  NoStallTimeout(const NoStallTimeout&) = delete;
  NoStallTimeout& operator=(const NoStallTimeout&) = delete;

 private:
  double saved_ = engine::HttpClient::DefaultStallTimeout();
};

}  // namespace test_support
