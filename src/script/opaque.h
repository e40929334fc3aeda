#pragma once
// A host value that scripts may hold but not look into: a lock, a generator, the script
// environment itself. Members that the system declares but whose contents no script may touch
// (taking a host lock from Lua could stall the main thread; reseeding a generator or driving the
// environment from inside it could corrupt host state) hand out one of these. Lua sees the class
// Engine.Opaque with one read-only member, `kind`.

#include <string>

namespace script {

struct Opaque {
  std::string kind;
};

// An opaque value of `kind` ("lock", "random generator", ...).
[[nodiscard]] Opaque MakeOpaque(std::string kind);

}  // namespace script
