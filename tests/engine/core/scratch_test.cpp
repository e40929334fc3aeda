#include "engine/core/scratch.h"

#include <gtest/gtest.h>

namespace engine {
namespace {

TEST(Scratch, KeepsItsListAndGivesANestedCallItsOwn) {
  Scratch<int> scratch;
  const int* kept = nullptr;
  {
    auto outer = scratch.Take();
    outer->assign({1, 2, 3});
    kept = outer->data();
    {
      auto inner = scratch.Take();  // re-entered while the outer list is walked
      EXPECT_TRUE(inner->empty());
      inner->assign({9, 9, 9, 9});
      EXPECT_NE(inner->data(), kept);
    }
    EXPECT_EQ(*outer, (std::vector<int>{1, 2, 3}));
  }
  auto again = scratch.Take();  // the kept list, cleared, its room kept
  EXPECT_TRUE(again->empty());
  again->push_back(4);
  EXPECT_EQ(again->data(), kept);
}

}  // namespace
}  // namespace engine
