// Script face of Vesperin.Integer. Constructors and Mul are overloaded by argument type (an
// integral number or a string; an Integer or an integral number). `value` reads as the exact
// decimal text, since a Lua number cannot hold every value. Division by zero and bad formats
// reach the script as Lua errors.

#include <optional>
#include <string>
#include <string_view>

#include "script/bind.h"
#include "security/integer.h"

namespace {

using Vesperin::Integer;

script::Registrar reg([] {
  script::Bind<Integer>("Vesperin.Integer")
      .Constructor<>()
      .Constructor<int32_t>()
      .Constructor<std::string_view>()
      .Property("value", [](const Integer& i) { return i.ToString(); })
      .Property("IsOk", &Integer::IsOk)
      .Method("ToString", [](const Integer& i,
                             std::optional<std::string_view> fmt) { return fmt ? i.ToString(*fmt) : i.ToString(); })
      .Static("Add", &Integer::Add)
      .Static("Sub", &Integer::Sub)
      .Static("Mul", static_cast<Integer (*)(const Integer&, const Integer&)>(&Integer::Mul))
      .Static("Mul", static_cast<Integer (*)(const Integer&, int32_t)>(&Integer::Mul))
      .Static("Div", &Integer::Div)
      .Static("Equal", &Integer::Equal)
      .Static("GreaterThan", &Integer::GreaterThan)
      .Static("LessThan", &Integer::LessThan)
      .Static("CompareTo", &Integer::CompareTo);
});

}  // namespace
