#pragma once
// Finding components by the class name a script gives: a described class matches its instances
// and those of its subclasses, a bound class the components whose bound class derives from it;
// any other name is compared with the component's type name.

#include <string>
#include <string_view>

#include "engine/scene/class_registry.h"
#include "engine/scene/component.h"
#include "script/class_info.h"

namespace script::engine_lua {

class ComponentMatcher {
 public:
  explicit ComponentMatcher(std::string_view className);
  [[nodiscard]] bool operator()(const engine::Component& c) const;

 private:
  std::string name_;
  const engine::ClassDescription* description_ = nullptr;
  const ClassInfo* bound_ = nullptr;
};

// The bound class a component reaches Lua as, and the component's address as that class's type.
struct ResolvedClass {
  const ClassInfo* cls = nullptr;
  void* ptr = nullptr;
};
[[nodiscard]] ResolvedClass ResolveComponentClass(engine::Component& c);

}  // namespace script::engine_lua
