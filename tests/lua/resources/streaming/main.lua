-- The resource classes inside a booted host: the resource pack "r.pak" the manager installed from
-- the built-in copy, a later bundle that replaces one of its assets, the built-in resources that
-- answer what no search file holds, and the asset bundle loader, as a game script reaches them.
local T = require("testkit")

local RM = ResourceManager
local data = Engine.Application.persistentDataPath
local streaming = Engine.Application.streamingAssetsPath
if streaming:sub(-1) ~= "/" then streaming = streaming .. "/" end
local pak, later, junk = data .. "r.pak", streaming .. "later.ab", streaming .. "junk.ab"

local function codeOf(fn, file)
  local code
  RM[fn](RM, file, function(c) code = c end)
  return code
end

-- Width of what a typed load gives (sprites by their texture), "nil" when it gives nil.
local function widthOf(fn, path)
  local w, calls = "nil", 0
  RM[fn](RM, path, function(o)
    calls = calls + 1
    if o then w = (fn == "LoadSprite") and o.texture.width or o.width end
  end)
  T.eq(calls, 1, fn .. " " .. path .. " calls back once, before returning")
  return w
end

-- Installed at start-up ---------------------------------------------------------------------

local f = io.open(pak, "rb")
T.check(f ~= nil, "r.pak was installed into the data directory")
if f then f:close() end

-- Result codes ------------------------------------------------------------------------------

T.eq(codeOf("AddSearchFileSync", pak), 0, "the resource pack is added")
T.eq(codeOf("AddSearchFileSync", pak), 0, "a repeated synchronous add reports 0")
T.eq(codeOf("AddSearchFile", pak), -2, "a repeated asynchronous add reports -2")
T.eq(codeOf("AddSearchFile", streaming .. "none.ab"), -1, "a missing file reports -1")
T.eq(codeOf("AddSearchFileSync", junk), -3, "a file that is no bundle reports -3")
T.check(RM:GetLoadedBundle(pak) ~= nil, "the pack is a search file")
T.check(RM:GetLoadedBundle(junk) == nil, "the junk file is not")

-- Typed loads from the pack, and the built-ins behind it ------------------------------------

T.eq(widthOf("LoadSprite", "ABs/Suite/icon"), 2, "the pack's sprite")
T.eq(widthOf("LoadSprite", "ABs/Suite/star"), 6, "the built-in sprite answers what no search file holds")
T.eq(widthOf("LoadSprite", "ABs/Suite/icon.png"), "nil", "a path with its extension matches nothing")
RM:LoadTextAsset("Assets/ABs/Suite/title", function(t) T.eq(t and t.text, "from the resource pack", "text asset") end)

-- A later search file replaces the pack's icon; the open reports its progress ---------------

local unloadAll  -- runs once later.ab is in and the loader has called back
local waiting = 2
local function oneDone()
  waiting = waiting - 1
  if waiting == 0 then LooperManager:RunOnMainThread(unloadAll) end
end

local progress = {}
local replaced = T.pending("later.ab added")
RM:AddSearchFile(later, function(code)
  T.eq(code, 0, "later.ab is added")
  T.check(#progress >= 1, "progress was reported while it opened")
  for _, p in ipairs(progress) do T.check(p >= 0 and p <= 1, "progress within 0..1") end
  T.eq(widthOf("LoadSprite", "ABs/Suite/icon"), 4, "the later file's sprite replaces the pack's")
  T.eq(widthOf("LoadTexture2D", "ABs/Suite/title"), "nil", "a text is no texture (and no built-in either)")
  replaced()
  oneDone()
end, function(p) progress[#progress + 1] = p end)

-- The asset bundle loader: one callback for several paths -----------------------------------

local listed = T.pending("LoadFromFilesAsync called back")
Vesperin.AssetBundleLoader.LoadFromFilesAsync({ pak, streaming .. "none.ab" }, function(list, n)
  T.eq(n, 2, "one slot per path")
  T.check(list[1] == RM:GetLoadedBundle(pak), "a registered path gives its open bundle")
  T.check(list[2] == nil, "a path that does not open leaves its slot nil")
  local names = list[1]:GetAllAssetNames()
  T.eq(table.concat(names, ","), "assets/abs/suite/icon.png,assets/abs/suite/title.txt", "the pack's assets")
  T.eq(list[1]:LoadAsset("assets/abs/suite/title.txt", "TextAsset").text, "from the resource pack", "a bundle load")
  listed()
  oneDone()
end)

-- Then everything unloads and the built-ins answer ------------------------------------------

local unloaded = T.pending("UnloadAll")
unloadAll = function()
  local bundle = RM:GetLoadedBundle(pak)
  RM:UnloadAll(true)
  T.check(Engine.Object.IsNull(bundle), "an unloaded search file reads as destroyed")
  T.eq(widthOf("LoadSprite", "ABs/Suite/icon"), "nil", "after UnloadAll the index is empty")
  T.eq(widthOf("LoadSprite", "ABs/Suite/star"), 6, "the built-ins still answer")
  T.eq(#Vesperin.AssetBundleLoader.RegisteredNames(), 0, "the registry is empty too")
  unloaded()
end

T.finish()
