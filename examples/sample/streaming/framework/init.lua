-- Framework start-up: runs before the game's main module. Keeps a small event hub on top of
-- GameApp's single onEventDispatch hook, so several parts of the game can listen to host events.

local framework = { listeners = {} }

function framework.On(name, fn)
  local list = framework.listeners[name]
  if not list then
    list = {}
    framework.listeners[name] = list
  end
  list[#list + 1] = fn
end

GameApp.onEventDispatch = function(name, ...)
  local list = framework.listeners[name]
  if not list then
    print("[framework] event without listener: " .. tostring(name))
    return
  end
  for _, fn in ipairs(list) do fn(...) end
end

GameApp.onApplicationQuit = function()
  print("[framework] application quit")
end

package.loaded["framework"] = framework
print("[framework] ready")
return framework
