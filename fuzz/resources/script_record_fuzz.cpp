// Script pack records: any text either parses into a record that writes back to the same record,
// or is one JsonError; the names made from a record never hold a ".." step when it passes the check.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string_view>

#include "engine/core/log.h"
#include "loaders/lua_source_file.h"
#include "loaders/script_pack.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool quiet = [] {
    engine::Log::SetStderrEnabled(false);
    return true;
  }();
  (void)quiet;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  // The shortcut for canonical records and the full parser agree on every input.
  std::optional<Vesperin::LuaSourceFile> fast, full;
  try {
    fast = Vesperin::LuaSourceFile::FromJson(text);
  } catch (const engine::JsonError&) {
  }
  try {
    full = Vesperin::LuaSourceFile::FromJsonTree(text);
  } catch (const engine::JsonError&) {
  }
  if (fast.has_value() != full.has_value()) std::abort();
  if (fast && (fast->code != full->code || fast->OutFile != full->OutFile || fast->State != full->State)) std::abort();
  try {
    const Vesperin::LuaSourceFile record = Vesperin::LuaSourceFile::FromJson(text);
    const Vesperin::LuaSourceFile again = Vesperin::LuaSourceFile::FromJson(record.ToString());
    if (again.code != record.code || again.OutFile != record.OutFile || again.State != record.State) std::abort();
    if (Vesperin::IsSafeOutFile(record.OutFile) &&
        Vesperin::ModuleNameOf(record.OutFile).find("..") != std::string::npos) {
      std::abort();
    }
    if (record.IsEncrypted() && record.code.size() < 4096) (void)Vesperin::DecryptRecordCode(record.code);
  } catch (const engine::JsonError&) {
  }
  (void)Vesperin::IsSafeModuleName(text);
  const engine::Bytes round = Vesperin::Utf8RoundTrip(engine::AsSpan(text));
  if (Vesperin::Utf8RoundTrip(round) != round) std::abort();
  return 0;
}
