// Script faces of the log listeners: Vesperin.Logger, LogCapture, LogCaptureToWeb and LogEntry.
// Log types are their numbers (Error 0, Assert 1, Warning 2, Log 3, Exception 4).

#include "diag/log_capture.h"
#include "diag/logger.h"
#include "script/bind.h"
#include "script/engine/engine_state.h"

namespace {

using Vesperin::Logger;

const script::Registrar kDiagBindings([] {
  script::Bind<Logger>("Vesperin.Logger")
      .StaticProperty("LogFilename", [] { return std::string(Logger::LogFilename); })
      .StaticField("LimitSize", &Logger::LimitSize)
      .StaticField("QueueLimit", &Logger::QueueLimit)
      .StaticProperty("Instance", [] { return Logger::Instance(); })
      .StaticProperty("FullPath", [] { return Logger::FullPath(); })
      .Method("InitLogger", &Logger::InitLogger)
      .Method("Release", &Logger::Release)
      .Method("Flush", &Logger::Flush)
      .Method("logCallBack", &Logger::logCallBack)
      .Property("IsStarted", &Logger::IsStarted)
      .Property("Dropped", &Logger::Dropped);

  script::Bind<LogEntry>("LogEntry")
      .Constructor<>()
      .Field("Timestamp", &LogEntry::Timestamp)
      .Field("Type", &LogEntry::Type)
      .Field("Message", &LogEntry::Message)
      .Field("StackTrace", &LogEntry::StackTrace)
      .Field("OpratingSystem", &LogEntry::OpratingSystem)
      .Field("DeviceName", &LogEntry::DeviceName)
      .Field("deviceUniqueIdentifier", &LogEntry::deviceUniqueIdentifier)
      .Field("batteryLevel", &LogEntry::batteryLevel)
      .Field("deviceModel", &LogEntry::deviceModel)
      .Field("graphicsDeviceName", &LogEntry::graphicsDeviceName)
      .Field("ext", &LogEntry::ext)
      .Method("ToJson", [](const LogEntry& e) { return engine::WriteJson(e.ToJson()); });

  script::Bind<LogCapture> capture("LogCapture");
  capture.Extends<engine::Behaviour>().Field("logHandler", &LogCapture::logHandler);
  script::engine_lua::Prepare(capture.Info());

  script::Bind<LogCaptureToWeb> web("LogCaptureToWeb");
  web.Extends<engine::Behaviour>()
      .Field("IsEnable", &LogCaptureToWeb::IsEnable)
      .Field("logType", &LogCaptureToWeb::logType)
      .Field("timeout", &LogCaptureToWeb::timeout)
      .Field("sendInterval", &LogCaptureToWeb::sendInterval)
      .Field("serviceAddress", &LogCaptureToWeb::serviceAddress)
      .Field("DoNotDestroy", &LogCaptureToWeb::DoNotDestroy)
      .Field("extendKeys", &LogCaptureToWeb::extendKeys)
      .Property("logs", [](const LogCaptureToWeb& w) { return w.logs; })
      .Property("isSending", [](const LogCaptureToWeb& w) { return w.isSending; })
      .Property("Dropped", [](const LogCaptureToWeb& w) { return w.Dropped; })
      .StaticField("MaxWaiting", &LogCaptureToWeb::MaxWaiting)
      .Method("HandleLog", &LogCaptureToWeb::HandleLog)
      .Method("tryPost", &LogCaptureToWeb::tryPost);
  script::engine_lua::Prepare(web.Info());
});

}  // namespace
