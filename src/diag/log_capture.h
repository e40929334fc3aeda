#pragma once
// Two components that listen to the engine log. LogCapture hands every message to a script
// function. LogCaptureToWeb keeps the messages of chosen types, with device facts and chosen
// stored preferences, on a stack and posts them in batches (newest first, one JSON record per
// line) to a collector from a routine on its component; it lingers sendInterval seconds after the
// stack empties, sending whatever arrives meanwhile. A message logged while a handler runs is
// never handed back to that handler (the log's own rule), so neither can feed itself.

#include <cstdint>
#include <string>
#include <vector>

#include "engine/core/log.h"
#include "engine/data/json.h"
#include "engine/scene/behaviour.h"
#include "script/function.h"

class LogCapture : public engine::Behaviour {
 public:
  // Called with (message, stack trace, log type).
  script::Function logHandler;

  void OnCreate() override;
  void OnDestroy() override;

 private:
  uint64_t subscription_ = 0;
};

// One recorded message, written with its members in this order.
struct LogEntry {
  std::string Timestamp;  // local time, "MM/dd/yyyy HH:mm:ss"
  std::string Type;
  std::string Message;
  std::string StackTrace;
  std::string OpratingSystem;
  std::string DeviceName;
  std::string deviceUniqueIdentifier;
  float batteryLevel = -1;
  std::string deviceModel;
  std::string graphicsDeviceName;
  std::vector<std::string> ext;

  [[nodiscard]] engine::Json ToJson() const;
};

class LogCaptureToWeb : public engine::Behaviour {
 public:
  bool IsEnable = false;
  int32_t logType = 0;  // highest log type number recorded (Error 0 ... Exception 4)
  int32_t timeout = 5;
  int32_t sendInterval = 5;
  std::string serviceAddress = DefaultServiceAddress();
  bool DoNotDestroy = false;
  std::vector<std::string> extendKeys;
  std::vector<LogEntry> logs;  // a stack: the newest entry last
  bool isSending = false;
  // Entries waiting beyond this drop the oldest; Dropped counts them.
  static int32_t MaxWaiting;
  uint64_t Dropped = 0;

  // The build's collector address.
  static std::string DefaultServiceAddress();

  void OnCreate() override;
  void OnEnable() override;
  void OnDisable() override;

  void HandleLog(const std::string& logString, const std::string& stackTrace, engine::LogType type);
  // Starts the sending routine unless one runs.
  void tryPost();
  // The batch text of the entries waiting, newest first (each record followed by a line break);
  // takes them off the stack.
  std::string TakeBatch();

 private:
  engine::Routine SendData();
  uint64_t subscription_ = 0;
  engine::RoutineHandle sending_;
};
