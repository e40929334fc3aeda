/*
 * Gives Lua a `kind` getter that returns a copy, so scripts cannot change the host's string.
 */
#include "script/opaque.h"

#include "script/bind.h"

namespace script {
namespace {

const Registrar kOpaqueBinding([] {
  Bind<Opaque>("Engine.Opaque").Property("kind", [](const Opaque& o) { return o.kind; });
});

}  // namespace

Opaque MakeOpaque(std::string kind) { return Opaque{std::move(kind)}; }

}  // namespace script
