/*
 * Declares small classes whose members each exercise one kind of binding: plain fields, overloads,
 * out parameters, containers, events, inheritance and a worker thread. Counter carries most of
 * them, with simple results that show which overload or conversion was used. Shape and Square are
 * polymorphic so a base pointer can reveal its real type, and Ticker owns a thread whose lifetime
 * is tied to the object.
 */
#pragma once
// Small classes bound for the binding tests, in the namespaces the scripts see (Test.*).

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "engine/core/bytes.h"
#include "engine/core/object.h"
#include "script/bind.h"
#include "script/event.h"
#include "script/function.h"

namespace testbind {

// The jump to 7 makes an enumerator's value differ from its position, so mixing up the two shows.
enum class Color { kRed = 0, kGreen = 1, kBlue = 7 };

struct Point {
  double x = 0;
  double y = 0;
  [[nodiscard]] double Length() const;
};

class Counter {
 public:
  Counter() = default;
  explicit Counter(int start) : value(start) {}
  Counter(const std::string& name, int start) : value(start), label(name) {}

  int value = 0;
  std::string label;
  // Being const, it can be read but not assigned, and it also leaves Counter without copy
  // assignment.
  const int limit = 100;
  script::Function onChanged;
  script::Event<int> Changed;
  Point origin;

  void Add(int n);
  [[nodiscard]] int Get() const { return value; }
  [[nodiscard]] Color GetColor() const { return color_; }
  void SetColor(Color c) { color_ = c; }

  // Overloads by count and type.
  std::string Describe() const { return "none"; }
  std::string Describe(int n) const { return "int " + std::to_string(n); }
  // The word in front tells which overload ran. std::to_string prints six decimals, so 2.5 gives
  // "double 2.500000".
  std::string Describe(double d) const { return "double " + std::to_string(d); }
  std::string Describe(const std::string& s) const { return "string " + s; }
  // There is no separator between the two parts: "a" and 3 give "pair a3".
  std::string Describe(const std::string& s, int n) const { return "pair " + s + std::to_string(n); }

  // Scripts pass just the text; out comes back as a second result after the boolean.
  bool TryParse(const std::string& text, int& out) const;
  std::tuple<int, std::string> Pair() const { return {value, label}; }
  // An empty fn throws std::bad_function_call.
  int Apply(const std::function<int(int)>& fn, int x) const { return fn(x); }
  std::shared_ptr<Counter> Self();
  // Goes through the copy constructor below, so the clone starts without listeners or a link to
  // itself.
  std::shared_ptr<Counter> Clone() const { return std::make_shared<Counter>(*this); }

  static int Twice(int x) { return 2 * x; }
  static int Sum(const script::Variadic<int>& xs);
  static engine::Bytes Reverse(const engine::Bytes& b) { return engine::Bytes(b.rbegin(), b.rend()); }
  static std::vector<int> Doubles(const std::vector<int>& v);
  static std::map<std::string, int> Lengths(const std::vector<std::string>& words);
  static int Total(const std::map<std::string, int>& m);
  static std::optional<int> Maybe(bool give) { return give ? std::optional<int>(5) : std::nullopt; }
  static int64_t Big(int64_t x) { return x; }
  // Returns its argument unchanged, so what a script gets back shows the conversion to and from 8
  // bits alone.
  static uint8_t Byte(uint8_t x) { return x; }
  static std::string Join(const std::vector<script::Value>& values);
  static void Throw(const std::string& what);
  static int instances;

  // Leaves out onChanged, Changed and self_: a copy must not notify the original's listeners, and
  // its Self must not return the original. limit gets its default of 100.
  Counter(const Counter& o) : value(o.value), label(o.label), origin(o.origin), color_(o.color_) {}

 private:
  Color color_ = Color::kRed;
  // Set only by MakeCounter, which is a friend for this reason.
  std::weak_ptr<Counter> self_;
  friend std::shared_ptr<Counter> MakeCounter(int);
};

// A counter that knows its own shared pointer (for identity checks).
std::shared_ptr<Counter> MakeCounter(int start);

// The virtual functions give objects a runtime type, which is how a Square can be recognised
// behind a Shape pointer.
class Shape {
 public:
  virtual ~Shape() = default;
  [[nodiscard]] virtual std::string Kind() const { return "shape"; }
  [[nodiscard]] int Sides() const { return sides; }
  int sides = 0;
};

class Square : public Shape {
 public:
  // Assigned in the body because a base class member cannot appear in this initializer list. Sides
  // is not virtual and simply reads the field.
  Square() { sides = 4; }
  [[nodiscard]] std::string Kind() const override { return "square"; }
  [[nodiscard]] double Area() const { return side * side; }
  double side = 2;
};

// Returns the base pointer of a derived object: Lua must still see a Square.
std::shared_ptr<Shape> MakeShape();

class Widget : public engine::Object {
 public:
  explicit Widget(std::string name) : engine::Object(std::move(name)) {}
  [[nodiscard]] std::string_view GetTypeName() const override { return "Test.Widget"; }
  // Returns the count including this call, so the first one gives 1.
  int Poke() { return ++hits; }
  int hits = 0;
  script::Event<std::string> Clicked;
};

// A host object with a worker thread that calls back into its owner. The destructor stops and
// joins the thread first, so no callback can run against freed members.
class Ticker {
 public:
  Ticker();
  ~Ticker();
  // The worker captures this, so a copy could not share it.
  Ticker(const Ticker&) = delete;
  Ticker& operator=(const Ticker&) = delete;

  void Start(script::Function fn);
  [[nodiscard]] int Ticks() const { return ticks_.load(); }
  static std::atomic<int> live;

 private:
  // Atomic because the worker writes it while other threads may read it through Ticks.
  std::atomic<int> ticks_{0};
  std::atomic<bool> started_{false};
  // Declared last, so it is destroyed before the members the worker uses.
  std::jthread worker_;
};

}  // namespace testbind
