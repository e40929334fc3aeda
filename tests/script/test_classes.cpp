/*
 * Implements the test classes and binds them to Lua names. The Registrar at the end takes one
 * lambda with the bindings: Counter covers conversions, overloads, events and shared pointers,
 * Shape and Square cover inheritance, Widget an engine object, and Ticker a script function held
 * by another thread. Counters made through MakeCounter carry a weak pointer to themselves, which
 * Self later turns back into a shared one.
 */
#include "test_classes.h"

#include <cmath>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <string>
#include <utility>

#include "script/bind.h"

namespace testbind {

// No constructor counts here: the number changes only when someone writes it, for instance through
// the bound static field.
int Counter::instances = 0;
std::atomic<int> Ticker::live{0};

double Point::Length() const { return std::sqrt(x * x + y * y); }

// The value changes before anyone is told, so listeners that read the counter see the new number.
// The event goes first, then the single callback if one is set. The callback's argument is read
// again, so it includes a change made by an event listener.
void Counter::Add(int n) {
  value += n;
  Changed.Raise(value);
  if (onChanged) onChanged.Invoke(value);
}

// The whole text must be a number. For "12x", stoi stores 12 and reports 2 characters used out of
// 3, so the result is false although out was written. When there are no digits or the number does
// not fit an int, stoi throws and out keeps its old value.
bool Counter::TryParse(const std::string& text, int& out) const {
  try {
    size_t used = 0;
    out = std::stoi(text, &used);
    return used == text.size();
  } catch (const std::exception&) {
    return false;
  }
}

int Counter::Sum(const script::Variadic<int>& xs) {
  int total = 0;
  for (int x : xs) total += x;
  return total;
}

std::vector<int> Counter::Doubles(const std::vector<int>& v) {
  std::vector<int> out;
  for (int x : v) out.push_back(2 * x);
  return out;
}

// Repeated words share one entry, and the length is in bytes, so "é" in UTF-8 counts as 2.
std::map<std::string, int> Counter::Lengths(const std::vector<std::string>& words) {
  std::map<std::string, int> out;
  for (const auto& w : words) out[w] = static_cast<int>(w.size());
  return out;
}

int Counter::Total(const std::map<std::string, int>& m) {
  int total = 0;
  for (const auto& [k, v] : m) total += v;
  return total;
}

// Writes the values as text with commas between them: 1, nil, true gives "1,nil,true". Types
// without a case of their own, such as tables, appear as "ref".
std::string Counter::Join(const std::vector<script::Value>& values) {
  std::string out;
  for (const auto& v : values) {
    if (!out.empty()) out += ",";
    switch (v.GetType()) {
      case script::Value::Type::Nil: out += "nil"; break;
      case script::Value::Type::Boolean: out += v.AsBool() ? "true" : "false"; break;
      case script::Value::Type::Number: out += std::to_string(v.AsInteger()); break;
      case script::Value::Type::String: out += v.AsString(); break;
      default: out += "ref"; break;
    }
  }
  return out;
}

void Counter::Throw(const std::string& what) { throw std::runtime_error(what); }

// Null for a counter that did not come from MakeCounter, such as one built from a string and a
// number or a clone, because self_ is empty there.
std::shared_ptr<Counter> Counter::Self() { return self_.lock(); }

std::shared_ptr<Shape> MakeShape() { return std::make_shared<Square>(); }

Ticker::Ticker() { ++live; }

// The worker is joined before the count drops, so a Ticker no longer counted in live has no thread
// left. Leaving the join to the jthread member would run it after this body, too late for that.
// The joinable check covers a Ticker that was never started, where join would throw.
Ticker::~Ticker() {
  worker_.request_stop();
  if (worker_.joinable()) worker_.join();
  --live;
}

void Ticker::Start(script::Function fn) {
  // exchange sets the flag and returns its old value in one step, so of two simultaneous calls
  // just one starts a worker. The function passed to a later call is dropped.
  if (started_.exchange(true)) return;
  // The worker holds the only copy of the script function until the ticker stops it, and then
  // drops it on its own thread: the hand-over happens at the destructor's join, never earlier.
  worker_ = std::jthread([this, mine = std::move(fn)](std::stop_token stop) {
    // Counted once per worker, before the wait, so Ticks goes from 0 to 1. The worker holds the
    // script function but does not call it.
    ticks_.fetch_add(1);
    std::mutex m;
    std::condition_variable_any cv;
    std::unique_lock lock(m);
    // The predicate is constantly false, so nothing but the stop request ends this wait. That
    // request comes from the destructor.
    cv.wait(lock, stop, [] { return false; });
  });
}

std::shared_ptr<Counter> MakeCounter(int start) {
  auto c = std::make_shared<Counter>(start);
  // The link is weak because a shared one would make the counter own itself and never be freed.
  c->self_ = c;
  return c;
}

namespace {

// Many statics of one signature bound through function pointers, more than one class's table of
// call slots holds: each must reach its own function.
struct Many {};
// The result shows which instance ran: Nth<7>(5) is 7005, so a call that reaches the wrong
// function gives a different thousand.
template <int N>
int Nth(int x) {
  return N * 1000 + x;
}
// The fold expression makes one Static call per number, binding the names N0 to N39 for the
// sequence of 40 used below.
template <int... N>
void BindNth(script::Bind<Many>& b, std::integer_sequence<int, N...>) {
  (b.Static("N" + std::to_string(N), &Nth<N>), ...);
}

script::Registrar registrar([] {
  script::Bind<Many> many("Test.Many");
  BindNth(many, std::make_integer_sequence<int, 40>{});

  script::Enum<Color>("Test.Color")
      .Value("kRed", Color::kRed)
      .Value("kGreen", Color::kGreen)
      .Value("kBlue", Color::kBlue);

  script::Bind<Point>("Test.Point")
      .Constructor<>()
      .Constructor<double, double>()
      .Field("x", &Point::x)
      .Field("y", &Point::y)
      .Method("Length", &Point::Length);

  // A script that gives no number gets a counter starting at 0. This path goes through
  // MakeCounter, so Self works on the result; the constructor from a string and a number does not
  // set that link.
  script::Bind<Counter>("Test.Counter")
      .Factory([](std::optional<int> start) { return MakeCounter(start.value_or(0)); })
      .Constructor<const std::string&, int>()
      .Field("value", &Counter::value)
      .Field("label", &Counter::label)
      .Field("limit", &Counter::limit)
      .Field("onChanged", &Counter::onChanged)
      .Field("origin", &Counter::origin)
      .Event("Changed", &Counter::Changed)
      .Property("Color", &Counter::GetColor, &Counter::SetColor)
      .Property("Doubled", [](const Counter& c) { return c.value * 2; })
      .Method("Add", &Counter::Add)
      .Method("Get", &Counter::Get)
      .Method("Describe", static_cast<std::string (Counter::*)() const>(&Counter::Describe))
      .Method("Describe", static_cast<std::string (Counter::*)(int) const>(&Counter::Describe))
      .Method("Describe", static_cast<std::string (Counter::*)(double) const>(&Counter::Describe))
      .Method("Describe", static_cast<std::string (Counter::*)(const std::string&) const>(&Counter::Describe))
      .Method("Describe", static_cast<std::string (Counter::*)(const std::string&, int) const>(&Counter::Describe))
      .Method("TryParse", &Counter::TryParse)
      .Method("Pair", &Counter::Pair)
      .Method("Apply", &Counter::Apply)
      .Method("Self", &Counter::Self)
      .Method("Clone", &Counter::Clone)
      .Method("AddTwice",
              [](Counter& c, int n) {
                // Two separate calls, so Changed is raised twice: from 1 with n = 2, listeners
                // receive 3 and then 5.
                c.Add(n);
                c.Add(n);
              })
      .Static("Twice", &Counter::Twice)
      .Static("Sum", &Counter::Sum)
      .Static("Reverse", &Counter::Reverse)
      .Static("Doubles", &Counter::Doubles)
      .Static("Lengths", &Counter::Lengths)
      .Static("Total", &Counter::Total)
      .Static("Maybe", &Counter::Maybe)
      .Static("Big", &Counter::Big)
      .Static("Byte", &Counter::Byte)
      .Static("Join", [](script::Variadic<script::Value> v) { return Counter::Join(v); })
      .Static("Throw", &Counter::Throw)
      .StaticField("instances", &Counter::instances)
      .StaticProperty("Version", [] { return std::string("1.2"); });

  script::Bind<Shape>("Test.Shape")
      .Method("Kind", &Shape::Kind)
      .Method("Sides", &Shape::Sides)
      .Field("sides", &Shape::sides)
      .Static("Make", &MakeShape);
  // Kind is not bound again here. The one bound for Shape is virtual, so calling it on a Square
  // still gives "square".
  script::Bind<Square>("Test.Square")
      .Extends<Shape>()
      .Constructor<>()
      .Method("Area", &Square::Area)
      .Field("side", &Square::side);

  // No constructor is bound, so this binding gives scripts no way to create a Widget themselves.
  script::Bind<Widget>("Test.Widget")
      .Method("Poke", &Widget::Poke)
      .Field("hits", &Widget::hits)
      .Event("Clicked", &Widget::Clicked)
      .Static("IsNull", [](engine::Handle<engine::Object> o) { return o.IsNull(); });

  script::Bind<Ticker>("Ticker").Constructor<>().Method("Start", &Ticker::Start).Property("Ticks", &Ticker::Ticks);
});

}  // namespace

}  // namespace testbind
