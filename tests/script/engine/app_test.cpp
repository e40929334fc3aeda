// Engine.Time, Engine.Application and Engine.Log from Lua.

#include <gmock/gmock.h>

#include "engine_fixture.h"

namespace enginelua_test {
namespace {

using ::testing::HasSubstr;

// The Lua state, engine, manual clock and captured log lines come from the engine fixture,
// together with Frame, which steps the engine by the given seconds.
class AppTest : public EngineLuaTest {};

// What a script learns of a class: each member with the kind it was bound as, bases included.
TEST_F(AppTest, ReflectionNamesMembersWithTheirKinds) {
  const struct {
    const char* cls;
    const char* member;
    const char* kind;
  } cases[] = {
      {"Engine.SceneObject", "GetPath", "method"},    {"Engine.SceneObject", "name", "property"},
      {"Engine.SceneObject", "Destroy", "static"},    {"Engine.SceneObject", "()", "constructor"},
      {"Engine.Time", "timeScale", "staticProperty"}, {"Engine.LogType", "Error", "constant"},
      {"Engine.Reflection", "Members", "static"},
  };
  for (const auto& c : cases) {
    // The member is looked up with brackets and quotes because the constructor is listed under
    // "()", which Lua's dot syntax cannot spell.
    EXPECT_EQ(Eval<std::string>(std::string("Engine.Reflection.Members('") + c.cls + "')['" + c.member + "']"), c.kind)
        << c.cls << "." << c.member;
  }
  // An unknown class gives nil for the whole list, while a known class gives a list in which only
  // the absent member is nil.
  EXPECT_TRUE(Eval<bool>("Engine.Reflection.Members('No.Such') == nil"));
  EXPECT_TRUE(Eval<bool>("Engine.Reflection.Members('Engine.Time').GetPath == nil"));
  EXPECT_EQ(Eval<std::string>("Engine.Reflection.Base('Engine.Behaviour')"), "Engine.Component");
}

TEST_F(AppTest, TimeReadsTheEngineAndTimeScaleIsSettable) {
  Frame(0.1);
  Frame(0.1);
  EXPECT_EQ(Eval<int>("Engine.Time.frameCount"), 2);
  EXPECT_NEAR(Eval<double>("Engine.Time.time"), 0.2, 1e-9);
  EXPECT_NEAR(Eval<double>("Engine.Time.deltaTime"), 0.1, 1e-9);
  // With the scale at 0.5, the next frame of 0.1 gives a deltaTime of 0.05, while the unscaled
  // delta stays 0.1 and the unscaled total reaches 0.3.
  Run("Engine.Time.timeScale = 0.5; Engine.Time.fixedDeltaTime = 0.05");
  EXPECT_EQ(engine_->TimeScale(), 0.5);
  EXPECT_EQ(engine_->FixedDeltaTime(), 0.05);
  Frame(0.1);
  EXPECT_NEAR(Eval<double>("Engine.Time.deltaTime"), 0.05, 1e-9);
  EXPECT_NEAR(Eval<double>("Engine.Time.unscaledDeltaTime"), 0.1, 1e-9);
  EXPECT_NEAR(Eval<double>("Engine.Time.unscaledTime"), 0.3, 1e-9);
  // No frame runs after this step, so realTime has to follow the clock itself: 0.3 from the frames
  // plus 0.5 gives 0.8.
  clock_->Advance(0.5);
  EXPECT_NEAR(Eval<double>("Engine.Time.realTime"), 0.8, 1e-9);
  EXPECT_THAT(ErrorOf("Engine.Time.frameCount = 3"), HasSubstr("read-only"));
}

TEST_F(AppTest, ApplicationFactsAndQuit) {
  engine::Application::SetVersion("1.2.3");
  engine::Application::SetPlatformName("Android");
  engine::Application::SetPersistentDataPath("/data/app");
  EXPECT_EQ(Eval<std::string>("Engine.Application.version"), "1.2.3");
  EXPECT_EQ(Eval<std::string>("Engine.Application.platform"), "Android");
  // Compared with the host's getter and not with the literal, so the check holds whatever form the
  // path is stored in.
  EXPECT_EQ(Eval<std::string>("Engine.Application.persistentDataPath"), engine::Application::PersistentDataPath());
  Run("Engine.Application.targetFrameRate = 60");
  EXPECT_EQ(engine::Application::TargetFrameRate(), 60);

  Run("Engine.Application.Quit(3)");
  EXPECT_TRUE(engine::Application::IsQuitRequested());
  EXPECT_EQ(engine::Application::ExitCode(), 3);
  EXPECT_FALSE(Frame());  // the loop ends after this frame
  // The quit request is process-wide. Without the reset it would still be set from Quit(3), and
  // the next checks would prove nothing about Quit() without an argument.
  engine::Application::ResetToDefaults();
  Run("Engine.Application.Quit()");
  EXPECT_TRUE(Eval<bool>("Engine.Application.isQuitRequested"));
  EXPECT_EQ(engine::Application::ExitCode(), 0);
}

TEST_F(AppTest, ApplicationNotificationsReachLuaHandlers) {
  // onFocus is a named global because Remove has to be given the function that Add received.
  Run(R"(
    seen = {}
    function onFocus(f) seen[#seen + 1] = 'focus:' .. tostring(f) end
    Engine.Application.Add('focus', onFocus)
    Engine.Application.Add('deepLink', function(url) seen[#seen + 1] = url end)
    Engine.Application.Add('pause', function() error('bad pause') end)
  )");
  engine::Application::RaiseFocus(false);
  engine::Application::RaiseDeepLink("game://open");
  // The handler's error must not escape into the host's call; it ends up as one log line, counted
  // below.
  engine::Application::RaisePause(true);
  Run("Engine.Application.Remove('focus', onFocus)");
  // onFocus is already removed, so no focus:true may appear in seen.
  engine::Application::RaiseFocus(true);
  EXPECT_EQ(Eval<std::string>("table.concat(seen, ',')"), "focus:false,game://open");
  EXPECT_EQ(CountLog("a pause handler failed"), 1u);
  EXPECT_THAT(ErrorOf("Engine.Application.Add('nope', print)"), HasSubstr("no application notification \"nope\""));
  // Closes the Lua state while handlers are still registered; the next notification must not call
  // into it.
  env.reset();
  engine::Application::RaiseFocus(false);  // the closed state's handlers are gone
}

TEST_F(AppTest, LogWritesAndNotifiesLuaHandlers) {
  Run("Engine.Log.Info('hello'); Engine.Log.Warning('careful'); Engine.Log.Error(42)");
  // An assert, because the lines below index logs_ and would read past its end if one were
  // missing.
  ASSERT_GE(logs_.size(), 3u);
  EXPECT_EQ(logs_[0].text, "hello");
  EXPECT_EQ(logs_[1].type, engine::LogType::Warning);
  EXPECT_EQ(logs_[2].text, "42");
  EXPECT_EQ(logs_[2].type, engine::LogType::Error);

  Run(R"(
    got = {}
    function onLog(text, stack, kind) got[#got + 1] = text .. ':' .. kind end
    Engine.Log.Add(onLog)
  )");
  engine::Log::Warning("from host");
  Run("Engine.Log.Info('from lua')");
  // Delivery has to happen before Remove, or lines still waiting would find no handler.
  engine::Log::DeliverPending();
  Run("Engine.Log.Remove(onLog)");
  engine::Log::Info("unheard");
  // The kind reaches Lua as a number, so the expected text is built from the enum and stays right
  // if its values change.
  EXPECT_EQ(Eval<std::string>("table.concat(got, ',')"),
            "from host:" + std::to_string(static_cast<int>(engine::LogType::Warning)) +
                ",from lua:" + std::to_string(static_cast<int>(engine::LogType::Log)));
  EXPECT_EQ(Eval<int>("Engine.LogType.Warning"), static_cast<int>(engine::LogType::Warning));
}

// Handlers that print every line they hear: each hears the other's line once, nobody hears its
// own, and the lines logged while handling those go to the console only.
TEST_F(AppTest, LogHandlersThatLogCannotFeedThemselvesOrEachOther) {
  Run(R"(
    heard = {}
    Engine.Log.Add(function(t) heard[#heard + 1] = 'a:' .. t; print('a saw ' .. t) end)
    Engine.Log.Add(function(t) heard[#heard + 1] = 'b:' .. t; print('b saw ' .. t) end)
    print('one')
  )");
  // Both handlers hear "one" before either hears a reply, so lines logged inside a handler wait
  // their turn. Immediate delivery would put "b:a saw one" ahead of "b:one".
  EXPECT_EQ(Eval<std::string>("table.concat(heard, ',')"), "a:one,b:one,b:a saw one,a:b saw one");
  EXPECT_EQ(CountLog("a saw one"), 1u);
  EXPECT_EQ(CountLog("b saw one"), 1u);
  // A reply to a reply would read "b saw a saw one"; none may reach the captured log.
  EXPECT_EQ(CountLog("saw a saw"), 0u);
  EXPECT_EQ(CountLog("saw b saw"), 0u);
}

TEST_F(AppTest, FailingLogHandlerIsReportedWithoutFeedingItself) {
  Run("calls = 0; Engine.Log.Add(function() calls = calls + 1; error('handler broke') end)");
  engine::Log::Info("one");
  // Reporting the failure logs a line itself. Extra rounds give that line every chance to come
  // back to the handler, yet calls must stay at 1.
  for (int i = 0; i < 3; ++i) engine::Log::DeliverPending();
  EXPECT_EQ(Eval<int>("calls"), 1);
  EXPECT_EQ(CountLog("a log handler failed"), 1u);
  EXPECT_EQ(CountLog("handler broke"), 1u);
  env.reset();
  engine::Log::Info("after close");  // no handler of the closed state is called
  engine::Log::DeliverPending();
}

}  // namespace
}  // namespace enginelua_test
