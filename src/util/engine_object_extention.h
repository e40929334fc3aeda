#pragma once
// The null test of engine objects: a reference that is missing, or whose object the engine
// destroyed, reads as null.

#include "engine/core/object.h"

namespace Vesperin {

class EngineObjectExtention {
 public:
  EngineObjectExtention() = delete;

  [[nodiscard]] static bool IsNull(const engine::Object* o) noexcept { return !engine::IsAlive(o); }
  template <class T>
  [[nodiscard]] static bool IsNull(const engine::Handle<T>& o) {
    return o.IsNull();
  }
};

}  // namespace Vesperin
