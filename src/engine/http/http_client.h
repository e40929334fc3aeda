#pragma once
// The process's HTTP client: one libcurl multi handle drives every request, so connections are
// pooled and reused across requests, and easy handles are kept warm between requests
// (EasyPool). Its sockets, its timer and a wake-up eventfd sit in one epoll set on which the
// network thread sleeps whenever it has nothing to do. A main thread blocked in WaitForEvents
// drives the client itself meanwhile while the network thread sleeps, so requests made and
// awaited from one thread (one at a time or many in flight) need not cross threads; such a
// thread, or any thread sending to an idle client, starts its request itself. Otherwise (a frame
// loop) a request goes through a command queue and the eventfd to the network thread. It never
// spins: an idle client costs no CPU.
// Everything the main thread must see (response heads, streaming chunks, completions) goes into
// one event queue, handed over once per network round, that PumpMainThread drains, in order:
// its cost is the number of events, not the number of requests in flight, and a pump with
// nothing queued takes no lock.
//
// Time-outs are measured on the engine clock (engine::Clock::Current()): a small timer thread
// (DeadlineTimer) sleeps on that clock until the earliest deadline and then wakes the network
// thread, so with a manual clock a test decides exactly when a time-out falls due.

#include <cstdint>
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
  // Main thread: blocks until events for PumpMainThread are queued or `seconds` of real time
  // passed; true when events are waiting. For callers without a frame loop (tools, benchmarks)
  // that would otherwise poll. The waiting thread runs the transfers meanwhile (handlers'
  // network-side hooks then run on it, as they may on a thread that sends).
  static bool WaitForEvents(double seconds);

  // Client defaults, read when a request is sent.
  // Seconds without a byte sent or received before a request fails; 0 for none. 30 by default;
  // HttpRequest::SetStallTimeout overrides it per request.
  static void SetDefaultStallTimeout(double seconds);
  [[nodiscard]] static double DefaultStallTimeout();
  // Largest body a handler that keeps it in memory may receive; 256 MiB by default.
  static void SetMaxBodyBytes(uint64_t bytes);
  [[nodiscard]] static uint64_t MaxBodyBytes();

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
