#pragma once
// The export lists: static lists that tell the binding layer which types to prepare. Each list
// class has `LuaCallHost2` (types the scripts call, by their Lua names) and `HostCallLua2`
// (callback types into which script functions are converted, written "fun(T1, T2)" with the Lua
// names of their parameters). The binding layer converts every Lua function to any callback type
// by itself, so a callback entry is ready as soon as its parameter types are; CheckExportLists
// compares the lists with what is bound and logs what is not there yet.

#include <string>
#include <string_view>
#include <vector>

struct ScriptExport_SocketIOClient {
  static const std::vector<std::string> LuaCallHost2;
  static const std::vector<std::string> HostCallLua2;
};

namespace Vesperin {
struct WebCacheS {
  static const std::vector<std::string> LuaCallHost2;
  static const std::vector<std::string> HostCallLua2;
};
}  // namespace Vesperin

struct FBManagerS {
  static const std::vector<std::string> LuaCallHost2;
  static const std::vector<std::string> HostCallLua2;
};

struct FCMManagerS {
  static const std::vector<std::string> LuaCallHost2;
  static const std::vector<std::string> HostCallLua2;
};

struct EventTrackManagerS {
  static const std::vector<std::string> LuaCallHost2;
  static const std::vector<std::string> HostCallLua2;
};

namespace Vesperin {

struct ExportListRef {
  std::string_view name;  // the list class as the scripts' side names it
  const std::vector<std::string>* luaCallHost;
  const std::vector<std::string>* hostCallLua;
};

// Every list, in a fixed order.
[[nodiscard]] const std::vector<ExportListRef>& ExportLists();

struct ExportCheck {
  std::vector<std::string> ready;    // bound (or a callback whose parameters are all bound)
  std::vector<std::string> missing;  // not bound yet; the binding layer cannot offer them
  std::vector<std::string> unbound;  // a described engine class that has no binding
};

// Checks one type entry: "Vesperin.HTTPJob", "fun(integer, Engine.Sprite)", "Engine.Sprite[]".
[[nodiscard]] bool IsExportReady(std::string_view entry);
// Checks every list against the classes bound now and logs one line per list with gaps: a
// warning for described classes without a binding, an info line for types not yet available.
ExportCheck CheckExportLists();

}  // namespace Vesperin
