#pragma once
// Annotation files for the Lua language server, one per bound class, written from the same
// registrations the environments use.

#include <filesystem>

namespace script {

// Writes "<dir>/<Class.Name>.lua" for every bound class and "<dir>/globals.lua" for the globals
// the host sets (creating `dir`). Parameters carry the names the bindings give (else names made
// from their types), callbacks a typed fun(...), unions each member once, constructors return
// their class. Returns false, after logging the path, when a file cannot be written.
bool WriteStubs(const std::filesystem::path& dir);

inline constexpr const char* kGlobalsStubFile = "globals.lua";

}  // namespace script
