#pragma once
// The base of the managers the application root registers by name. A manager finds its
// siblings through the handler the root sets when it registers the manager.

#include <functional>
#include <string>

#include "engine/scene/behaviour.h"

namespace Vesperin {

class IManager : public engine::Behaviour {
 public:
  // Out of line, so every manager's vtable pulls in this class's registration.
  ~IManager() override;

  using ManagerHandler = std::function<IManager*(const std::string& name)>;

  // Set by GameApp when the manager is registered.
  ManagerHandler getManagerHandler;

  // The manager registered under `name`, or null.
  [[nodiscard]] IManager* GetManager(const std::string& name) const {
    return getManagerHandler ? getManagerHandler(name) : nullptr;
  }
};

}  // namespace Vesperin
