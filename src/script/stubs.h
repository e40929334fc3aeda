#pragma once
// Annotation files for the Lua language server, one per bound class, written from the same
// registrations the environments use.

#include <filesystem>

namespace script {

// Writes "<dir>/<Class.Name>.lua" for every bound class (creating `dir`). Returns false, after
// logging the path, when a file cannot be written.
bool WriteStubs(const std::filesystem::path& dir);

}  // namespace script
