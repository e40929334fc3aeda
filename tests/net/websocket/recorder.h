/*
 * Flattens a client's four callbacks into one list of strings, so a test can compare a whole run
 * with a literal vector. Attach replaces the client's handlers, so it has to come before the
 * connect or the first events are lost. Callbacks and test code may be on different threads, so
 * both the list and the last binary payload are reached under one mutex.
 */
#pragma once
// What a WebSocket client raised, in order, for the client tests over both transports.

#include <chrono>
#include <mutex>
#include <string>
#include <vector>

#include "net/websocket/web_socket_client.h"
#include "support/wait.h"

namespace test_support {

// What a client raised, in order ("open", "text:...", "binary:N", "error:...", "close:C:R:clean").
class Recorder {
 public:
  void Attach(WebSocket::Client& c) {
    c.OnOpen = [this] { Add("open"); };
    c.OnMessage = [this](const WebSocket::MessageEventArgs& e) {
      Add(e.IsText ? "text:" + e.Data : "binary:" + std::to_string(e.RawData.size()));
      if (e.IsBinary) {
        std::lock_guard lock(mutex_);
        lastBinary_ = e.RawData;
      }
    };
    c.OnError = [this](const WebSocket::ErrorEventArgs& e) { Add("error:" + e.Message); };
    c.OnClose = [this](const WebSocket::CloseEventArgs& e) {
      Add("close:" + std::to_string(e.Code) + ":" + e.Reason + (e.WasClean ? ":clean" : ":unclean"));
    };
  }
  // Returns a copy, so the caller can compare it without holding the lock while more events come
  // in.
  std::vector<std::string> Events() {
    std::lock_guard lock(mutex_);
    return events_;
  }
  // The count is a lower bound: later events may already be in the list when this returns.
  bool WaitFor(size_t count) {
    return test_support::PollUntil([&] { return Events().size() >= count; }, [] {}, std::chrono::seconds(10), std::chrono::microseconds(200));
  }
  engine::Bytes LastBinary() {
    std::lock_guard lock(mutex_);
    return lastBinary_;
  }

 private:
  void Add(std::string e) {
    std::lock_guard lock(mutex_);
    events_.push_back(std::move(e));
  }
  std::mutex mutex_;
  std::vector<std::string> events_;
  engine::Bytes lastBinary_;
};

}  // namespace test_support
