-- The util classes inside a booted host: Vesperin.Utility, Vesperin.Extendsion and
-- Vesperin.EngineObjectExtention as a game script reaches them.
local T = require("testkit")
local U, E, N = Vesperin.Utility, Vesperin.Extendsion, Vesperin.EngineObjectExtention

local function raises(what, fn, ...)
  T.checks = T.checks + 1
  if pcall(fn, ...) then T.check(false, what .. ": no error raised") end
end

-- digests, hex, sizes, text ---------------------------------------------------------------

T.eq(U.StringMD5("abc"), "900150983cd24fb0d6963f7d28e17f72", "StringMD5")
T.eq(U.ByteMD5(""), "d41d8cd98f00b204e9800998ecf8427e", "ByteMD5 of nothing")
T.eq(E.ToHexString("\10\255"), "0AFF", "ToHexString")
T.eq(E.FromHexString("0aFF"), "\10\255", "FromHexString")
T.eq(E.FromHexString(""), nil, "FromHexString of nothing")
raises("odd hex", E.FromHexString, "abc")
T.eq(E.ToByteSize(1023), "1,023.00 B", "ToByteSize below a kilobyte")
T.eq(E.ToByteSize(1536), "1.50 K", "ToByteSize of 1536")
T.eq(E.ToByteSize(5242880), "5,120.00 K", "ToByteSize has no unit above K")
T.eq(U.Truncate("abcdefgh", 5), "abcde...", "Truncate")
T.eq(U.Truncate("abcdefgh", 8), "abcdefgh", "Truncate at the length")
T.eq(E.Format("{0}: {1:N0} coins", "ada", 1200), "ada: 1,200 coins", "Format with arguments")
T.eq(E.Format("{0}: {1:N0} coins", { "ada", 1200 }), "ada: 1,200 coins", "Format with a table")
T.eq(U.ToStringsTruncate(3, "abcd", nil), "abc...\tnil\t", "ToStringsTruncate")
T.eq(E.ToJson({ win = 5, lines = { 1, 2 } }), '{"lines":[1,2],"win":5}', "ToJson")
T.check(#E.RandomString(32) == 32 and not E.RandomString(64):find("[^A-Z0-9]"), "RandomString alphabet")
T.check(not E.RandomString(64, "xy"):find("[^xy]"), "RandomString with its own characters")

-- scene objects -----------------------------------------------------------------------------

local root = Engine.SceneObject("UtilSuiteRoot")
local child = Engine.SceneObject("Child", root)
Engine.SceneObject("Leaf", child)
T.eq(U.FindSceneObject("UtilSuiteRoot/Child/Leaf"), child:GetChild(1), "FindSceneObject by path")
T.eq(U.FindSceneObject("UtilSuiteRoot/Nope"), nil, "FindSceneObject of a missing path")
T.check(E.IsActive(child) and not N.IsNull(child), "a live child")
E.SetActiveAllChild(root, false)
T.check(not E.IsActive(child), "SetActiveAllChild(false)")

-- frame-stepped helpers, on the real clock of the host ----------------------------------------

local host = U.getSharedInstance()
T.eq(U.SharedUtilityObject.name, "SharedUtility", "the shared routine host")

local delayed = T.pending("DelayAction")
local startedAt = Engine.Time.time
U.DelayAction(host, 0.2, function()
  T.check(Engine.Time.time - startedAt >= 0.2, "DelayAction waited its game time")
  delayed()
end)

local asyncDone = T.pending("AsyncAction")
local ran = {}
U.AsyncAction(function()
  T.eq(#ran, 3, "every action ran before allDone")
  asyncDone()
end, function() ran[#ran + 1] = 1 end, function() ran[#ran + 1] = 2 end, function() ran[#ran + 1] = 3 end)
T.eq(#ran, 0, "AsyncAction runs nothing at once")

local yielded = T.pending("Yield")
U.Yield(nil, yielded)

local routine = T.pending("StartRoutine")
U.StartRoutine(function(tag)
  coroutine.yield(0.1)
  T.eq(tag, "spin", "routine argument")
  routine()
end, "spin")

-- destruction and the null test
local destroyed = T.pending("IsNull after Destroy")
U.Destroy(root)
T.check(not N.IsNull(root), "Destroy waits for the end of the frame")
U.Yield(nil, function()
  T.check(N.IsNull(root) and N.IsNull(child) and E.IsDestroyed(root), "destroyed objects are null")
  T.check(N.IsNull(nil) and not E.IsDestroyed(nil), "nil is null but not destroyed")
  destroyed()
end)

-- clipboard and files ---------------------------------------------------------------------------

U.PasteBoardWrite("slot 中文")
T.eq(U.PasteBoardRead(), "slot 中文", "clipboard round trip")

local data = Engine.Application.persistentDataPath
local copied = T.pending("CopyFromStreaming")
U.CopyFromStreaming("main.lua", data .. "copied_main.lua", function(ok)
  T.check(ok, "CopyFromStreaming succeeded")
  T.eq(U.FileMD5(data .. "copied_main.lua"), U.FileMD5(Engine.Application.streamingAssetsPath .. "main.lua"),
    "the copy has the same digest")
  U.FileDelete(data .. "copied_main.lua")
  T.check(io.open(data .. "copied_main.lua") == nil, "FileDelete removed the copy")
  copied()
end)

T.finish()
