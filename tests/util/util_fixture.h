#pragma once
// One engine on a manual clock with the main-thread dispatcher, as the application root sets
// them up, plus a scratch directory and a log recorder.

#include <gtest/gtest.h>

#include <string>

#include "support/dispatcher_test.h"
#include "support/http_pump.h"

namespace util_test {

using LogLine = test_support::LogLine;

class EngineFixture : public test_support::DispatcherTest {
 protected:
  bool Logged(const std::string& part, engine::LogType type) const { return HasLog(part, type); }

 private:
  // HTTP completions reach the main thread inside the frame loop.
  test_support::HttpPump httpPump_{"util-test-http"};
};

}  // namespace util_test
