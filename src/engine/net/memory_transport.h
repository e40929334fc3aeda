#pragma once
// The in-memory network of the tests. Streams and datagram sockets made here talk to listeners and
// bound sockets of the same MemoryTransport, by port. A FaultPlan injects a failure, a delay (on
// the injected clock), a split, a loss or a duplicate at the N-th operation of one kind; link
// conditions add seeded random loss, duplication and reordering to datagrams.
//
// Stream completions run on one completion thread of the transport, ordered by due time; it waits
// on the injected clock only while a delayed completion is pending, so an idle transport is never
// counted among a manual clock's sleepers. Datagrams are polled: Receive hands out the earliest
// datagram whose (possibly delayed) arrival time has come, so datagram tests need no thread.

#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <stop_token>
#include <thread>

#include "engine/core/clock.h"
#include "engine/net/transport.h"

namespace engine::net {

enum class Step { kConnect, kRead, kWrite, kSend, kReceive };

struct Fault {
  enum class Kind { kFail, kDelay, kSplit, kLoss, kDuplicate };
  Kind kind = Kind::kFail;
  std::error_code error = std::make_error_code(std::errc::connection_reset);
  double seconds = 0.0;   // kDelay
  std::size_t bytes = 1;  // kSplit: bytes that pass in this step; the rest follows

  static Fault Fail(std::error_code e = std::make_error_code(std::errc::connection_reset)) { return {Kind::kFail, e}; }
  static Fault Delay(double s) { return {Kind::kDelay, {}, s}; }
  static Fault Split(std::size_t n) { return {Kind::kSplit, {}, 0.0, n}; }
  static Fault Loss() { return {Kind::kLoss}; }
  static Fault Duplicate() { return {Kind::kDuplicate}; }
};

// Faults by step kind and ordinal (1 = the first operation of that kind). Thread-safe.
class FaultPlan {
 public:
  void At(Step step, int n, Fault fault);
  // Counts one operation of `step` and returns its fault, if any.
  std::optional<Fault> Next(Step step);
  [[nodiscard]] int Count(Step step) const;

 private:
  mutable std::mutex mutex_;
  std::map<std::pair<Step, int>, Fault> faults_;
  std::map<Step, int> counts_;
};

// Random impairment of every datagram, both ways, from one seed.
struct LinkConditions {
  double loss = 0.0;       // share of datagrams dropped
  double duplicate = 0.0;  // share sent twice
  double reorder = 0.0;    // share held back by up to maxDelay seconds
  double maxDelay = 0.05;
  std::uint64_t seed = 1;
};

class MemoryTransport final : public Transport, public std::enable_shared_from_this<MemoryTransport> {
 public:
  MemoryTransport();
  ~MemoryTransport() override;

  std::vector<Endpoint> Resolve(const std::string& host, std::uint16_t port, std::error_code& error) override;
  std::unique_ptr<ByteStream> NewStream() override;
  std::unique_ptr<Datagram> NewDatagram() override;

  // A name that Resolve maps to these numeric addresses.
  void AddHost(const std::string& name, std::vector<std::string> addresses);
  // Accepts stream connections on `port`; `accept` runs on the completion thread.
  void Listen(std::uint16_t port, std::function<void(std::unique_ptr<ByteStream>)> accept);
  void StopListening(std::uint16_t port);
  // A datagram socket on `port`; it answers whoever sent to it last.
  std::unique_ptr<Datagram> Bind(std::uint16_t port);
  // Two datagram sockets connected to each other.
  std::pair<std::unique_ptr<Datagram>, std::unique_ptr<Datagram>> DatagramPair();

  // Faults of the ends made by NewStream/NewDatagram, and of the ends made by Listen/Bind.
  FaultPlan& ClientFaults() { return clientFaults_; }
  FaultPlan& ServerFaults() { return serverFaults_; }
  void SetConditions(const LinkConditions& conditions);

  // Runs `fn` on the completion thread once the injected clock reaches `due`.
  void Post(double due, std::function<void()> fn);
  // Real-time bounded wait until no completion is queued for now or earlier.
  bool WaitIdle(std::chrono::milliseconds timeout = std::chrono::milliseconds(5000));

  struct Mailbox;
  struct Conn;
  // Applies link conditions and a step's fault to one datagram; internal.
  void Deliver(const std::shared_ptr<Mailbox>& to, std::vector<std::uint8_t> bytes, std::optional<Fault> fault);
  std::shared_ptr<Mailbox> FindBound(std::uint16_t port);
  std::function<void(std::unique_ptr<ByteStream>)> FindListener(std::uint16_t port);

 private:
  // The completion queue; shared with its thread, which may outlive the transport when a task
  // drops the last reference to it.
  struct Executor;
  std::shared_ptr<Executor> executor_;

  std::mutex mutex_;
  std::map<std::uint16_t, std::function<void(std::unique_ptr<ByteStream>)>> listeners_;
  std::map<std::uint16_t, std::weak_ptr<Mailbox>> bound_;
  std::map<std::string, std::vector<std::string>> hosts_;
  FaultPlan clientFaults_;
  FaultPlan serverFaults_;
  LinkConditions conditions_;
  std::mt19937_64 rng_{1};
};

}  // namespace engine::net
