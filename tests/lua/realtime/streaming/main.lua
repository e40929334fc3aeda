-- WebSocket and Socket.IO as a game script reaches them, against the Node ws@8 server (echo,
-- close with a code) and the socket.io@2 server (echo events, acknowledgements). Every handler
-- runs on the main thread: a Lua function called elsewhere is refused and never runs, so each
-- answer that arrives proves the hand-over. The suite then quits with a WSClient and a SocketIO
-- still connected, and a collected SocketIO's connection must have ended. Without the peers (a
-- run by hand) the suite skips.
local wsPort = tonumber(os.getenv("VESPERIN_TEST_WS") or "")
local sioPort = tonumber(os.getenv("VESPERIN_TEST_SIO") or "")
if not wsPort or not sioPort then
  print("[realtime suite] VESPERIN_TEST_WS / VESPERIN_TEST_SIO not set: skipped")
  Engine.Application.Quit(0)
  return
end

local T = require("testkit")
T.deadline = 20
local WS = "ws://127.0.0.1:" .. wsPort
local SIO = "ws://127.0.0.1:" .. sioPort .. "/socket.io/?EIO=3&transport=websocket"
local live = {}  -- a client nobody holds is collected, and its notifications with it

-- WSClient: open, text and binary echoes in order, the client's close code back ------------------

do
  local w = WSClient(LooperManager)
  local seen = {}
  local done = T.pending("ws echo and close")
  w.onOpen = function(c) seen[#seen + 1] = "open" end
  w.onData = function(c, m)
    seen[#seen + 1] = m.IsText and ("text:" .. m.Data) or ("binary:" .. m.RawData)
    if #seen == 3 then c:CloseAsync(4000, "bye") end
  end
  w.onError = function(c, e) seen[#seen + 1] = "error:" .. e.Message end
  w.onClose = function(c, e)
    T.eq(table.concat(seen, "|"), "open|binary:\0\1\255|text:reels", "ws events in order")
    T.eq(e.Code, 4000, "close code")
    T.eq(e.Reason, "bye", "close reason")
    T.eq(e.WasClean, true, "clean close")
    done()
  end
  live[#live + 1] = w
  w:Connect(WS .. "/echo")
  T.eq(#seen, 0, "notifications wait for a frame")
  w:Send("\0\1\255")
  w.client:SendText("reels")
end

-- WSClient: the server's close code and reason reach onClose -------------------------------------

do
  local w = WSClient(LooperManager)
  local done = T.pending("ws server close")
  w.onClose = function(c, e)
    T.eq(e.Code, 4001, "server close code")
    T.eq(e.Reason, "later", "server close reason")
    done()
  end
  live[#live + 1] = w
  w:Connect(WS .. "/close?code=4001&reason=later")
  w.client:SendText("go")
end

-- SocketIO: open, an event back, an acknowledgement, then Close -----------------------------------

do
  local S = SocketIO(SIO, 5000, 10000)
  local done = T.pending("socket.io emit, ack and close")
  local got, acked = nil, nil
  local function maybeClose()
    if not (got and acked) then return end
    T.eq(got, "spin", "event back")
    T.eq(acked, '["bet",7]', "ack data")
    S:Close()
    T.eq(S.IsAlive, false, "closed")
    done()
  end
  S.OnOpen:Add(function()
    S:EmitACK("echo", function(a)
      acked = a.data:ToString()
      maybeClose()
    end, "bet", 7)
  end)
  S.OnError:Add(function(e) T.check(false, "socket.io error: " .. e.Message) end)
  S:On("echo", function(e)
    if e.Data[1] == "spin" then
      got = e.Data[1]
      maybeClose()
    end
  end)
  live[#live + 1] = S
  S:Connect()
  S:Emit("echo", "spin")  -- before the handshake: goes out right after it
end

-- A SocketIO collected by Lua while its connection thread runs: the connection ends ---------------

do
  local S = SocketIO(SIO, 5000, 10000)
  S:On("echo", function() T.check(false, "a collected client raised an event") end)
  S:Connect()
  for i = 1, 20 do S:Emit("echo", i) end
  local connection = S.socketConnection
  S = nil
  collectgarbage("collect")
  collectgarbage("collect")
  local done = T.pending("collected client's connection ended")
  local function check()
    if connection.IsAlive then
      LooperManager:RunOnMainThreadDelay(check, 0.05)
    else
      done()
    end
  end
  check()
end

-- Left connected at quit: a WSClient and a SocketIO -------------------------------------------------

do
  local w = WSClient(LooperManager)
  local open = T.pending("ws left open")
  w.onOpen = function() open() end
  w:Connect(WS .. "/echo")
  live[#live + 1] = w

  local S = SocketIO(SIO, 5000, 10000)
  local opened = T.pending("socket.io left open")
  S.OnOpen:Add(function() opened() end)
  S:Connect()
  live[#live + 1] = S
end

T.finish()
