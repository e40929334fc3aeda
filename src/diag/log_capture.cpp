/*
 * Passes log messages to a script function or posts them in batches to a collector. LogCapture
 * stays subscribed from creation to destruction, so it also forwards while disabled;
 * LogCaptureToWeb listens only between OnEnable and OnDisable. There HandleLog filters a message,
 * puts it on the logs stack and calls tryPost, which starts SendData unless isSending is set.
 * SendData empties the stack through TakeBatch, and SendingMark ties isSending to the life of that
 * routine, so one routine at a time serves a component.
 */
#include "diag/log_capture.h"

#include <ctime>
#include <memory>

#include "engine/core/clock.h"
#include "engine/data/prefs.h"
#include "engine/http/http_request.h"
#include "engine/scene/application.h"
#include "engine/scene/class_registry.h"
#include "engine/scene/routine.h"
#include "engine/scene/scene_object.h"
#include "engine/scene/system_info.h"

#ifndef VESPERIN_LOG_COLLECTOR_URL
// Used when the build does not define the macro itself; it becomes the initial serviceAddress of
// each component.
#define VESPERIN_LOG_COLLECTOR_URL "http://127.0.0.1:8080"
#endif

// Zero or a negative number turns the limit off.
int32_t LogCaptureToWeb::MaxWaiting = 10000;

namespace {

const engine::ClassRegistration kLogCaptureClass = engine::Describe<LogCapture>("LogCapture").Base("Engine.Behaviour");

// Only the settings are described; the running state (logs, isSending, Dropped) is left out.
const engine::ClassRegistration kLogCaptureToWebClass = engine::Describe<LogCaptureToWeb>("LogCaptureToWeb")
                                                            .Base("Engine.Behaviour")
                                                            .Field("IsEnable", &LogCaptureToWeb::IsEnable)
                                                            .Field("logType", &LogCaptureToWeb::logType)
                                                            .Field("timeout", &LogCaptureToWeb::timeout)
                                                            .Field("sendInterval", &LogCaptureToWeb::sendInterval)
                                                            .Field("serviceAddress", &LogCaptureToWeb::serviceAddress)
                                                            .Field("DoNotDestroy", &LogCaptureToWeb::DoNotDestroy)
                                                            .Field("extendKeys", &LogCaptureToWeb::extendKeys);

std::string Timestamp() {
  const std::tm tm = engine::Clock::Current().LocalTime();
  char buf[32];
  // The result takes 19 characters and a terminator, well within the buffer.
  std::strftime(buf, sizeof buf, "%m/%d/%Y %H:%M:%S", &tm);
  return buf;
}

// Clears isSending when the routine ends or is stopped with its component.
class SendingMark {
 public:
  // The component must already be owned by a shared_ptr, as shared_from_this requires. The mark
  // keeps a weak reference, so a waiting routine does not keep its component alive.
  explicit SendingMark(LogCaptureToWeb* owner)
      : owner_(std::static_pointer_cast<LogCaptureToWeb>(owner->shared_from_this())) {
    owner->isSending = true;
  }
  ~SendingMark() {
    if (auto o = owner_.lock()) o->isSending = false;
  }
  // A copy would clear isSending at its own end while the routine was still running.
  SendingMark(const SendingMark&) = delete;
  SendingMark& operator=(const SendingMark&) = delete;

 private:
  std::weak_ptr<LogCaptureToWeb> owner_;
};

}  // namespace

void LogCapture::OnCreate() {
  subscription_ =
      engine::Log::Subscribe([this](const std::string& condition, const std::string& stackTrace, engine::LogType type) {
        if (logHandler) logHandler.Invoke(condition, stackTrace, static_cast<int>(type));
      });
}

void LogCapture::OnDestroy() {
  engine::Log::Unsubscribe(subscription_);
  subscription_ = 0;
}

engine::Json LogEntry::ToJson() const {
  engine::Json j = engine::Json::object();
  j["Timestamp"] = Timestamp;
  j["Type"] = Type;
  j["Message"] = Message;
  j["StackTrace"] = StackTrace;
  j["OpratingSystem"] = OpratingSystem;
  j["DeviceName"] = DeviceName;
  j["deviceUniqueIdentifier"] = deviceUniqueIdentifier;
  j["batteryLevel"] = batteryLevel;
  j["deviceModel"] = deviceModel;
  j["graphicsDeviceName"] = graphicsDeviceName;
  j["ext"] = ext;
  return j;
}

std::string LogCaptureToWeb::DefaultServiceAddress() { return VESPERIN_LOG_COLLECTOR_URL; }

// DoNotDestroy is read once, here; setting it later has no effect. The whole scene object is kept,
// not this component alone.
void LogCaptureToWeb::OnCreate() {
  if (!DoNotDestroy) return;
  if (engine::SceneObject* so = GetSceneObject()) {
    so->SetParent(nullptr);
    engine::KeepAcrossSceneLoads(so);
  }
}

void LogCaptureToWeb::OnEnable() {
  // A second subscription would record each message twice.
  if (subscription_) return;
  subscription_ = engine::Log::Subscribe([this](const std::string& condition, const std::string& stackTrace,
                                                engine::LogType type) { HandleLog(condition, stackTrace, type); });
}

// Entries still on the stack stay there and go out after the next accepted message or tryPost
// call; a batch already taken is not put back.
void LogCaptureToWeb::OnDisable() {
  engine::Log::Unsubscribe(subscription_);
  subscription_ = 0;
  StopRoutine(sending_);
  isSending = false;
}

void LogCaptureToWeb::HandleLog(const std::string& logString, const std::string& stackTrace, engine::LogType type) {
  // With logType 2, Error, Assert and Warning pass, but Exception (4) does not, although it is
  // graver than a warning.
  if (!IsEnable || static_cast<int32_t>(type) > logType) return;
  LogEntry e;
  e.Timestamp = Timestamp();
  e.Type = std::string(engine::LogTypeName(type));
  e.Message = logString;
  e.StackTrace = stackTrace;
  e.OpratingSystem = engine::SystemInfo::OperatingSystem();
  e.DeviceName = engine::SystemInfo::DeviceName();
  e.deviceUniqueIdentifier = engine::Application::DeviceUniqueIdentifier();
  e.batteryLevel = engine::SystemInfo::BatteryLevel();
  e.deviceModel = engine::SystemInfo::DeviceModel();
  e.graphicsDeviceName = engine::SystemInfo::GraphicsDeviceName();
  e.ext.reserve(extendKeys.size());
  // One value per key in the same order, so ext[i] belongs to extendKeys[i].
  for (const auto& key : extendKeys) e.ext.push_back(engine::Prefs::GetString(key, ""));
  // Making room before the push keeps the size at the limit: with MaxWaiting 3 and 3 entries, one
  // goes and one comes.
  if (MaxWaiting > 0 && logs.size() >= static_cast<size_t>(MaxWaiting)) {
    logs.erase(logs.begin());  // the oldest waits at the bottom of the stack
    ++Dropped;
  }
  logs.push_back(std::move(e));
  tryPost();
}

void LogCaptureToWeb::tryPost() {
  if (isSending || !IsActiveAndEnabled()) return;
  sending_ = StartRoutine(SendData());
}

std::string LogCaptureToWeb::TakeBatch() {
  std::string text;
  // Entries A, B, C pushed in that order give the lines C, B, A.
  for (auto it = logs.rbegin(); it != logs.rend(); ++it) text += engine::WriteJson(it->ToJson()) + "\n";
  logs.clear();
  return text;
}

engine::Routine LogCaptureToWeb::SendData() {
  SendingMark mark(this);
  do {
    while (!logs.empty()) {
      // TakeBatch clears the stack before the routine waits, so messages arriving during the post
      // form the next batch. Address and timeout are read anew for each batch.
      auto request = engine::HttpRequest::PostForm(serviceAddress, TakeBatch());
      request->SetTimeout(timeout);
      // The answer is not examined: a failed batch is dropped.
      co_await engine::WaitOperation(request->Send());
      request->Dispose();
    }
    // isSending stays set during this wait, so new messages only pile up and are sent together
    // afterwards.
    co_await engine::WaitRealSeconds(sendInterval);
  } while (!logs.empty());  // what arrived during the wait goes too
}
