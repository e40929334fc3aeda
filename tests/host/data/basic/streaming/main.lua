boot[#boot + 1] = "main"
events = {}
GameApp.onEventDispatch = function(...)
  local name = ...
  if name == "bad" then error("handler refused " .. name) end
  local parts = {}
  for i = 1, select("#", ...) do parts[i] = tostring((select(i, ...))) end
  events[#events + 1] = table.concat(parts, "|")
end
