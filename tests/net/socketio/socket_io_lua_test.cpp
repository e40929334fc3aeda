// The Socket.IO client as a script reaches it: Lua snippets over an engine on the manual clock,
// against a socket.io@2 server and a small Engine.IO fault server started by the tests on
// loopback ports. Frames run without moving game time (Pump); pings, time-outs and expiry move
// only when a test advances the clock.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/core/log.h"
#include "engine/scene/application.h"
#include "engine/scene/scene_object.h"
#include "net/socketio/socket_io_connection.h"
#include "sched/looper_manager.h"
#include "script/engine/engine_types.h"
#include "script/modules/builtin_modules.h"
#include "support/engine_test.h"
#include "support/lua_test.h"
#include "support/peer.h"
#include "support/wait.h"

namespace {

using namespace std::chrono_literals;

// Each test gets its own Lua environment, while the two Node servers live for the whole suite.
// Handlers set up by watch() append to the Lua table log, and the C++ side polls Lua expressions
// over it.
class SocketIOLuaTest : public test_support::LuaTest<test_support::EngineTest> {
 protected:
  SocketIOLuaTest() { quietLog_ = true; }

  // Started once, because launching Node for each test would be slow. The servers therefore keep
  // their state from one test to the next.
  static void SetUpTestSuite() {
    io_ = std::make_unique<test_support::NodePeer>("socketio_server.js");
    fault_ = std::make_unique<test_support::NodePeer>("engineio_fault_server.js");
  }
  static void TearDownTestSuite() {
    io_.reset();
    fault_.reset();
  }

  void SetUp() override {
    // The base goes first: it provides env, which the lines after it use.
    LuaTest::SetUp();
    script::EngineTypes::Install(*env);
    script::PreloadBuiltinModules(env->State());
    // Each name is a server with its own port and behaviour, and becomes a Lua global such as
    // URL_fast.
    for (const char* name : {"default", "fast", "refuse", "hold"}) {
      env->SetGlobal(std::string("URL_") + name,
                     "ws://127.0.0.1:" + std::to_string(io_->Port(name)) + "/socket.io/?EIO=3&transport=websocket");
    }
    // Ends inside the query string, so a test can append more parameters that begin with "&".
    env->SetGlobal("FAULT",
                   "ws://127.0.0.1:" + std::to_string(fault_->Port("ws")) + "/socket.io/?EIO=3&transport=websocket");
    // Everything here is a Lua global, looked up at each call, so a test may replace log with a
    // new table and the handlers write to that one. has() compares whole entries, not parts of
    // them.
    Run(R"(
      rapidjson = require("rapidjson")
      log = {}
      function note(s) log[#log + 1] = s end
      function watch(S)
        S.OnOpen:Add(function() note("open") end)
        S.OnClose:Add(function() note("close") end)
        S.OnConnectFailed:Add(function() note("failed") end)
        S.OnError:Add(function(e) note("error:" .. e.Message) end)
      end
      function has(s) for _, v in ipairs(log) do if v == s then return true end end return false end
    )");
  }
  void TearDown() override {
    // Collecting first lets clients that the script has dropped finish while the environment still
    // exists. StopAll then ends the connections that are left, before the base fixture goes.
    Run("collectgarbage()");
    SocketIOConnection::StopAll();
    LuaTest::TearDown();
  }

  // Frames without game time until the Lua expression holds (ten real seconds at most).
  bool Pump(const std::string& expr) {
    // Returns false when the time is up, so callers assert on it. Frame(0.0) handles what the
    // network has brought without letting any ping, time-out or expiry come due.
    return test_support::PollUntil([&] { return Eval<bool>(expr); }, [this] { Frame(0.0); }, 10s, 500us);
  }
  // The text frames the fault server has received from every client so far.
  std::vector<std::string> FaultLog() {
    // Cleared so that a second call waits for a new answer and does not return the old one. The
    // test must have set LOOPER and FAULT_LOG before it calls this method.
    Run("flog = nil");
    Run(R"(
      local w = WSClient(LOOPER)
      w.onData = function(_, m) flog = m.Data end
      w:Connect(FAULT_LOG)
    )");
    EXPECT_TRUE(Pump("flog ~= nil"));
    return nlohmann::json::parse(Eval<std::string>("flog")).get<std::vector<std::string>>();
  }

  // Null unless a test creates one; the WSClient in FaultLog needs it, the Socket.IO client does
  // not.
  Vesperin::LooperManager* looper_ = nullptr;
  static inline std::unique_ptr<test_support::NodePeer> io_;
  static inline std::unique_ptr<test_support::NodePeer> fault_;
};

TEST_F(SocketIOLuaTest, EmitsBeforeTheHandshakeGoOutAfterItAndArgumentsKeepTheirShape) {
  Run(R"(
    S = SocketIO(URL_default, 5000, 10000)
    watch(S)
    got = {}
    S:On("echo", function(e) got[#got + 1] = e end)
    S:Emit("echo", "dropped")           -- queued before Connect: dropped by it
    S:Connect()
    S:Emit("echo", "early")             -- before the handshake: waits for it
    S:Emit("echo", {x = 1})             -- a lone table is one argument
    S:Emit("echo", {1, 2, 3})
    S:Emit("echo", 1, "two", true, rapidjson.null, {k = {1.5}})
  )");
  // Five emits but four answers: the one made before Connect() is gone. That got[1] holds "early"
  // shows both the drop and that the waiting emits kept their order.
  ASSERT_TRUE(Pump("#got == 4"));
  EXPECT_TRUE(Eval<bool>("log[1] == 'open'"));
  EXPECT_EQ(Eval<std::string>("got[1].Name"), "echo");
  EXPECT_EQ(Eval<std::string>("got[1].Data[1]"), "early");
  EXPECT_EQ(Eval<int>("got[2].Data.Count"), 1);
  EXPECT_EQ(Eval<int>("got[2].Data[1].x"), 1);
  // The list is one argument, not three, hence the double brackets; spread out it would read
  // [1,2,3].
  EXPECT_EQ(Eval<std::string>("got[3].Data:ToString()"), "[[1,2,3]]");
  EXPECT_EQ(Eval<std::string>("got[4].Data:ToString()"), R"([1,"two",true,null,{"k":[1.5]}])");
  // A JSON null comes back as rapidjson.null, which a script can tell from the nil of a missing
  // index, checked below for positions 0 and 2 of a one-element payload.
  EXPECT_TRUE(Eval<bool>("got[4].Data[4] == rapidjson.null"));
  EXPECT_TRUE(Eval<bool>("got[4].Data:ToLua()[5].k[1] == 1.5"));
  EXPECT_TRUE(Eval<bool>("got[1].Data[2] == nil and got[1].Data[0] == nil"));
  Run("S:Close()");
}

TEST_F(SocketIOLuaTest, AcknowledgementsBothWays) {
  Run(R"(
    S = SocketIO(URL_default, 5000, 10000)
    watch(S)
    acks, asked, acked = {}, nil, nil
    S:On("q", function(e)
      asked = e
      e:Acknowledge(true, "x")
      e:Acknowledge(false)            -- a second time: logged, not sent
    end)
    S:On("acked", function(e) acked = e.Data:ToString() end)
    S:On("echo", function(e) e:Acknowledge(1) end)   -- no id: logged
    S:Connect()
    S:EmitACK("echo", function(a) acks[#acks + 1] = a.data:ToString() end, "a")
    S:EmitACK("echo", function(a) acks[#acks + 1] = a.data:ToString() end, {b = 2})
    idAfter = S.nextEventID
    S:Emit("ask", "q", 5)
  )");
  ASSERT_TRUE(Pump("#acks == 2 and acked ~= nil"));
  // The two EmitACK calls took the ids 0 and 1, and idAfter was read before the plain Emit.
  EXPECT_EQ(Eval<int>("idAfter"), 2);
  EXPECT_EQ(Eval<std::string>("acks[1]"), R"(["a"])");
  EXPECT_EQ(Eval<std::string>("acks[2]"), R"([{"b":2}])");
  EXPECT_EQ(Eval<std::string>("acked"), R"([true,"x"])");
  // The first Acknowledge used up the event's right to answer, so the flag turns false and the
  // second call only logs.
  EXPECT_FALSE(Eval<bool>("asked.IsAcknowledgable"));
  DeliverLogs();
  EXPECT_TRUE(HasLog("Event q has already been acknowledged", engine::LogType::Error));
  EXPECT_TRUE(HasLog("The server doesn't expect an acknowledgement for event echo", engine::LogType::Error));

  // After the client closed, an acknowledgement sends nothing and says so.
  Run(R"(
    late = nil
    S:On("q2", function(e) late = e end)
    S:Emit("ask", "q2")
  )");
  ASSERT_TRUE(Pump("late ~= nil"));
  // Both calls stand in one snippet, so no frame runs between the close and the acknowledgement.
  Run("S:Close() late:Acknowledge(1)");
  DeliverLogs();
  EXPECT_TRUE(HasLog("Event q2 was not acknowledged: its connection has ended", engine::LogType::Error));
}

TEST_F(SocketIOLuaTest, BinaryArgumentsTravelAsAttachmentsBothWays) {
  Run(R"(
    S = SocketIO(URL_default, 5000, 10000)
    got = {}
    S:On("echo", function(e) got.echo = e end)
    S:On("bin", function(e) got.bin = e end)
    S:Connect()
    S:Emit("echo", Json.Bytes("\0\1\2"), {k = Json.Bytes("xy")}, "text")
    S:Emit("bin", 2)
  )");
  ASSERT_TRUE(Pump("got.echo ~= nil and got.bin ~= nil"));
  // Compared inside Lua, whose strings may contain zero bytes; the raw literal leaves the escapes
  // for Lua to read. In C++ the same literal would end at its first character.
  EXPECT_TRUE(Eval<bool>(R"(got.echo.Data[1] == "\0\1\2")"));
  EXPECT_EQ(Eval<std::string>("got.echo.Data[2].k"), "xy");
  EXPECT_EQ(Eval<std::string>("got.echo.Data[3]"), "text");
  // Attachments and ordinary values mix in one payload: two binary strings and then an object.
  EXPECT_EQ(Eval<int>("got.bin.Data.Count"), 3);
  EXPECT_TRUE(Eval<bool>(R"(got.bin.Data[1] == "\0\1\255" and got.bin.Data[2] == "\1\2\255")"));
  EXPECT_EQ(Eval<std::string>("got.bin.Data[3].nested"), "deep");
  EXPECT_TRUE(Eval<bool>(R"(got.bin.Data:ToLua()[3].nested == "deep")"));
  Run("S:Close()");
}

// The third constructor argument is how long an acknowledgement callback lives, in milliseconds of
// game time: 1000 here, used up by one Frame(1.0).
TEST_F(SocketIOLuaTest, UnhandledEventsAndLateAcknowledgementsAreLoggedOrIgnored) {
  Run(R"(
    S = SocketIO(URL_default, 5000, 1000)
    lateCalled, done = false, false
    S:On("laterDone", function() done = true end)
    S:Connect()
    S:Emit("push", "tick")
    S:EmitACK("later", function() lateCalled = true end, 300)
  )");
  Frame(1.0);  // the callback expires before the answer comes
  // Waiting for the server's event keeps the next check from passing just because nothing had come
  // back yet.
  ASSERT_TRUE(Pump("done"));
  EXPECT_FALSE(Eval<bool>("lateCalled"));
  DeliverLogs();
  // "push" makes the server send a "tick" event, for which no handler was added.
  EXPECT_TRUE(HasLog("[tick] not process", engine::LogType::Warning));
  Run("S:Close()");
}

// The callbacks live for 60000 ms here, so none expires during the game time this test moves.
TEST_F(SocketIOLuaTest, StaysOpenWhilePongsComeAndClosesWhenTheyStop) {
  Run(R"(
    S = SocketIO(URL_fast, 5000, 60000)
    watch(S)
    n = 0
    S:Connect()
  )");
  ASSERT_TRUE(Pump("has('open')"));
  // Ten ping intervals; an acknowledged emit after each ping proves its pong came back first
  // (the ping goes out ahead of it, and the server answers in order). The first ping left right
  // after the handshake.
  Run("S:EmitACK('echo', function() n = n + 1 end, 1)");
  ASSERT_TRUE(Pump("n == 1"));
  for (int i = 2; i <= 11; ++i) {
    // One ping interval of this server, so each turn makes exactly one ping due. If its pong were
    // missed, the connection would close during a later turn.
    Frame(0.5);
    Run("S:EmitACK('echo', function() n = n + 1 end, 1)");
    ASSERT_TRUE(Pump("n == " + std::to_string(i))) << "interval " << i;
  }
  EXPECT_TRUE(Eval<bool>("S.IsAlive and not has('close')"));

  // The server stops answering pings: the run ends pingTimeout after the unanswered one, and the
  // client reset before OnClose's handlers lets them connect again and keep an acknowledgement.
  Run(R"(
    again = nil
    S.OnClose:Add(function()
      idAtClose = S.nextEventID
      S:Connect()
      S:EmitACK("echo", function(a) again = a.data:ToString() end, "again")
    end)
    S:Emit("hush")
    S:EmitACK('echo', function() n = n + 1 end, 1)
  )");
  // The server answers in order, so this acknowledgement proves that it has already handled "hush"
  // before the next ping goes out.
  ASSERT_TRUE(Pump("n == 12"));
  Frame(0.5);  // the ping that gets no pong
  Run("S:EmitACK('echo', function() n = n + 1 end, 1)");
  // The acknowledgement still arrives, yet it does not stand in for the missing pong: the
  // connection closes below all the same.
  ASSERT_TRUE(Pump("n == 13"));
  // Game time since the unanswered ping reaches the ping time-out here.
  Frame(0.2);
  ASSERT_TRUE(Pump("has('close')"));
  // Thirteen EmitACK calls came before, so without the reset the handler would have read 13.
  EXPECT_EQ(Eval<int>("idAtClose"), 0);
  ASSERT_TRUE(Pump("again ~= nil"));
  // The callback was registered inside the OnClose handler. If the client reset itself after its
  // handlers, that callback would be wiped and this answer lost.
  EXPECT_EQ(Eval<std::string>("again"), R"(["again"])");
  Run("S:Close()");
}

// The second constructor argument is the time allowed for the handshake, in milliseconds: 2000 for
// each client here.
TEST_F(SocketIOLuaTest, RefusedAndHeldHandshakesEndWithConnectFailed) {
  Run(R"(
    R = SocketIO(URL_refuse, 2000, 1000) watch(R)
    R:EmitACK("x", function() end)
    R:Connect()
  )");
  ASSERT_TRUE(Pump("has('error:not authorized')"));
  // A refusal is reported as an error first; the failure is waited for after the whole 2000 ms
  // have passed on the clock.
  Frame(2.0);
  ASSERT_TRUE(Pump("has('failed')"));
  // The EmitACK above had used id 0; nothing of it remains after the failed attempt.
  EXPECT_EQ(Eval<int>("R.nextEventID"), 0);
  EXPECT_FALSE(Eval<bool>("has('close') or has('open')"));

  Run(R"(
    log = {}
    H = SocketIO(URL_hold, 2000, 1000) watch(H)
    H:Connect()
    H:Connect()   -- still alive: logged
    C = SocketIO(URL_hold, 2000, 1000) watch(C)
    C:Connect()
    C:Close()     -- before the handshake: nothing further
  )");
  // The time-out is crossed in two halves: still pending after 1.0 s, failed after 2.0 s.
  Frame(1.0);
  EXPECT_FALSE(Eval<bool>("has('failed')"));
  Frame(1.0);
  ASSERT_TRUE(Pump("has('failed')"));
  // Extra frames give C, closed before its handshake, the chance to raise something late. One
  // entry in log then means that it stayed silent.
  for (int i = 0; i < 20; ++i) Frame(0.0);
  EXPECT_EQ(Eval<int>("#log"), 1);  // H's failure only
  DeliverLogs();
  EXPECT_TRUE(HasLog("Socket is still alive - can't call Connect()", engine::LogType::Error));
  Run("H:Close()");
}

TEST_F(SocketIOLuaTest, RefusesSchemesOtherThanWebSocket) {
  // The check happens in the constructor, so nothing has to listen on that port. The scheme is
  // compared without regard to case, so WSS passes below.
  EXPECT_NE(ErrorOf("SocketIO('http://127.0.0.1:1/socket.io/', 1000, 1000)").find("Protocol http is invalid"),
            std::string::npos);
  EXPECT_EQ(ErrorOf("SocketIO('WSS://127.0.0.1:1/', 1000, 1000)"), "");
}

TEST_F(SocketIOLuaTest, FaultServerFramesAreSortedOrRefused) {
  env->SetGlobal("FAULT_LOG", "ws://127.0.0.1:" + std::to_string(fault_->Port("ws")) + "/log");
  looper_ = engine::SceneObject::Create("Looper")->AddComponent<Vesperin::LooperManager>();
  env->SetGlobal("LOOPER", engine::Handle<Vesperin::LooperManager>(looper_));
  // The frames the server is told to send, in this order: strings go out as text, objects with "b"
  // as binary given in base64. Bad frames stand between good ones to show that the connection
  // survives them.
  nlohmann::json frames = nlohmann::json::array({
      R"(427["tick"])",                               // acknowledged below: 437[true]
      "4x",                                           // unparsable
      R"(42{"a":1})",                                 // not an array with a name
      R"(42[5])",                                     // a name that is not text
      nlohmann::json{{"b", ""}},                      // an empty binary frame
      R"(451-["up",{"_placeholder":true,"num":0}])",  // a binary event and its attachment
      nlohmann::json{{"b", "BGFiYw=="}},              // 0x04 "abc"
      R"(44"bad things")",
  });
  std::string query = "&interval=25000&timeout=60000&pong=1&frames=";
  // Every byte is escaped, letters too, so no quote, bracket or "&" in the JSON can disturb the
  // query: "[" becomes %5B. The unsigned type matters, since a negative char would print as more
  // than two hex digits.
  for (unsigned char c : frames.dump()) {
    // Room for "%", two digits and the terminating zero.
    char buf[4];
    std::snprintf(buf, sizeof buf, "%%%02X", c);
    query += buf;
  }
  env->SetGlobal("QUERY", query);
  Run(R"(
    S = SocketIO(FAULT .. QUERY, 5000, 1000) watch(S)
    up = nil
    S:On("tick", function(e) e:Acknowledge(true) end)
    S:On("up", function(e) up = e.Data[1] end)
    S:Connect()
  )");
  // The error is the last frame in the list, so once it has arrived the earlier ones have been
  // dealt with too.
  ASSERT_TRUE(Pump("up ~= nil and has('error:bad things')"));
  // The leading 0x04 is the frame's type byte and is not part of the attachment.
  EXPECT_EQ(Eval<std::string>("up"), "abc");
  // An unparsable text reaches OnError but does not end the run: the frames after it were still
  // handled.
  EXPECT_TRUE(Eval<bool>("has('error:Failed to parse packet: 4x')"));
  std::vector<std::string> sent = FaultLog();
  // The first ping went out in the pass right after the handshake (no game time passed).
  EXPECT_NE(std::find(sent.begin(), sent.end(), "2"), sent.end());
  // Reads as message 4, ack 3, id 7: the id that came with "tick".
  EXPECT_NE(std::find(sent.begin(), sent.end(), "437[true]"), sent.end());
  DeliverLogs();
  EXPECT_TRUE(HasLog("an empty binary frame was ignored", engine::LogType::Warning));
  // Two frames count here, the object {"a":1} and the array [5], whose first element is a number.
  EXPECT_EQ(CountLog("an event without a name was dropped", engine::LogType::Warning), 2u);
  Run("S:Close()");
}

// Without the pong parameter the server leaves the ping unanswered. That ping leaves right after
// the handshake, so the 500 ms run from there: open at 0.4 s, closed at 0.5 s.
TEST_F(SocketIOLuaTest, APongThatIsLateEndsTheRun) {
  Run(R"(
    S = SocketIO(FAULT .. "&interval=1000&timeout=500", 5000, 1000) watch(S)
    S:Connect()
  )");
  ASSERT_TRUE(Pump("has('open')"));
  Frame(0.4);
  // Several frames, so that a close raised too early would have time to show up in log.
  for (int i = 0; i < 20; ++i) Frame(0.0);
  EXPECT_FALSE(Eval<bool>("has('close')"));
  Frame(0.1);
  ASSERT_TRUE(Pump("has('close')"));
  Run("S:Close()");
}

// Threads of this process, from /proc.
size_t ThreadCount() {
  size_t n = 0;
  // Linux lists each thread of the process as one entry in this directory.
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/task")) ++n;
  return n;
}

TEST_F(SocketIOLuaTest, ACollectedClientRaisesNothingAndQuitEndsEveryConnectionAtOnce) {
  // Taken before the first client exists, so the count at the end shows whether the connections
  // left threads behind.
  const size_t threadsBefore = ThreadCount();
  Run(R"(
    late = 0
    A = SocketIO(URL_default, 5000, 10000) watch(A)
    B = SocketIO(URL_default, 5000, 10000) watch(B)
    C = SocketIO(URL_default, 5000, 10000)
    C:On("echo", function() late = late + 1 end)
    C.OnClose:Add(function() late = late + 1 end)
    for _, s in ipairs({A, B, C}) do s:Connect() end
    for i = 1, 20 do C:Emit("echo", i) end   -- answers on their way while C goes
    a, b, c = A.socketConnection, B.socketConnection, C.socketConnection
  )");
  // C is not watched, so the two entries are the opens of A and B, and log has to stay at two from
  // here on.
  ASSERT_TRUE(Pump("#log == 2 and c.IsAlive"));
  // The global c still holds the connection but does not keep the client alive, so its state can
  // be read after the client has gone. The second collection takes what the finalizers of the
  // first one released.
  Run(R"(
    C = nil
    collectgarbage() collectgarbage()
    cAlive = c.IsAlive                        -- ended within the collection
    late = 0                                  -- what it raised before it went does not count
  )");
  EXPECT_FALSE(Eval<bool>("cAlive"));
  for (int i = 0; i < 20; ++i) Frame(0.0);
  // Answers to the twenty emits may still arrive during these frames, and none of them may reach a
  // handler of the collected client.
  EXPECT_EQ(Eval<int>("late"), 0);

  // Only asks for the end; the next Frame carries it out and returns false.
  engine::Application::Quit(0);
  EXPECT_FALSE(Frame(0.0));                            // the frame that ends the game
  EXPECT_FALSE(Eval<bool>("a.IsAlive or b.IsAlive"));  // at once, not at a later frame
  EXPECT_EQ(Eval<std::string>("table.concat(log, ',')"), "open,open");  // nothing raised after quit
  // A thread may stay listed for a moment after its connection has ended, so the count is polled
  // in real time. At most the earlier number is asked for, since an older thread may have ended
  // meanwhile.
  EXPECT_TRUE(test_support::PollUntil([&] { return ThreadCount() <= threadsBefore; }, [] {}, 5s, 1ms))
      << ThreadCount() << " threads, " << threadsBefore << " before";
  // Lets the collection in TearDown free the clients and connections that the script still refers
  // to.
  Run("A = nil B = nil a = nil b = nil c = nil");
}

}  // namespace
