/*
 * Drives the Lua binding layer from both sides: Lua snippets use bound classes while C++ compares
 * the results or error texts, and C++ takes Lua functions and objects back out as typed values.
 * Snippets go through the fixture's Run, Eval and ErrorOf and share the Lua state behind env, so a
 * global set by one Run is read by later calls in the same test. Error texts are mostly matched as
 * substrings, which makes the binder's wording part of what is tested. The later tests cover
 * object lifetime, threads and registration, where the order of collection, release and delivery
 * steps decides the result.
 */
#include <gtest/gtest.h>

#include <memory>
#include <thread>

#include "script_fixture.h"
#include "test_classes.h"

namespace script::testing {
namespace {

using testbind::Counter;
using testbind::Widget;

class BindingTest : public ScriptTest {};

TEST_F(BindingTest, ConversionsBothWays) {
  struct Case {
    const char* expr;
    const char* expected;
  };
  // Fractions are cut before the range is judged: 7 / 2 is 3.5, becomes 3 and doubles to 6, and
  // Byte(255.9) passes as 255. 1073741823.9 becomes 1073741823, whose double 2147483646 still fits
  // a 32-bit int. The 2^52 row shows Lua's 14-digit number formatting, not a loss in the binding.
  const Case cases[] = {
      {"Test.Counter.Twice(21)", "42"},
      {"Test.Counter.Reverse('a\\0b')", "b\\0a"},
      {"table.concat(Test.Counter.Doubles({1, 2, 3}), ',')", "2,4,6"},
      {"#Test.Counter.Doubles({})", "0"},
      {"#Test.Counter.Doubles(nil)", "0"},
      {"Test.Counter.Lengths({'ab', 'xyz'}).xyz", "3"},
      {"Test.Counter.Total({a = 1, b = 2})", "3"},
      {"Test.Counter.Maybe(true)", "5"},
      {"tostring(Test.Counter.Maybe(false))", "nil"},
      {"Test.Counter.Big(2^52)", "4.5035996273705e+15"},
      {"Test.Counter.Byte(255)", "255"},
      // A fraction given for an integer converts toward zero, up to the edges of the range.
      {"Test.Counter.Twice(7 / 2)", "6"},
      {"Test.Counter.Twice(-7 / 2)", "-6"},
      {"Test.Counter.Twice(1073741823.9)", "2147483646"},
      {"Test.Counter.Byte(255.9)", "255"},
      {"Test.Counter.Byte(-0.5)", "0"},
      {"Test.Color.kBlue", "7"},
      {"Test.Counter.Version", "1.2"},
  };
  for (const auto& c : cases) {
    // Wrapping in tostring lets numbers, strings and nil share one expected column, so each row
    // has to be an expression and not a statement.
    std::string got = Eval<std::string>("tostring(" + std::string(c.expr) + ")");
    // A real zero byte would end the C string early, so the table spells it as a backslash and a
    // 0. The loop turns the four characters of the Reverse row into the three bytes b, zero, a.
    std::string want = c.expected;
    // Byte strings keep their zero bytes.
    for (size_t p; (p = want.find("\\0")) != std::string::npos;) want.replace(p, 2, std::string(1, '\0'));
    EXPECT_EQ(got, want) << c.expr;
  }
}

TEST_F(BindingTest, BadArgumentsGiveClearErrors) {
  struct Case {
    const char* code;
    const char* message;
  };
  // 2^31 is 2147483648, one above the largest 32-bit int, so it is refused rather than wrapped.
  // Some messages stop before their closing parenthesis because they are only searched for inside
  // the full error.
  const Case cases[] = {
      {"Test.Counter.Twice('x')", "bad argument #1 to 'Test.Counter.Twice' (integer expected, got string)"},
      {"Test.Counter.Twice(0/0)", "bad argument #1 to 'Test.Counter.Twice' (integer expected, got number nan"},
      {"Test.Counter.Twice(-1/0)", "bad argument #1 to 'Test.Counter.Twice' (integer expected, got number -inf"},
      {"Test.Counter.Twice(2^31)",
       "bad argument #1 to 'Test.Counter.Twice' (integer expected, got number 2147483648 (out of range)"},
      {"Test.Counter.Byte(256)", "bad argument #1 to 'Test.Counter.Byte'"},
      {"Test.Counter.Byte(-1)", "bad argument #1 to 'Test.Counter.Byte'"},
      {"Test.Counter.Doubles({1, 'x'})", "item 2 is integer expected, got string"},
      {"local c = Test.Counter() c.value = 'x'", "bad value for 'Test.Counter.value' (integer expected, got string)"},
      {"local c = Test.Counter() c.limit = 3", "member limit of class Test.Counter is read-only"},
      {"local c = Test.Counter() c.Add = 3", "member Add of class Test.Counter is a method"},
      {"local c = Test.Counter() return c.valeu", "no member valeu in class Test.Counter"},
      {"local c = Test.Counter() c.valeu = 1", "no member valeu in class Test.Counter"},
      {"return Test.Counter.Nope", "no member Nope in class Test.Counter"},
      {"Test.Color.kRed = 3", "enumeration Test.Color is read-only"},
      {"local c = Test.Counter() c.Add(3)", "bad self (Test.Counter expected, got number); call it as obj:Add(...)"},
      {"Test.Widget()", "class Test.Widget has no constructor"},
      {"local c = Test.Counter() c:Describe({})", "no overload of 'Test.Counter.Describe' takes (table)"},
      {"Test.Counter.Throw('kaput')", "Test.Counter.Throw: kaput"},
  };
  // The streamed part is evaluated only when the check fails, and it then runs the snippet a
  // second time, so a snippet has to give the same error on every run.
  for (const auto& c : cases)
    EXPECT_NE(ErrorOf(c.code).find(c.message), std::string::npos) << c.code << "\n -> " << ErrorOf(c.code);
  // The error points at the script line.
  EXPECT_EQ(ErrorOf("\n\nTest.Counter.Throw('x')").rfind("[string \"test\"]:3:", 0), 0u);
}

// The forty functions take the same argument, so a mixed-up pointer would still be callable. The
// result tells them apart: N3(7) has to give 3007, and 7 alone would mean N0 had run.
TEST_F(BindingTest, EveryFunctionPointerStaticCallsItsOwnFunction) {
  // An empty string means the chunk ran without an error, so one wrong function fails the check
  // and names itself in the text.
  EXPECT_EQ(ErrorOf(R"(
    for i = 0, 39 do
      local got = Test.Many['N' .. i](7)
      if got ~= i * 1000 + 7 then error('N' .. i .. ' gave ' .. tostring(got)) end
    end)"),
            "");
  // The name in the error must also belong to the function called, not to a neighbour with the
  // same signature.
  for (const char* name : {"N0", "N15", "N16", "N39"}) {
    EXPECT_NE(ErrorOf(std::string("Test.Many.") + name + "('x')")
                  .find(std::string("bad argument #1 to 'Test.Many.") + name + "' (integer expected, got string)"),
              std::string::npos)
        << name;
  }
}

TEST_F(BindingTest, OverloadsChosenByCountAndType) {
  Run("c = Test.Counter()");
  EXPECT_EQ(Eval<std::string>("c:Describe()"), "none");
  // 3 and 3.5 are both plain numbers to Lua, so the value, not the type, has to decide between the
  // int and the double overload.
  EXPECT_EQ(Eval<std::string>("c:Describe(3)"), "int 3");
  EXPECT_EQ(Eval<std::string>("c:Describe(3.5)"), "double 3.500000");
  // A fraction still prefers the floating-point overload; without one it converts.
  EXPECT_EQ(Eval<std::string>("c:Describe('s', 2.5)"), "pair s2");
  EXPECT_EQ(Eval<std::string>("c:Describe('s')"), "string s");
  EXPECT_EQ(Eval<std::string>("c:Describe('s', 2)"), "pair s2");
  // Constructors overload too: the factory with an optional start, or (name, start).
  EXPECT_EQ(Eval<int>("Test.Counter(5).value"), 5);
  // With no argument the factory's start falls back to 0.
  EXPECT_EQ(Eval<int>("Test.Counter().value"), 0);
  EXPECT_EQ(Eval<std::string>("Test.Counter('n', 2).label"), "n");
}

TEST_F(BindingTest, StaticsMethodsFieldsAndProperties) {
  // The counter starts at 1, Add(2) makes it 3 and AddTwice(1) makes it 5, so Get gives 5 and
  // Doubled 10 below.
  Run(R"(
    c = Test.Counter(1)
    c:Add(2)
    c:AddTwice(1)
    c.label = 'hi'
    c.Color = Test.Color.kGreen
    Test.Counter.instances = 9
  )");
  EXPECT_EQ(Eval<int>("c:Get()"), 5);
  EXPECT_EQ(Eval<int>("c.Doubled"), 10);
  EXPECT_EQ(Eval<std::string>("c.label"), "hi");
  EXPECT_EQ(Eval<int>("c.Color"), 1);
  // Read directly in C++ to show that the script wrote the class's own static and not a value kept
  // on the Lua side.
  EXPECT_EQ(Counter::instances, 9);
  EXPECT_EQ(Eval<int>("Test.Counter.instances"), 9);
  EXPECT_NE(ErrorOf("c.Doubled = 1").find("read-only"), std::string::npos);
  // A field of a value type is a copy; writing the whole value stores it.
  Run("local o = c.origin o.x = 3 c.origin = Test.Point(1, 2)");
  EXPECT_EQ(Eval<double>("c.origin.y"), 2.0);
  EXPECT_DOUBLE_EQ(Eval<double>("Test.Point(3, 4):Length()"), 5.0);
}

TEST_F(BindingTest, OutParamsAndTuplesBecomeExtraResults) {
  Run("c = Test.Counter('x', 4)");
  // select('#') counts the results themselves: the returned flag and the out parameter make two.
  EXPECT_EQ(Eval<std::string>("select('#', c:TryParse('12'))"), "2");
  Run("ok, n = c:TryParse('12') bad, m = c:TryParse('zz')");
  EXPECT_TRUE(Eval<bool>("ok"));
  EXPECT_EQ(Eval<int>("n"), 12);
  EXPECT_FALSE(Eval<bool>("bad"));
  // Both parts of the returned pair arrive as separate Lua results, not as a table.
  Run("v, l = c:Pair()");
  EXPECT_EQ(Eval<int>("v"), 4);
  EXPECT_EQ(Eval<std::string>("l"), "x");
}

TEST_F(BindingTest, VariadicsTakeArgumentsOrOneTable) {
  EXPECT_EQ(Eval<int>("Test.Counter.Sum(1, 2, 3)"), 6);
  EXPECT_EQ(Eval<int>("Test.Counter.Sum({1, 2, 3, 4})"), 10);
  EXPECT_EQ(Eval<int>("Test.Counter.Sum()"), 0);
  EXPECT_EQ(Eval<std::string>("Test.Counter.Join(1, 'a', true)"), "1,a,true");
  EXPECT_EQ(Eval<std::string>("Test.Counter.Join({1, 'a'})"), "1,a");
  // Variadic arguments keep their own positions, so the error names the second one.
  EXPECT_NE(ErrorOf("Test.Counter.Sum(1, 'x')").find("bad argument #2"), std::string::npos);
}

TEST_F(BindingTest, FunctionFieldsCallbacksAndEvents) {
  // The handler is kept in h because Remove needs the same function that Add was given. The last
  // c:Add(1) runs with the event handler removed and the field cleared, so it must leave nothing
  // in seen.
  Run(R"(
    c = Test.Counter()
    seen = {}
    c.onChanged = function(v) seen[#seen + 1] = 'field' .. v end
    h = function(v) seen[#seen + 1] = 'event' .. v end
    c.Changed:Add(h)
    c:Add(2)
    c.Changed:Remove(h)
    c.onChanged = nil
    c:Add(1)
    tripled = c:Apply(function(x) return x * 3 end, 5)
  )");
  // The order matters: the event's handlers run before the function field.
  EXPECT_EQ(Eval<std::string>("table.concat(seen, ' ')"), "event2 field2");
  EXPECT_EQ(Eval<int>("tripled"), 15);
  // Each read of c.Changed has to yield an equal value, though the script never stored it.
  EXPECT_EQ(Eval<bool>("c.Changed == c.Changed"), true);
  EXPECT_EQ(Eval<int>("c.Changed.Count"), 0);
  EXPECT_NE(ErrorOf("c.onChanged = 3").find("function expected, got number"), std::string::npos);

  // The host raises the event on an object it holds.
  auto counter = env->GetGlobal<std::shared_ptr<Counter>>("c");
  Run("got = nil c.Changed:Add(function(v) got = v end)");
  // The pointer taken from Lua refers to the same object as the global c, so the handler just
  // added by the script hears this call.
  counter->Changed.Raise(77);
  EXPECT_EQ(Eval<int>("got"), 77);

  // A Lua error inside a callback reaches the C++ caller, and the caller's caller in Lua.
  Run("c.Changed:Clear() c.Changed:Add(function() error('in handler') end)");
  try {
    counter->Changed.Raise(1);
    // Reached only if Raise returns normally, which would mean the handler's error was swallowed.
    FAIL() << "no error";
  } catch (const LuaError& e) {
    EXPECT_NE(e.Message().find("in handler"), std::string::npos);
  }
  std::string err = ErrorOf("c:Add(1)");
  EXPECT_NE(err.find("in handler"), std::string::npos) << err;
}

TEST_F(BindingTest, HostFunctionsReachLuaAsCallables) {
  std::function<int(int, int)> add = [](int a, int b) { return a + b; };
  env->SetGlobal("add", add);
  EXPECT_EQ(Eval<int>("add(2, 3)"), 5);
  // A missing global becomes an empty std::function that tests false, so the host can probe for
  // optional script functions without catching an error.
  EXPECT_FALSE(env->GetGlobal<std::function<int(int)>>("missing"));
  Run("function inc(x) return x + 1 end");
  auto inc = env->GetGlobal<std::function<int(int)>>("inc");
  EXPECT_EQ(inc(41), 42);
  // A bare std::function has no bound name, so the error uses a general one in its place.
  EXPECT_NE(ErrorOf("add('a', 1)").find("bad argument #1 to 'host function'"), std::string::npos);
}

TEST_F(BindingTest, IdentityAndInheritance) {
  auto counter = testbind::MakeCounter(3);
  env->SetGlobal("a", counter);
  env->SetGlobal("b", counter);
  // rawequal bypasses any __eq metamethod, so Self() must give back the very same Lua value and
  // not a second wrapper around the same object.
  EXPECT_TRUE(Eval<bool>("a == b and rawequal(a, a:Self())"));
  EXPECT_FALSE(Eval<bool>("a == a:Clone()"));

  // A base pointer of a derived object is seen as the derived class; base members resolve.
  Run("s = Test.Shape.Make()");
  EXPECT_EQ(Eval<std::string>("s:Kind()"), "square");
  EXPECT_EQ(Eval<double>("s:Area()"), 4.0);
  EXPECT_EQ(Eval<int>("s:Sides()"), 4);
  Run("s.sides = 5 s.side = 3");
  EXPECT_EQ(Eval<int>("s.sides"), 5);
  // A new square still has area 4 although s.side was set to 3: the write reached that one object
  // and not a shared default.
  EXPECT_EQ(Eval<double>("Test.Square():Area()"), 4.0);
  // Calling with a dot passes s as self by hand. Without the type check, a Point method would run
  // on the memory of a Square.
  EXPECT_NE(ErrorOf("local p = Test.Point() p.Length(s)").find("bad self (Test.Point expected, got Test.Square)"),
            std::string::npos);
}

TEST_F(BindingTest, DestroyedEngineObjectsRaiseClearErrors) {
  auto w = std::make_shared<Widget>("button");
  env->SetGlobal("w", engine::Handle<Widget>(w));
  Run("w2 = w");
  EXPECT_EQ(Eval<int>("w:Poke()"), 1);
  EXPECT_FALSE(Eval<bool>("Test.Widget.IsNull(w)"));
  EXPECT_EQ(Eval<std::string>("tostring(w)"), "Test.Widget (button)");
  // Lua holds engine objects weakly.
  EXPECT_EQ(w.use_count(), 1);

  // First stage: w still owns the memory, but the object counts as destroyed, so being allocated
  // is not enough for a call to go through.
  w->MarkDestroyed();
  EXPECT_TRUE(Eval<bool>("Test.Widget.IsNull(w)"));
  EXPECT_TRUE(Eval<bool>("Test.Widget.IsNull(nil)"));
  // A find result of 0 means the error starts with the script position.
  EXPECT_EQ(ErrorOf("w:Poke()").find("[string \"test\"]:1: Test.Widget.Poke: the Test.Widget object is destroyed"), 0u);
  EXPECT_NE(ErrorOf("return w.hits").find("Test.Widget.hits: the Test.Widget object is destroyed"), std::string::npos);
  EXPECT_NE(ErrorOf("w.Clicked:Add(print)").find("destroyed"), std::string::npos);
  w.reset();  // freed, not just destroyed
  EXPECT_NE(ErrorOf("w2:Poke()").find("Test.Widget.Poke: the Test.Widget object is destroyed"), std::string::npos);
  EXPECT_TRUE(Eval<bool>("Test.Widget.IsNull(w2)"));
  // The C++ check reads a stack slot, so the value is pushed first and popped afterwards to leave
  // the stack balanced.
  lua_getglobal(env->State(), "w2");
  EXPECT_TRUE(IsNullObject(env->State(), -1));
  lua_pop(env->State(), 1);
}

TEST_F(BindingTest, ScriptCreatedHostObjectsLiveWhileAnyoneHoldsThem) {
  // The live count is shared by the whole process, so one left over would shift every number
  // below; the assert stops the test at once.
  ASSERT_EQ(testbind::Ticker::live.load(), 0);
  Run("t = Ticker() t:Start(function() end)");
  auto held = env->GetGlobal<std::shared_ptr<testbind::Ticker>>("t");
  Run("t = nil");
  // Clearing the global only makes the object collectable. A full collection is what drops Lua's
  // share, so each count is read after one.
  env->FullGc();
  EXPECT_EQ(testbind::Ticker::live.load(), 1);  // the host still holds it
  Run("t = nil");
  // Lua gets its share before held lets go, so the object never lacks an owner in between.
  env->SetGlobal("again", held);
  held.reset();
  env->FullGc();
  EXPECT_EQ(testbind::Ticker::live.load(), 1);  // now Lua holds it
  EXPECT_EQ(env->PendingReleases(), 0u) << "the running worker still holds its function";
  Run("again = nil");
  env->FullGc();
  // Collected: the destructor stopped the worker before the members went away.
  EXPECT_EQ(testbind::Ticker::live.load(), 0);
  // The worker dropped its copy of the script function on its own thread: released by Tick.
  EXPECT_EQ(env->PendingReleases(), 1u);
  // A Lua state must not be touched from two threads at once, so the worker only queues the
  // release and Tick carries it out here.
  env->Tick();
  EXPECT_EQ(env->PendingReleases(), 0u);
}

TEST_F(BindingTest, CallsFromAnotherThreadAreRefused) {
  Run("calls = 0 function bump() calls = calls + 1 return 7 end");
  auto bump = env->GetGlobal<Function>("bump");
  // Both start values differ from the expected 0, so a call that never wrote its result would fail
  // the checks.
  int typed = -1;
  size_t listed = 99;
  std::thread([&] {
    typed = bump.Invoke<int>();
    listed = bump.Call({}).size();
  }).join();
  // Lines logged on the other thread have to be delivered before logs_ can be counted.
  engine::Log::DeliverPending();
  EXPECT_EQ(typed, 0);
  EXPECT_EQ(listed, 0u);
  // The refused calls returned defaults and never entered the Lua function.
  EXPECT_EQ(Eval<int>("calls"), 0);
  int refusals = 0;
  for (const auto& l : logs_) refusals += l.text.find("called off the main thread") != std::string::npos;
  // One refusal for Invoke and one for Call.
  EXPECT_EQ(refusals, 2) << logs_.back().text;
  EXPECT_EQ(bump.Invoke<int>(), 7);
}

TEST_F(BindingTest, GenericPropertyListsPlugIn) {
  // A class description that offers only typed get/set over a dynamic value.
  struct Thing {
    std::map<std::string, Value> fields;
  };
  // The binding outlasts this test's Lua state, so repeating the test in one process must not bind
  // the class again.
  static bool bound = false;
  if (!bound) {
    bound = true;
    auto b = Bind<Thing>("Test.Thing").Constructor<>();
    for (const char* name : {"speed", "title"}) {
      // name is captured by value: the loop variable changes, while the literal it points to lives
      // as long as the program.
      b.Property(
          name, [name](Thing& t) { return t.fields[name]; }, [name](Thing& t, const Value& v) { t.fields[name] = v; });
    }
    // The class was bound after env was set up, so it has to be published before the script can
    // see it.
    env->PublishClasses();
  }
  Run("t = Test.Thing() t.speed = 3 t.title = 'x'");
  EXPECT_EQ(Eval<int>("t.speed"), 3);
  EXPECT_EQ(Eval<std::string>("t.title"), "x");
}

// A binding object linked into a program twice constructs its Registrar twice from one place in
// the source: the registration must still run once.
int gSiteRuns = 0;
// Both calls go through the same lambda expression, which gives the two Registrars one closure
// type and one place in the source.
std::unique_ptr<Registrar> RegistrarAtOneSite() {
  return std::make_unique<Registrar>([] { ++gSiteRuns; });
}

TEST_F(BindingTest, OneRegistrationPerSourceSite) {
  auto first = RegistrarAtOneSite();
  auto second = RegistrarAtOneSite();
  // Both Registrars are still alive here, and the second run must not repeat a registration
  // already done. Without either rule the count could reach 4.
  RunRegistrars();
  RunRegistrars();
  EXPECT_EQ(gSiteRuns, 1);
}

}  // namespace
}  // namespace script::testing
