#pragma once
// The process's HTTP client: one network thread drives every request through one libcurl multi
// handle, so connections are pooled and reused across requests, and easy handles are kept warm
// between requests. The main thread hands work over through a command queue and wakes the
// network thread (curl_multi_wakeup) only when that thread may be asleep; the network thread
// sleeps in curl_multi_poll until a socket, a command or a due time-out needs it. After a round
// of work it stays awake for a bounded moment first (waiting for the next command, or polling
// for the answer to a request it just sent), so back-to-back requests skip the wake-ups.
// Everything the main thread must see (response heads, streaming chunks, completions) goes into
// one event queue, handed over once per network round, that PumpMainThread drains, in order:
// its cost is the number of events, not the number of requests in flight, and a pump with
// nothing queued takes no lock.
//
// Time-outs are measured on the engine clock (engine::Clock::Current()): a small timer thread
// sleeps on that clock until the earliest deadline and then wakes the network thread, so with a
// manual clock a test decides exactly when a time-out falls due.

#include <memory>

namespace engine {

class HttpRequest;

class HttpClient {
 public:
  ~HttpClient();
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  // The process-wide client; its network thread starts with the first request.
  static HttpClient& Shared();

  // Main thread, once per frame (the frame loop calls it): delivers the events that the network
  // thread queued: response heads, streaming hooks and completions, in order. Returns the
  // number of events handled.
  static size_t PumpMainThread();
  // Main thread: joins the pump to the frame loop once per process (the first request does it
  // too), so completions reach routines and callbacks without every caller wiring it.
  static void EnsurePumped();

  // Requests started and not yet delivered as done.
  [[nodiscard]] size_t InFlight() const;

 private:
  friend class HttpRequest;
  HttpClient();
  void Start(const std::shared_ptr<HttpRequest>& request);
  void Cancel(const std::shared_ptr<HttpRequest>& request);
  size_t Pump();

  struct Impl;
  std::unique_ptr<Impl> impl_;
  static Impl* current_;  // the shared client's state, for libcurl's C callbacks
};

}  // namespace engine
