#pragma once
// nginx and the Node fault server started once for a whole test suite, on top of any fixture,
// and stopped when the suite ends.

#include <memory>

#include "peer.h"

namespace test_support {

template <class Base>
class WithSuitePeers : public Base {
 protected:
  static void SetUpTestSuite() {
    Base::SetUpTestSuite();
    nginx_ = std::make_unique<NginxPeer>();
    fault_ = std::make_unique<FaultServer>();
  }
  static void TearDownTestSuite() {
    fault_.reset();
    nginx_.reset();
    Base::TearDownTestSuite();
  }

  static inline std::unique_ptr<NginxPeer> nginx_;
  static inline std::unique_ptr<FaultServer> fault_;
};

}  // namespace test_support
