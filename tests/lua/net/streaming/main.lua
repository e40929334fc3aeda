-- The game-server clients as a game script reaches them: a KCPClient pumped by the script and one
-- pumping itself, a NetworkClient and the NetworkManager against the Go KCP peer (it echoes every
-- message), and a TCPClient against the TCP frame server. Every handler must run on the main
-- thread: a Lua function called elsewhere is refused and never runs, so each echo that arrives
-- proves the hand-over. Without the peers (a run by hand) the suite skips.
local kcpPort = tonumber(os.getenv("VESPERIN_TEST_KCP") or "")
local tcpPort = tonumber(os.getenv("VESPERIN_TEST_TCP") or "")
if not kcpPort or not tcpPort then
  print("[net suite] VESPERIN_TEST_KCP / VESPERIN_TEST_TCP not set: skipped")
  Engine.Application.Quit(0)
  return
end

local T = require("testkit")
T.deadline = 20
local host = "127.0.0.1"
local pumped = {}

LooperManager.UpdateFunc = function()
  for _, c in ipairs(pumped) do c:Pump() end
end

-- A KCPClient pumped by its owner: head on, one OnOpen, the echo of what it sent -----------------

do
  local c = KCPClient()
  T.eq(c.IsHeadlike, true, "heads by default")
  T.eq(c.SessionOk, false, "no session before Connect")
  local opens = 0
  local done = T.pending("owner-pumped echo")
  c.OnOpen = function() opens = opens + 1 end
  c.OnData = function(body)
    T.eq(body, "hello reels", "echoed body")
    T.eq(opens, 1, "OnOpen once, before the data")
    T.eq(c.hasComunication, true, "first contact seen")
    done()
  end
  c:Connect(host, kcpPort)
  T.eq(c.SessionOk, true, "session after Connect")
  c:Send("hello reels")
  pumped[#pumped + 1] = c

  -- Errors reach scripts as their text.
  local e = KCPClient()
  local errors = {}
  e.OnError = function(text) errors[#errors + 1] = text end
  e:Connect(host, 70000)
  T.check(type(errors[1]) == "string" and errors[1]:find("70000") ~= nil, "OnError text: " .. tostring(errors[1]))
end

-- A KCPClient on its own pump thread, with the looper and without one ----------------------------

for _, withLooper in ipairs({ true, false }) do
  local c = KCPClient()
  local name = withLooper and "pump thread with looper" or "pump thread without looper"
  local done = T.pending(name)
  c.OnData = function(body)
    T.eq(body, name, "echo on the main thread")
    c:Close()
    done()
  end
  c:Connect(host, kcpPort)
  c:RunInThread(withLooper and LooperManager or nil)
  T.eq(c.isThreadRuning, true, name .. " runs")
  c:Send(name)
end

-- A live client dropped by the script: its thread and queued callbacks touch nothing freed -------

do
  local c = KCPClient()
  c.OnData = function() end
  c:Connect(host, kcpPort)
  c:RunInThread(LooperManager)
  c:Send("dropped")
  c = nil
  collectgarbage("collect")
  collectgarbage("collect")
end

-- NetworkClient: tags are unsigned 32-bit both ways ------------------------------------------------

do
  local n = NetworkClient()
  local done = T.pending("network client echo")
  n.OnData = function(tag, payload)
    T.eq(tag, 2712847316, "unsigned tag")
    T.eq(payload, "frame", "payload")
    n:Stop()
    T.eq(n.isRunning, false, "stopped")
    done()
  end
  n:Connect(host, kcpPort)
  T.eq(n.address, host, "address kept")
  n:Send(2712847316, "frame")
end

-- NetworkManager: the callback comes at once, before any frame -----------------------------------

do
  local called = false
  NetworkManager.Init(host, kcpPort, function() called = true end)
  T.eq(called, true, "Init calls back at once")
  NetworkManager.Send(7, "hi")
  NetworkManager.SendMessage(8, "there")
  local done = T.pending("network manager stop")
  LooperManager:RunOnMainThreadDelay(function()
    NetworkManager.Stop()
    NetworkManager.Send(9, "after stop")
    done()
  end, 0.5)
end

-- TCPClient: framed echo, then the server's close as "read error" --------------------------------

do
  local c = TCPClient(LooperManager)
  local done = T.pending("tcp echo and close")
  local got = {}
  c.onOpen = function()
    c:WriteMessage("abc")
    c:WriteMessage("close")
  end
  c.onData = function(body) got[#got + 1] = body end
  c.onDisconnect = function(reason)
    T.eq(reason, "read error", "server close")
    T.eq(#got, 1, "one echo")
    T.eq(got[1], "abc", "echoed frame")
    done()
  end
  c:WriteMessage("too early")
  c:Connect(host, tcpPort)
end

T.finish()
