/*
 * Draws evenly distributed integers from a Mersenne Twister owned by each object. The Next
 * overloads check their range and pass its width to Below, which does the drawing. An empty range
 * (max 0, or min equal to max) returns at once without advancing the generator, so it leaves the
 * later sequence unchanged.
 */
#include "security/random_int.h"

#include <atomic>
#include <chrono>

#include "engine/core/clock.h"
#include "security/errors.h"

namespace Vesperin {
namespace {

uint32_t ClockSeed() {
  static std::atomic<uint32_t> counter{0};
  const engine::Clock& clock = engine::Clock::Current();
  const uint64_t wall = static_cast<uint64_t>(clock.WallNow().time_since_epoch().count());
  const uint64_t mono = static_cast<uint64_t>(clock.Now() * 1e9);
  std::seed_seq seq{static_cast<uint32_t>(wall), static_cast<uint32_t>(wall >> 32), static_cast<uint32_t>(mono),
                    counter.fetch_add(1, std::memory_order_relaxed)};
  uint32_t out = 0;
  seq.generate(&out, &out + 1);
  return out;
}

}  // namespace

RandomInt::RandomInt() : rd(ClockSeed()) {}

// A negative seed wraps around: -1 seeds the generator with 4294967295.
RandomInt::RandomInt(int32_t seed) : rd(static_cast<uint32_t>(seed)) {}

uint32_t RandomInt::Below(uint32_t bound) {
  // Reject the top partial copy of [0, bound) so every value is equally likely.
  const uint32_t limit = UINT32_MAX - UINT32_MAX % bound;
  // With bound 10 the limit is 4294967290, so the six values from there up are drawn again. A
  // retry uses up another generator output. A bound of 0 would divide by zero; the callers rule it
  // out.
  for (;;) {
    const uint32_t v = static_cast<uint32_t>(rd());
    if (v < limit) return v % bound;
  }
}

int32_t RandomInt::Next() { return static_cast<int32_t>(Below(INT32_MAX)); }

int32_t RandomInt::Next(int32_t max) {
  if (max < 0) throw security::ArgumentError("max", "must not be negative, got " + std::to_string(max));
  if (max == 0) return 0;
  return static_cast<int32_t>(Below(static_cast<uint32_t>(max)));
}

int32_t RandomInt::Next(int32_t min, int32_t max) {
  if (min > max)
    throw security::ArgumentError("min",
                                  "must not exceed max, got " + std::to_string(min) + " > " + std::to_string(max));
  if (min == max) return min;
  // Subtracted in 64 bits: from -2147483648 to 2147483647 the width is 4294967295, which fits
  // uint32_t but overflows int32_t.
  const uint32_t span = static_cast<uint32_t>(static_cast<int64_t>(max) - min);
  return static_cast<int32_t>(static_cast<int64_t>(min) + Below(span));
}

}  // namespace Vesperin
