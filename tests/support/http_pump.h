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

}  // namespace test_support
