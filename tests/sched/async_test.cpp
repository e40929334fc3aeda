/*
 * Exercises the step chain from both ends: the steps call or hold the `next` they were handed, and
 * the completion handler reports what came out. Run only builds the chain; OnComplete or Begin
 * starts it, and each `next` call passes an error and values to the following step, or to the
 * handler once an error is set or no steps remain. Most tests record the end in a Done, which has
 * to outlive the chain because its handler writes through `this`.
 */
#include "sched/async.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace {

using script::Value;
using Vesperin::Async;

// Records what the completion handler received.
struct Done {
  // Counts calls as well as keeping values, so a handler that never ran can be told apart from one
  // that ran with nil and no values.
  int calls = 0;
  Value err;
  Async::Args args;
  Async::NextCallback Handler() {
    return [this](Value e, Async::Args a) {
      ++calls;
      err = std::move(e);
      args = std::move(a);
    };
  }
};

std::vector<double> Numbers(const Async::Args& args) {
  std::vector<double> out;
  for (const auto& v : args) out.push_back(v.AsNumber());
  return out;
}

TEST(AsyncTest, StepsRunOneAfterAnotherAndAFailureSkipsToTheHandlerWithItsValues) {
  std::vector<std::string> log;
  Async::NextCallback nextOfA;
  Async::Args seenByB;
  bool cRan = false;
  Done done;
  auto ctx = Async::Run({
      [&](Value err, Async::NextCallback next, Async::Args args) {
        log.push_back("a");
        EXPECT_TRUE(err.IsNil());
        EXPECT_TRUE(args.empty());
        nextOfA = std::move(next);  // finishes later, as a download would
      },
      [&](Value err, Async::NextCallback next, Async::Args args) {
        log.push_back("b");
        EXPECT_TRUE(err.IsNil());
        seenByB = args;
        // An error together with values: step c is skipped, yet 7 and 8 still reach the handler
        // beside "timeout".
        next(Value("timeout"), {Value(7), Value(8)});
      },
      [&](Value, Async::NextCallback next, Async::Args) {
        cRan = true;
        next(Value(), {});
      },
  });
  EXPECT_TRUE(log.empty()) << "Run does not start the chain";
  ctx->OnComplete(done.Handler());
  EXPECT_EQ(log, std::vector<std::string>{"a"});
  EXPECT_EQ(done.calls, 0);
  // Resumes the parked chain: b runs inside this call, fails, and the handler has run before the
  // call returns.
  nextOfA(Value(), {Value(1), Value(2)});
  EXPECT_EQ(log, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(Numbers(seenByB), (std::vector<double>{1, 2}));
  EXPECT_FALSE(cRan);
  EXPECT_EQ(done.calls, 1);
  EXPECT_EQ(done.err.AsString(), "timeout");
  EXPECT_EQ(Numbers(done.args), (std::vector<double>{7, 8}));
  EXPECT_EQ(ctx->lastErr.AsString(), "timeout");
  EXPECT_TRUE(ctx->callbacks.empty());
}

TEST(AsyncTest, EmptyChainCallsTheHandlerAtOnceWithNoErrorAndNoValues) {
  Done done;
  Async::Run({})->OnComplete(done.Handler());
  EXPECT_EQ(done.calls, 1);
  EXPECT_TRUE(done.err.IsNil());
  EXPECT_TRUE(done.args.empty());
}

TEST(AsyncTest, AChainStartsOnceWhateverStartsIt) {
  int aRuns = 0;
  Async::NextCallback pending;
  auto ctx = Async::Run({[&](Value, Async::NextCallback next, Async::Args) {
    ++aRuns;
    pending = std::move(next);
  }});
  // Step a keeps `next` without calling it, so the second Begin meets a chain that is started but
  // unfinished and must not run a again.
  ctx->Begin();
  ctx->Begin();
  EXPECT_EQ(aRuns, 1);
  EXPECT_TRUE(ctx->isStart);
  // A handler set after Begin does not start the chain again but still gets its end.
  Done done;
  ctx->OnComplete(done.Handler());
  EXPECT_EQ(aRuns, 1);
  pending(Value(), {Value("ok")});
  EXPECT_EQ(done.calls, 1);
  ASSERT_EQ(done.args.size(), 1u);
  EXPECT_EQ(done.args[0].AsString(), "ok");
}

TEST(AsyncTest, ValuesTravelStepToStepAndAnEmptyStepPassesThemOn) {
  Done done;
  auto ctx = Async::Run({
      [](Value, Async::NextCallback next, Async::Args) { next(Value(), {Value(3)}); },
      Async::Callback{},
      [](Value, Async::NextCallback next, Async::Args args) {
        // The empty step in the middle hands on {3} untouched, so appending 4 gives {3, 4}.
        args.push_back(Value(4));
        next(Value(), std::move(args));
      },
  });
  ctx->OnComplete(done.Handler());
  EXPECT_EQ(done.calls, 1);
  EXPECT_TRUE(done.err.IsNil());
  EXPECT_EQ(Numbers(done.args), (std::vector<double>{3, 4}));
}

TEST(AsyncTest, PendingChainOutlivesItsLastOutsideReference) {
  Done done;
  Async::NextCallback pending;
  {
    // When the block ends, `pending` is the one thing the test still holds from the chain.
    auto ctx = Async::Run({[&](Value, Async::NextCallback next, Async::Args) { pending = std::move(next); }});
    ctx->OnComplete(done.Handler());
  }
  pending(Value(false), {});  // any value but nil is an error, false included
  EXPECT_EQ(done.calls, 1);
  EXPECT_TRUE(done.err.IsBoolean());
}

TEST(AsyncTest, AThrownErrorReachesTheCallerOfNext) {
  Done done;
  auto ctx = Async::Run({[](Value, Async::NextCallback, Async::Args) { throw std::runtime_error("step broke"); }});
  EXPECT_THROW(ctx->OnComplete(done.Handler()), std::runtime_error);
  EXPECT_EQ(done.calls, 0);
}

TEST(AsyncTest, NextWithoutValuesCountsAsEmpty) {
  Done done;
  auto ctx = Async::Run({});
  // Assigning the field sets the handler without starting anything, unlike OnComplete, so the bare
  // Next below is what drives the empty chain to its end.
  ctx->onComplete = done.Handler();
  ctx->Next();
  EXPECT_EQ(done.calls, 1);
  EXPECT_TRUE(done.args.empty());
}

}  // namespace
