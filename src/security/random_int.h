#pragma once
// A seedable pseudo-random integer source. The generator is the 32-bit Mersenne Twister, whose
// output the C++ standard fixes, and ranges are drawn by rejection (not by the library's
// distributions, which differ between implementations), so a seed gives the same sequence on
// every platform. Not safe for concurrent use of one object.

#include <cstdint>
#include <random>

namespace Vesperin {

class RandomInt {
 public:
  // Seeded from the injected clock, mixed with a per-process counter so that two sources made
  // at the same instant still differ.
  RandomInt();
  explicit RandomInt(int32_t seed);

  // [0, 2147483647)
  [[nodiscard]] int32_t Next();
  // [0, max); 0 when max is 0; a negative max throws security::ArgumentError("max", ...).
  [[nodiscard]] int32_t Next(int32_t max);
  // [min, max); min when they are equal; min > max throws security::ArgumentError("min", ...).
  [[nodiscard]] int32_t Next(int32_t min, int32_t max);

 private:
  // Uniform in [0, bound), bound >= 1.
  [[nodiscard]] uint32_t Below(uint32_t bound);

  std::mt19937 rd;
};

}  // namespace Vesperin
