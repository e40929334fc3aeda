#pragma once
// One script of the script pack: its source bytes (or their encrypted form), its path relative to
// a script root ("framework/init.lua") and whether the code is encrypted. On disk a record is the
// JSON object {"code": <Base64 text of the bytes>, "OutFile": <path>, "State": <int>}, members in
// that order. FromJson is a parser of outside input: every malformed record is one JsonError.

#include <cstdint>
#include <string>
#include <string_view>

#include "engine/core/bytes.h"
#include "engine/data/json.h"

namespace Vesperin {

struct LuaSourceFile {
  engine::Bytes code;
  std::string OutFile;
  int32_t State = 0;  // 1: `code` is encrypted

  [[nodiscard]] bool IsEncrypted() const noexcept { return State == 1; }

  [[nodiscard]] std::string ToString() const;
  // `code` and `OutFile` are required, `State` defaults to 0; anything else malformed throws
  // engine::JsonError.
  [[nodiscard]] static LuaSourceFile FromJson(std::string_view json);
  // The same through the full JSON parser alone (FromJson takes a shortcut for records in
  // exactly the form ToString writes); for tests and fuzzing.
  [[nodiscard]] static LuaSourceFile FromJsonTree(std::string_view json);
};

// The name a record is filed under: every "//" of OutFile turned into "/", every "/" into ".",
// and a final ".lua" removed (framework/init.lua -> framework.init).
[[nodiscard]] std::string ModuleNameOf(std::string_view outFile);
// A requested module name as looked up in the pack: every "/" turned into ".".
[[nodiscard]] std::string LookupNameOf(std::string_view requested);
// False for a requested module name that could reach outside its script folder: empty, absolute,
// with a ".." anywhere, a backslash or a NUL.
[[nodiscard]] bool IsSafeModuleName(std::string_view requested) noexcept;
// False for a record path that no safe request can reach (absolute, "." or ".." steps, empty
// steps other than doubled "/", backslashes, control characters, or no name at all).
[[nodiscard]] bool IsSafeOutFile(std::string_view outFile) noexcept;

}  // namespace Vesperin
