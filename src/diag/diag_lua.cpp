// Script faces of the log listeners: Vesperin.Logger, LogCapture, LogCaptureToWeb and LogEntry.
// Log types are their numbers (Error 0, Assert 1, Warning 2, Log 3, Exception 4).

#include "diag/log_capture.h"
#include "diag/logger.h"
#include "diag/screen_log.h"
#include "script/bind.h"
#include "script/engine/engine_state.h"

namespace {

using Vesperin::Logger;

// The bindings hang on a namespace-scope constant, so this source registers itself during static
// initialisation and no function here has to be called by name.
const script::Registrar kDiagBindings([] {
  // No constructor is bound: scripts get the object from Instance, which creates it on first use.
  // InitLogger has to succeed before messages are kept; until then logCallBack and Flush do
  // nothing and Dropped reads 0. LogFilename and FullPath have getters only, and FullPath is
  // worked out again at each read.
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

  // ToJson differs from the C++ method of that name: scripts receive the finished JSON text, not
  // an engine::Json value.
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

  // The binding is a named local because its Info() is needed again after the chain. logHandler
  // may be set or replaced at any time, as LogCapture looks at it for each message.
  script::Bind<LogCapture> capture("LogCapture");
  capture.Extends<engine::Behaviour>().Field("logHandler", &LogCapture::logHandler);
  script::engine_lua::Prepare(capture.Info());

  // logs, isSending and Dropped go through getters that return by value, with no setter. A script
  // therefore gets a copy of the whole stack at each read of logs, and changing that copy does not
  // alter what will be sent. MaxWaiting is static, one limit for all components of this class.
  // HandleLog called from a script passes the same IsEnable and logType checks as a message from
  // the log.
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
  // Prepare is called once the base class and all members are on the binding, as for the other two
  // components here.
  script::engine_lua::Prepare(web.Info());

  // The types nested in ScreenLog are bound ahead of the console, under dotted names that follow
  // the C++ nesting.
  script::Enum<ScreenLog::ButtonPosition>("ScreenLog.ButtonPosition")
      .Value("TopLeft", ScreenLog::ButtonPosition::TopLeft)
      .Value("TopRight", ScreenLog::ButtonPosition::TopRight)
      .Value("BottomLeft", ScreenLog::ButtonPosition::BottomLeft)
      .Value("BottomRight", ScreenLog::ButtonPosition::BottomRight);
  script::Bind<ScreenLog::Log>("ScreenLog.Log")
      .Constructor<>()
      .Field("message", &ScreenLog::Log::message)
      .Field("stackTrace", &ScreenLog::Log::stackTrace)
      .Field("type", &ScreenLog::Log::type);
  script::Bind<ScreenLog::Label>("ScreenLog.Label")
      .Constructor<>()
      .Field("text", &ScreenLog::Label::text)
      .Field("tooltip", &ScreenLog::Label::tooltip);
  // Unlike Log and Label, Row gets no constructor here, so this binding gives scripts no way to
  // build one.
  script::Bind<ScreenLog::Row>("ScreenLog.Row")
      .Field("text", &ScreenLog::Row::text)
      .Field("color", &ScreenLog::Row::color);
  script::Bind<ScreenLog> console("ScreenLog");
  // logs, margin and texs have getters only, while the other members listed as fields are bound
  // directly. texs yields just the number of entries, not the entries themselves.
  console.Extends<engine::Behaviour>()
      .Field("FontSize", &ScreenLog::FontSize)
      .Field("MaxLog", &ScreenLog::MaxLog)
      .Field("EnableKeyToggle", &ScreenLog::EnableKeyToggle)
      .Field("ButtonRect", &ScreenLog::ButtonRect)
      .Field("buttonPosition", &ScreenLog::buttonPosition)
      .Field("toggleKey", &ScreenLog::toggleKey)
      .Property("logs", [](const ScreenLog& c) { return c.logs; })
      .Field("scrollPosition", &ScreenLog::scrollPosition)
      .Field("show", &ScreenLog::show)
      .Field("collapse", &ScreenLog::collapse)
      .Field("oneLineLog", &ScreenLog::oneLineLog)
      .Field("ShowOnGUIButton", &ScreenLog::ShowOnGUIButton)
      .StaticProperty("margin", [] { return ScreenLog::margin; })
      .Field("windowRect", &ScreenLog::windowRect)
      .Field("titleBarRect", &ScreenLog::titleBarRect)
      .Field("clearLabel", &ScreenLog::clearLabel)
      .Field("collapseLabel", &ScreenLog::collapseLabel)
      .Field("oneLineLabel", &ScreenLog::oneLineLabel)
      .Field("closeLabel", &ScreenLog::closeLabel)
      .Field("screenWidth", &ScreenLog::screenWidth)
      .Field("screenHeight", &ScreenLog::screenHeight)
      .Property("texs", [](const ScreenLog& c) { return c.texs.size(); })
      .Method("AutoResize", &ScreenLog::AutoResize)
      .Method("HandleLog", &ScreenLog::HandleLog)
      .Method("Rows", &ScreenLog::Rows)
      .Method("WidgetRect", &ScreenLog::WidgetRect);
  script::engine_lua::Prepare(console.Info());
});

}  // namespace
