/*
 * Gives each test its own Lua state and turns a failing chunk into text that gtest can compare.
 * SetUp runs the helpers through the same Run that tests use, leaving them as globals; a derived
 * fixture must call this SetUp before touching L_. A chunk passes when Run returns an empty
 * string.
 */
#pragma once
// A plain Lua state with the standard libraries and the built-in modules in package.preload,
// plus a few Lua helpers: eq(a, b[, what]) compares deeply, hex(s)/unhex(h) convert bytes,
// fails(ok, err, pattern) checks a nil-plus-message result.

#include <gtest/gtest.h>

#include <string>

#include "script/modules/builtin_modules.h"

class LuaTest : public ::testing::Test {
 protected:
  void SetUp() override {
    L_ = luaL_newstate();
    luaL_openlibs(L_);
    script::PreloadBuiltinModules(L_);
    ASSERT_EQ(Run(kPrelude), "");
  }
  void TearDown() override { lua_close(L_); }

  // Runs a chunk; returns "" or the error with its traceback.
  std::string Run(const std::string& code) {
    lua_getglobal(L_, "debug");
    lua_getfield(L_, -1, "traceback");
    lua_remove(L_, -2);
    int handler = lua_gettop(L_);
    std::string error;
    // The handler lies below the chunk, so its index stays valid during the call. A chunk that
    // fails to compile skips lua_pcall, and its message has no traceback.
    if (luaL_loadbuffer(L_, code.data(), code.size(), "=test") != 0 || lua_pcall(L_, 0, 0, handler) != 0) {
      const char* e = lua_tostring(L_, -1);
      error = e ? e : "(non-string error)";
    }
    // Comes after the copy into error, since e points into a string held by the stack.
    lua_settop(L_, 0);
    return error;
  }

  lua_State* L_ = nullptr;

 private:
  // dump clears seen[v] on the way out, so a table used twice prints in full and only a real cycle
  // is cut short; sorted keys make equal tables print alike. fails takes the pattern first, so
  // that a call's results can fill the last two parameters.
  static constexpr const char* kPrelude = R"lua(
    function dump(v, seen)
      if type(v) == "string" then return string.format("%q", v) end
      if type(v) ~= "table" then return tostring(v) end
      seen = seen or {}
      if seen[v] then return "<cycle>" end
      seen[v] = true
      local keys = {}
      for k in pairs(v) do keys[#keys + 1] = k end
      table.sort(keys, function(a, b)
        if type(a) == type(b) and (type(a) == "number" or type(a) == "string") then return a < b end
        return type(a) < type(b)
      end)
      local parts = {}
      for _, k in ipairs(keys) do parts[#parts + 1] = "[" .. dump(k, seen) .. "]=" .. dump(v[k], seen) end
      seen[v] = nil
      return "{" .. table.concat(parts, ",") .. "}"
    end
    function eq(a, b, what)
      local da, db = dump(a), dump(b)
      if da ~= db then error((what or "values") .. " differ:\n  got      " .. da .. "\n  expected " .. db, 2) end
    end
    function hex(s) return (s:gsub(".", function(c) return string.format("%02x", c:byte()) end)) end
    function unhex(h) return (h:gsub("%s", ""):gsub("..", function(x) return string.char(tonumber(x, 16)) end)) end
    function fails(pattern, ok, err)
      if ok ~= nil then error("expected a failure matching '" .. pattern .. "', got " .. dump(ok), 2) end
      if type(err) ~= "string" or not err:find(pattern) then
        error("error '" .. tostring(err) .. "' does not match '" .. pattern .. "'", 2)
      end
    end
  )lua";
};

#define EXPECT_LUA(code) EXPECT_EQ(Run(code), "")
