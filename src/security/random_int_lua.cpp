// Script face of Vesperin.RandomInt: constructors with and without a seed, Next by argument count.
// Bad ranges (a negative max, min above max) reach the script as Lua errors. The generator `rd`
// reads as an opaque value: reseeding or advancing it from outside would break the sequence.

#include <cstdint>

#include "script/bind.h"
#include "script/opaque.h"
#include "security/random_int.h"

namespace {

using Vesperin::RandomInt;

script::Registrar reg([] {
  script::Bind<RandomInt>("Vesperin.RandomInt")
      .Constructor<>()
      .Constructor<int32_t>()
      .Method("Next", static_cast<int32_t (RandomInt::*)()>(&RandomInt::Next))
      .Method("Next", static_cast<int32_t (RandomInt::*)(int32_t)>(&RandomInt::Next))
      .Method("Next", static_cast<int32_t (RandomInt::*)(int32_t, int32_t)>(&RandomInt::Next))
      .Property("rd", [](const RandomInt&) { return script::MakeOpaque("random generator"); });
});

}  // namespace
