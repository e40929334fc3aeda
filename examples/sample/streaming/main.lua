-- The sample game: a short tour of the script-facing host, then a clean quit.
--   1. a per-frame hook counts frames;
--   2. a delayed action and a frame-counted action on the looper;
--   3. a chain of asynchronous steps, one of them finishing on a later frame;
--   4. a host event sent through GameApp and received by the framework's event hub;
--   5. the resource pack "r.pak" added as a search file, a sprite and a text loaded from it;
--   6. Engine.Application.Quit() once everything has been seen.

local framework = require("framework")

local frames = 0
local pending = { delay = true, frames = true, chain = true, event = true, resources = true }

local function done(what)
  pending[what] = nil
  print("[sample] done: " .. what)
  if next(pending) == nil then
    print(string.format("[sample] all done after %d frames, quitting", frames))
    LooperManager.UpdateFunc = nil
    Engine.Application.Quit()
  end
end

LooperManager.UpdateFunc = function()
  frames = frames + 1
  if frames % 60 == 0 then print("[sample] frame " .. frames) end
end

LooperManager:RunOnMainThreadDelay(function()
  print("[sample] half a game second has passed")
  done("delay")
end, 0.5)

local queuedAt = frames
LooperManager:RunOnMainThreadNextFrame(function()
  print(string.format("[sample] frame-counted action ran %d frames after it was queued", frames - queuedAt))
  done("frames")
end, 3)

local chain = Vesperin.Async.Run(
  function(err, nextStep, args)
    print("[sample] step 1: picks the reels")
    nextStep(nil, { "cherry", "bell", "seven" })
  end,
  function(err, nextStep, args)
    print("[sample] step 2: got " .. table.concat(args, ", ") .. "; scores on the next frame")
    LooperManager:RunOnMainThreadNextFrame(function()
      local score = (#args == 3) and 250 or 0
      nextStep(nil, { score })
    end, 1)
  end)
chain:OnComplete(function(err, args)
  if err ~= nil then
    print("[sample] chain failed: " .. tostring(err))
  else
    print("[sample] step 3: the spin scored " .. tostring(args[1]))
  end
  done("chain")
end)

framework.On("sample.Jackpot", function(amount)
  print("[sample] event sample.Jackpot with " .. tostring(amount) .. " coins")
  done("event")
end)
Vesperin.GameApp.EmitEventArgs("sample.Jackpot", 1000)

-- The resource manager installed the built-in resource pack as r.pak in the data directory.
local pak = Engine.Application.persistentDataPath .. "r.pak"
ResourceManager:AddSearchFile(pak, function(code)
  if code ~= 0 then
    -- A development run (./run.sh, `vesperin run --dev`) installs no built-in pack.
    print("[sample] r.pak was not added: code " .. tostring(code) .. (code == -1 and " (no resource pack installed)" or ""))
    done("resources")
    return
  end
  ResourceManager:LoadSprite("ABs/Sample/coin", function(sprite)
    if sprite then
      print(string.format("[sample] sprite coin %dx%d", sprite.rect.width, sprite.rect.height))
    else
      print("[sample] no sprite coin")
    end
  end)
  ResourceManager:LoadTextAsset("ABs/Sample/welcome", function(text)
    print("[sample] text welcome: " .. (text and text.text:gsub("%s+$", "") or "(missing)"))
  end)
  done("resources")
end)

-- A chunk the host loader served is named after its module; a loose file by its path.
print("[sample] main module loaded (chunk " .. debug.getinfo(1, "S").source .. ")")
