-- A tiny check helper for the script-level suites. The suite runner copies it into the suite's
-- persistent data directory, which is on package.path, so a suite does require("testkit").
--
--   local T = require("testkit")
--   T.eq(1 + 1, 2, "sum")
--   local done = T.pending("looper delay")   -- an expectation met later: call done()
--   T.finish()                               -- quits once every pending expectation is met
--
-- T.finish() quits with Engine.Application.Quit(0) when all checks passed, otherwise it prints
-- every failure and quits with 1. Pending expectations not met within T.deadline game seconds
-- count as failures.

local T = { checks = 0, failures = {}, waiting = {}, deadline = 10, finished = false }

local function where()
  local info = debug.getinfo(4, "Sl")
  return info and (info.short_src .. ":" .. tostring(info.currentline)) or "?"
end

local function fail(what, detail, at)
  T.failures[#T.failures + 1] = string.format("%s: %s%s", at or where(), what, detail and (" (" .. detail .. ")") or "")
end

function T.check(cond, what)
  T.checks = T.checks + 1
  if not cond then fail(what or "check failed", nil) end
  return cond
end

function T.eq(actual, expected, what)
  T.checks = T.checks + 1
  if actual ~= expected then
    fail(what or "values differ", "expected " .. tostring(expected) .. ", got " .. tostring(actual))
    return false
  end
  return true
end

-- Runs fn under pcall; an error counts as a failure that names `what`.
function T.try(what, fn, ...)
  T.checks = T.checks + 1
  local ok, err = pcall(fn, ...)
  if not ok then fail(what, tostring(err)) end
  return ok, err
end

local function report()
  if T.finished then return end
  T.finished = true
  for name in pairs(T.waiting) do
    fail("never happened: " .. name, nil, "pending")
  end
  if #T.failures == 0 then
    print(string.format("[testkit] all %d checks passed", T.checks))
    Engine.Application.Quit(0)
  else
    for _, f in ipairs(T.failures) do print("[testkit] FAIL " .. f) end
    print(string.format("[testkit] %d of %d checks failed", #T.failures, T.checks))
    Engine.Application.Quit(1)
  end
end

local finishing = false

local function maybeReport()
  if finishing and next(T.waiting) == nil then report() end
end

-- An expectation met later; returns the function that meets it (calling it twice is a failure).
function T.pending(name)
  T.checks = T.checks + 1
  T.waiting[name] = true
  return function()
    if not T.waiting[name] then
      fail("happened twice: " .. name, nil, "pending")
      return
    end
    T.waiting[name] = nil
    maybeReport()
  end
end

function T.finish()
  finishing = true
  if next(T.waiting) == nil then
    report()
  else
    LooperManager:RunOnMainThreadDelay(report, T.deadline)
  end
end

return T
