#pragma once
// Fixture for the parameter-name scanner: declarations it must read, and decoys.
#include <string>

namespace demo {

struct Other {
  void Resize(int wrong, int names);  // same name, another class: not taken
};

class Widget {
 public:
  void Resize(int width, int height);
  std::string Describe() const;
  std::string Describe(int depth, bool verbose = false) const;
  static int Parse(const std::string& text, int base = 10);
  void Poke(int);  // unnamed
};

}  // namespace demo
