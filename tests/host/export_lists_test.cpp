/*
 * Pins the sizes and a few entries of the script export lists, then checks how an entry is judged
 * against the types bound in a script environment. The second test needs a live environment, since
 * readiness is read from what its construction registers.
 */
#include "host/export_lists.h"

#include <gtest/gtest.h>

#include "script/environment.h"

namespace {

TEST(ExportLists, ListsHoldTheirEntries) {
  EXPECT_EQ(ScriptExport_SocketIOClient::LuaCallHost2.size(), 8u);
  // Repeated entries are kept and counted, so the size of 8 is not a count of distinct names.
  EXPECT_EQ(ScriptExport_SocketIOClient::LuaCallHost2[0], ScriptExport_SocketIOClient::LuaCallHost2[2]);
  EXPECT_EQ(Vesperin::WebCacheS::LuaCallHost2, std::vector<std::string>{"Vesperin.HTTPJob"});
  EXPECT_EQ(Vesperin::WebCacheS::HostCallLua2.size(), 6u);
  EXPECT_EQ(FBManagerS::LuaCallHost2.size(), 31u);
  EXPECT_EQ(FBManagerS::HostCallLua2.size(), 13u);
  EXPECT_EQ(FCMManagerS::LuaCallHost2.size(), 8u);
  EXPECT_TRUE(FCMManagerS::HostCallLua2.empty());
  EXPECT_TRUE(EventTrackManagerS::LuaCallHost2.empty() && EventTrackManagerS::HostCallLua2.empty());
  EXPECT_EQ(Vesperin::ExportLists().size(), 5u);
}

TEST(ExportLists, ReadinessFollowsWhatIsBound) {
  script::Environment env;  // runs the registrations
  struct Case {
    const char* entry;
    bool ready;
  };
  // A signature is ready when the types inside it are bound, looking through table arguments and
  // array suffixes; one unbound parameter or an unclosed parenthesis makes it not ready.
  const Case cases[] = {
      {"Vesperin.GameApp", true},
      {"Vesperin.NoSuchClass", false},
      {"fun()", true},
      {"fun(integer, string)", true},
      {"fun(table<string, string>)", true},
      {"fun(Vesperin.GameApp[])", true},
      {"fun(integer, Vesperin.NoSuchClass)", false},
      {"fun(integer", false},
  };
  for (const Case& c : cases) EXPECT_EQ(Vesperin::IsExportReady(c.entry), c.ready) << c.entry;
  // The web cache list is ready once the download job and the sprite, texture and bundle types
  // of its callbacks are bound.
  for (const auto& entry : Vesperin::WebCacheS::LuaCallHost2) EXPECT_TRUE(Vesperin::IsExportReady(entry)) << entry;
  for (const auto& entry : Vesperin::WebCacheS::HostCallLua2) EXPECT_TRUE(Vesperin::IsExportReady(entry)) << entry;
  auto check = Vesperin::CheckExportLists();
  // The total is 67, where 7 is 1 + 6 for the web cache and 44 is 31 + 13 for FBManagerS.
  EXPECT_EQ(check.ready.size() + check.missing.size() + check.unbound.size(), 8u + 7u + 44u + 8u);
}

}  // namespace
