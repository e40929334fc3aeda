-- The boot suite: what a game finds when its main module starts.
local T = require("testkit")

BOOT_ORDER[#BOOT_ORDER + 1] = "main"
T.eq(table.concat(BOOT_ORDER, ","), "framework.init,main", "framework.init is required before the main module")

-- The globals GameApp publishes.
for _, name in ipairs({ "GameApp", "ResourceManager", "LooperManager" }) do
  T.eq(type(_G[name]), "userdata", "global " .. name)
end
T.check(GameApp.isStart == true, "GameApp.isStart is set during the start-up step")

-- The five built-in modules.
T.try("require pb", function()
  local pb = require("pb")
  assert(type(pb) == "table")
end)
T.try("require rapidjson", function()
  local rapidjson = require("rapidjson")
  local t = rapidjson.decode(rapidjson.encode({ reels = { 1, 2, 3 } }))
  assert(t.reels[3] == 3, "round trip")
end)
T.try("require lpeg", function()
  local lpeg = require("lpeg")
  assert(lpeg.match(lpeg.P("spin") * lpeg.C(lpeg.R("09") ^ 1), "spin42") == "42")
end)
T.try("require ffi", function()
  local ffi = require("ffi")
  assert(ffi.sizeof("int32_t") == 4)
end)
T.try("require cmsgpack", function()
  local cmsgpack = require("cmsgpack")
  assert(cmsgpack.unpack(cmsgpack.pack({ coins = 7 })).coins == 7)
end)

-- package.path: the persistent data and streaming directories, each followed by "?.lua;", in
-- that order, then the pack include folders.
local dataDir = Engine.Application.persistentDataPath
local streamingDir = Engine.Application.streamingAssetsPath
T.check(type(dataDir) == "string" and dataDir:sub(-1) == "/", "the persistent data path ends with /")
T.check(type(streamingDir) == "string" and streamingDir:sub(-11) == "/streaming/", "the streaming path is GAME_DIR/streaming/")
local expected = dataDir .. "?.lua;" .. streamingDir .. "?.lua;;Vesperin/lua/?.lua;Game/lua/?.lua;"
T.check(package.path:sub(-#expected) == expected, "package.path ends with the boot entries: " .. package.path)
-- Each directory must be an entry of its own, not glued onto the entry before it.
local at = package.path:find(dataDir .. "?.lua;", 1, true)
T.check(at == 1 or (at and package.path:sub(at - 1, at - 1) == ";"),
  "the persistent data entry follows a ';': " .. package.path)
T.try("a module in the streaming directory is found on package.path", function()
  assert(require("bootprobe") == "probe")
end)

-- A looper delay of half a game second runs after at least that much game time.
local delayDone = T.pending("looper delay")
local queuedAt = Engine.Time.time
LooperManager:RunOnMainThreadDelay(function()
  T.check(Engine.Time.time - queuedAt >= 0.5 - 1e-6, "the delay waited half a game second")
  delayDone()
end, 0.5)

-- A frame-counted action.
local framesDone = T.pending("frame-counted action")
local frameAt = Engine.Time.frameCount
LooperManager:RunOnMainThreadNextFrame(function()
  T.check(Engine.Time.frameCount - frameAt >= 2, "ran two frames later or after")
  framesDone()
end, 2)

-- An Async chain: values pass from step to step, one step finishes on a later frame.
local chainDone = T.pending("async chain")
local seen = {}
Vesperin.Async.Run(
  function(err, nextStep, args)
    seen[#seen + 1] = "a"
    T.eq(#args, 0, "the first step gets no values")
    nextStep(nil, { 1, 2 })
  end,
  function(err, nextStep, args)
    seen[#seen + 1] = "b"
    T.eq(args[1] + args[2], 3, "the second step gets the first step's values")
    LooperManager:RunOnMainThreadNextFrame(function() nextStep(nil, { "later" }) end, 1)
  end
):OnComplete(function(err, args)
  T.eq(err, nil, "no error")
  T.eq(table.concat(seen, ""), "ab", "both steps ran in order")
  T.eq(args[1], "later", "the completion handler gets the last values")
  chainDone()
end)

-- A failing step skips the rest and hands its error and values to the completion handler.
local failDone = T.pending("failing async chain")
local ranThird = false
Vesperin.Async.Run(
  function(err, nextStep, args) nextStep("bad reel", { 9 }) end,
  function(err, nextStep, args) ranThird = true; nextStep(nil) end
):OnComplete(function(err, args)
  T.eq(err, "bad reel", "the error reaches the completion handler")
  T.eq(args[1], 9, "with the failing step's values")
  T.check(not ranThird, "later steps are skipped")
  failDone()
end)

-- Host events reach onEventDispatch unchanged.
local eventDone = T.pending("host event")
GameApp.onEventDispatch = function(name, value)
  T.eq(name, "boot.Event", "event name")
  T.eq(value, 42, "event value")
  eventDone()
end
Vesperin.GameApp.EmitEventArgs("boot.Event", 42)
GameApp.onEventDispatch = nil

T.finish()
