/*
 * Defines the export lists and checks their entries against the classes bound for scripts.
 * ExportLists gathers the lists under their names, IsExportReady judges one entry by breaking it
 * down to plain type names, and CheckExportLists runs that test over both lists of each class and
 * sorts the entries into ready, unbound and missing. The lists are constant data, so a later check
 * gives a different result only when the registries have changed.
 */
#include "host/export_lists.h"

#include <algorithm>

#include "engine/core/ascii.h"
#include "engine/core/log.h"
#include "engine/scene/class_registry.h"
#include "script/class_info.h"

// Entries are checked one by one without removing duplicates, so SocketIOConnection is reported
// twice. The "fun(...)" entry works here too, because both lists go through the same test.
const std::vector<std::string> ScriptExport_SocketIOClient::LuaCallHost2 = {
    "SocketIOConnection", "SocketIOEvent", "SocketIOConnection", "Packet",
    "SocketIO",           "Json.Array",    "Json.Object",        "fun(SocketIOEvent)",
};
const std::vector<std::string> ScriptExport_SocketIOClient::HostCallLua2 = {};

namespace Vesperin {
const std::vector<std::string> WebCacheS::LuaCallHost2 = {"Vesperin.HTTPJob"};
const std::vector<std::string> WebCacheS::HostCallLua2 = {
    "fun(Engine.Sprite[])",           "fun(integer, Engine.Sprite)", "fun(Engine.Texture2D[])",
    "fun(integer, Engine.Texture2D)", "fun(Engine.AssetBundle[])",   "fun(integer, Engine.AssetBundle)",
};
}  // namespace Vesperin

// The social sign-in kit as the platform bridge will present it: its tokens, results, event
// names and platform types, and the URI type.
const std::vector<std::string> FBManagerS::LuaCallHost2 = {
    "SignIn.Token",
    "SignIn.TokenKind",
    "SignIn.TokenStore",
    "SignIn.RefreshResult",
    "SignIn.Result",
    "SignIn.SignInResult",
    "SignIn.SignOutResult",
    "SignIn.ShareResult",
    "SignIn.InviteResult",
    "SignIn.QueryResult",
    "SignIn.LinkResult",
    "SignIn.PurchaseResult",
    "SignIn.ErrorInfo",
    "SignIn.ResultStatus",
    "SignIn.EventName",
    "SignIn.EventParameter",
    "SignIn.EventLog",
    "SignIn.EventOptions",
    "SignIn.Platform",
    "SignIn.PlatformOptions",
    "SignIn.Session",
    "SignIn.User",
    "SignIn.UserList",
    "SignIn.Group",
    "SignIn.Permission",
    "SignIn.PermissionSet",
    "SignIn.Audience",
    "SignIn.Method",
    "SignIn.RequestOptions",
    "SignIn.ShareOptions",
    "Uri",
};
// Result callbacks, a string dictionary, and the initialisation and hide callbacks.
const std::vector<std::string> FBManagerS::HostCallLua2 = {
    "fun(SignIn.SignInResult)",
    "fun(SignIn.SignOutResult)",
    "fun(SignIn.ShareResult)",
    "fun(SignIn.InviteResult)",
    "fun(SignIn.QueryResult)",
    "fun(SignIn.LinkResult)",
    "fun(SignIn.PurchaseResult)",
    "fun(SignIn.RefreshResult)",
    "fun(SignIn.Result)",
    "fun(SignIn.Token)",
    "fun(table<string, string>)",
    "fun()",
    "fun(boolean)",
};

const std::vector<std::string> FCMManagerS::LuaCallHost2 = {
    "PushKit.App",
    "PushKit.DependencyStatus",
    "PushKit.Messaging",
    "PushKit.TokenReceivedEventArgs",
    "PushKit.MessageReceivedEventArgs",
    "PushKit.Message",
    "PushKit.Analytics",
    "PushKit.Parameter",
};
const std::vector<std::string> FCMManagerS::HostCallLua2 = {};

const std::vector<std::string> EventTrackManagerS::LuaCallHost2 = {};
const std::vector<std::string> EventTrackManagerS::HostCallLua2 = {};

namespace Vesperin {

namespace {

// These names belong to Lua itself and have no entry in the class registry, so they are accepted
// before the lookup.
constexpr std::string_view kLuaTypes[] = {"integer", "number", "string", "boolean", "table", "any", "nil", "function"};

std::string_view Trim(std::string_view s) { return engine::ascii::Trim(s, " "); }

bool IsTypeReady(std::string_view t) {
  // Array marks are stripped in the loop below, so "Engine.Sprite[]" is ready when "Engine.Sprite"
  // is. The size test there leaves a bare "[]" alone instead of reducing it to nothing.
  t = Trim(t);
  while (t.size() > 2 && t.substr(t.size() - 2) == "[]") t.remove_suffix(2);
  // A table type is accepted by its prefix; its key and value types are not looked at.
  if (t.starts_with("table<")) return true;
  if (std::find(std::begin(kLuaTypes), std::end(kLuaTypes), t) != std::end(kLuaTypes)) return true;
  return script::ClassRegistry::FindByName(t) != nullptr;
}

std::string Join(const std::vector<std::string>& items) {
  std::string out;
  for (const auto& s : items) out += (out.empty() ? "" : ", ") + s;
  return out;
}

}  // namespace

const std::vector<ExportListRef>& ExportLists() {
  // Holds the addresses of the static lists, not copies, and is built on the first call.
  static const std::vector<ExportListRef> lists = {
      {"ScriptExport_SocketIOClient", &ScriptExport_SocketIOClient::LuaCallHost2,
       &ScriptExport_SocketIOClient::HostCallLua2},
      {"Vesperin.WebCacheS", &WebCacheS::LuaCallHost2, &WebCacheS::HostCallLua2},
      {"FBManagerS", &FBManagerS::LuaCallHost2, &FBManagerS::HostCallLua2},
      {"FCMManagerS", &FCMManagerS::LuaCallHost2, &FCMManagerS::HostCallLua2},
      {"EventTrackManagerS", &EventTrackManagerS::LuaCallHost2, &EventTrackManagerS::HostCallLua2},
  };
  return lists;
}

bool IsExportReady(std::string_view entry) {
  entry = Trim(entry);
  if (entry.starts_with("fun(")) {
    // "fun(" is four characters long, so the parameters start at index 4 and the closing bracket
    // cannot come before that. Without a closing bracket the entry is not ready.
    const size_t close = entry.rfind(')');
    if (close == std::string_view::npos || close < 4) return false;
    std::string_view params = entry.substr(4, close - 4);
    // Parameters are split at top-level commas ("table<string, string>" is one parameter).
    int depth = 0;
    size_t start = 0;
    for (size_t i = 0; i <= params.size(); ++i) {
      // The loop runs one step past the end and sees a comma there, which closes the last
      // parameter. For "integer, Engine.Sprite" the real comma at index 7 yields "integer" and the
      // added one yields "Engine.Sprite".
      const char c = i < params.size() ? params[i] : ',';
      if (c == '<') ++depth;
      if (c == '>') --depth;
      if (c == ',' && depth == 0) {
        std::string_view p = Trim(params.substr(start, i - start));
        // An empty parameter is skipped, which makes "fun()" ready: its parameter text is empty
        // and the one pass of the loop finds nothing to test.
        if (!p.empty() && !IsTypeReady(p)) return false;
        start = i + 1;
      }
    }
    return true;
  }
  return IsTypeReady(entry);
}

ExportCheck CheckExportLists() {
  // Bindings are made by the registrars, so these have to run before the entries are looked up.
  script::RunRegistrars();
  ExportCheck all;
  for (const ExportListRef& list : ExportLists()) {
    std::vector<std::string> missing, unbound;
    for (const auto* entries : {list.luaCallHost, list.hostCallLua}) {
      for (const std::string& e : *entries) {
        if (IsExportReady(e)) {
          all.ready.push_back(e);
        } else if (engine::ClassRegistry::Find(e)) {
          unbound.push_back(e);
        } else {
          missing.push_back(e);
        }
      }
    }
    if (!unbound.empty()) {
      engine::Log::Warning("[ScriptExport] " + std::string(list.name) +
                           ": classes without a binding: " + Join(unbound));
    }
    // These gaps are logged at debug level, below the warning used for described classes that lack
    // a binding.
    if (!missing.empty()) {
      engine::Log::Debug("[ScriptExport] " + std::string(list.name) + ": not yet available: " + Join(missing));
    }
    all.missing.insert(all.missing.end(), missing.begin(), missing.end());
    all.unbound.insert(all.unbound.end(), unbound.begin(), unbound.end());
  }
  return all;
}

}  // namespace Vesperin
