/*
 * Pins down the random integer source: equal seeds repeat a sequence, unseeded sources differ even
 * at the same instant, and results stay at or above the lower bound and below the upper one.
 * Ranges that make no sense must name the offending argument.
 */
#include "security/random_int.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <vector>

#include "engine/core/clock.h"
#include "security/errors.h"

using Vesperin::RandomInt;

TEST(RandomInt, SameSeedSameSequence) {
  RandomInt a(12345), b(12345), c(54321);
  std::vector<int32_t> sa, sb, sc;
  for (int i = 0; i < 100; ++i) {
    sa.push_back(a.Next());
    sb.push_back(b.Next());
    sc.push_back(c.Next());
  }
  EXPECT_EQ(sa, sb);
  EXPECT_NE(sa, sc);
  // The generator's output is fixed by the language, so the sequence is the same everywhere.
  RandomInt d(5489);
  // 5489 is the default seed of std::mt19937 and 3499211612 its first output, so the result is the
  // remainder, 2.
  EXPECT_EQ(d.Next(10), static_cast<int32_t>(3499211612u % 10));
}

TEST(RandomInt, UnseededSourcesMadeAtTheSameInstantDiffer) {
  // A manual clock stands still, so time alone cannot tell the two sources apart.
  engine::Clock::Install(std::make_shared<engine::ManualClock>());
  RandomInt a, b;
  std::vector<int32_t> sa, sb;
  for (int i = 0; i < 8; ++i) {
    sa.push_back(a.Next());
    sb.push_back(b.Next());
  }
  EXPECT_NE(sa, sb);
  engine::Clock::Install(std::make_shared<engine::RealClock>());
}

TEST(RandomInt, RangesHoldAtTheirEdges) {
  RandomInt r(7);
  EXPECT_EQ(r.Next(0), 0);
  EXPECT_EQ(r.Next(1), 0);
  // An empty range returns its lower bound.
  EXPECT_EQ(r.Next(5, 5), 5);
  EXPECT_EQ(r.Next(INT32_MIN, INT32_MIN), INT32_MIN);
  std::map<int32_t, int> seen;
  for (int i = 0; i < 20000; ++i) {
    const int32_t v = r.Next(-3, 3);
    ASSERT_GE(v, -3);
    ASSERT_LT(v, 3);
    ++seen[v];
    // This range is 4294967295 wide, more than an int32_t can hold.
    const int32_t w = r.Next(INT32_MIN, INT32_MAX);
    ASSERT_LT(w, INT32_MAX);
    const int32_t x = r.Next();
    ASSERT_GE(x, 0);
    ASSERT_LT(x, INT32_MAX);
    const int32_t y = r.Next(INT32_MAX);
    ASSERT_GE(y, 0);
    ASSERT_LT(y, INT32_MAX);
  }
  ASSERT_EQ(seen.size(), 6u);
  // Six values share 20000 draws, about 3333 each; the bound works out at 2666.
  for (const auto& [v, n] : seen) EXPECT_GT(n, 20000 / 6 * 8 / 10) << v;  // roughly uniform
}

TEST(RandomInt, BadRangesAreArgumentErrors) {
  RandomInt r(1);
  try {
    (void)r.Next(-1);
    FAIL();
  } catch (const security::ArgumentError& e) {
    EXPECT_EQ(e.ParamName(), "max");
  }
  try {
    (void)r.Next(3, 2);
    FAIL();
  } catch (const security::ArgumentError& e) {
    EXPECT_EQ(e.ParamName(), "min");
  }
}
