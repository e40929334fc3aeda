-- The value types' ctypes, metatypes and class tables for one Lua state (see value_types.h).
-- Called with the bound members of each class (by kind, from 1) and returns, by kind, the ctype,
-- its id and the class table. What is written here is the hot, pure part: the arithmetic
-- operators, Dot and friends, magnitudes, constants and constructors (fields are the struct's
-- own). Each checks its operands with ffi.istype, which the JIT compiles to one compare, and hands
-- anything else to the bound C++ member, which gives the results and errors it always gave.
local natives = ...
local ffi = require('ffi')
local istype, sqrt, type, select, error, tostring, pairs, unpack = ffi.istype, math.sqrt, type, select, error,
  tostring, pairs, unpack
local format, concat = string.format, table.concat

ffi.cdef [[
typedef struct { float x, y; } vesperin_Vector2;
typedef struct { float x, y, z; } vesperin_Vector3;
typedef struct { float x, y, z, w; } vesperin_Vector4;
typedef struct { float x, y, z, w; } vesperin_Quaternion;
typedef struct { float r, g, b, a; } vesperin_Color;
typedef struct { uint8_t r, g, b, a; } vesperin_Color32;
typedef struct { float x, y, width, height; } vesperin_Rect;
]]

local function keytext(k)
  local t = type(k)
  if t == 'string' or t == 'number' then return tostring(k) end
  return '(' .. t .. ')'
end
-- Level 3: the code that indexed, past the metamethod that calls this.
local function nomember(k, name) error(format('no member %s in class %s', keytext(k), name), 3) end

-- Source text with `$` replaced by each field in turn, joined by `sep`.
local function each(fields, text, sep)
  local out = {}
  for i, f in ipairs(fields) do out[i] = (text:gsub('%$', f)) end
  return concat(out, sep or ', ')
end

-- The pure members of a type with float fields, compiled for its field list.
local function compiled(T, fields, n)
  local src = [[
    local T, istype, type, nops = ...
    local M = {}
    function M.add(a, b)
      if istype(T, a) and istype(T, b) then return T(]] .. each(fields, 'a.$ + b.$') .. [[) end
      return nops.__add(a, b)
    end
    function M.sub(a, b)
      if istype(T, a) and istype(T, b) then return T(]] .. each(fields, 'a.$ - b.$') .. [[) end
      return nops.__sub(a, b)
    end
    function M.mul(a, b)
      if type(b) == 'number' and istype(T, a) then return T(]] .. each(fields, 'a.$ * b') .. [[) end
      if type(a) == 'number' and istype(T, b) then return T(]] .. each(fields, 'b.$ * a') .. [[) end
      return nops.__mul(a, b)
    end
    function M.div(a, b)
      if type(b) == 'number' and istype(T, a) then return T(]] .. each(fields, 'a.$ / b') .. [[) end
      return nops.__div(a, b)
    end
    function M.unm(a)
      if istype(T, a) then return T(]] .. each(fields, '-a.$') .. [[) end
      return nops.__unm(a)
    end
    function M.sqmag(v) return ]] .. each(fields, 'v.$ * v.$', ' + ') .. [[ end
    function M.dot(a, b) return ]] .. each(fields, 'a.$ * b.$', ' + ') .. [[ end
    function M.lerp(a, b, t) return T(]] .. each(fields, 'a.$ + (b.$ - a.$) * t') .. [[) end
    function M.scale(a, b) return T(]] .. each(fields, 'a.$ * b.$') .. [[) end
    function M.max(a, b) return T(]] .. each(fields, 'a.$ > b.$ and a.$ or b.$') .. [[) end
    function M.min(a, b) return T(]] .. each(fields, 'a.$ < b.$ and a.$ or b.$') .. [[) end
    function M.set(v, ]] .. each(fields, '$') .. [[) ]] .. each(fields, 'v.$') .. ' = ' .. each(fields, '$') .. [[ end
    return M
  ]]
  return assert(loadstring(src, '=value types'))(T, istype, type, n.ops)
end

-- Its own path when `ok` holds for the arguments, else the bound member (which also raises the
-- argument errors).
local function guarded(ok, fn, fallback)
  if not fallback then return nil end
  return function(a, b, c, ...)
    if select('#', ...) == 0 and ok(a, b, c) then return fn(a, b, c) end
    return fallback(a, b, c, ...)
  end
end

-- Class(...) with `arities` numbers (each passing `okArg`), trailing fields from `defaults`.
local function constructor(T, defaults, arities, okArg)
  local count = #defaults
  local function allok(...)
    for i = 1, select('#', ...) do
      if not okArg((select(i, ...))) then return false end
    end
    return true
  end
  return function(native, self, ...)
    local given = select('#', ...)
    if arities[given] and allok(...) then
      if given == count then return T(...) end
      local args = {...}
      for i = given + 1, count do args[i] = defaults[i] end
      return T(unpack(args, 1, count))
    end
    return native(self, ...)
  end
end

local function isnumber(v) return type(v) == 'number' end
local function isbyte(v) return type(v) == 'number' and v >= 0 and v < 256 end

local out = {}

local function define(kind, ctname, fast)
  local n = natives[kind]
  local ct = ffi.typeof(ctname)
  local name = n.name
  local methods, getters, setters = {}, {}, {}
  local statics, sgetters, ssetters = {}, {}, {}
  local function merge(into, from, over)
    for k, f in pairs(from) do into[k] = f end
    -- Only members the class describes: a fast path never adds a name.
    for k, f in pairs(over or {}) do
      if from[k] ~= nil then into[k] = f end
    end
  end
  merge(methods, n.methods, fast.methods)
  merge(getters, n.getters, fast.getters)
  merge(setters, n.setters)
  merge(statics, n.statics, fast.statics)
  merge(sgetters, n.sgetters, fast.sgetters)
  merge(ssetters, n.ssetters)
  local mt = {}
  for op, f in pairs(n.ops) do mt[op] = f end
  for op, f in pairs(fast.ops or {}) do
    if n.ops[op] ~= nil then mt[op] = f end
  end
  mt.__index = function(v, k)
    local m = methods[k]
    if m ~= nil then return m end
    local g = getters[k]
    if g ~= nil then return g(v) end
    return nomember(k, name)
  end
  mt.__newindex = function(v, k, x)
    local s = setters[k]
    if s ~= nil then return s(v, x) end
    if getters[k] ~= nil then error(format('member %s of class %s is read-only', keytext(k), name), 2) end
    if methods[k] ~= nil then
      error(format('member %s of class %s is a method and cannot be assigned', keytext(k), name), 2)
    end
    return nomember(k, name)
  end
  ffi.metatype(ct, mt)
  local cls = {}
  for k, f in pairs(statics) do cls[k] = f end
  local make = fast.ctor
  setmetatable(cls, {
    __name = name,
    __index = function(_, k)
      local g = sgetters[k]
      if g ~= nil then return g() end
      return nomember(k, name)
    end,
    __newindex = function(_, k, x)
      local s = ssetters[k]
      if s ~= nil then return s(x) end
      if sgetters[k] ~= nil then error(format('member %s of class %s is read-only', keytext(k), name), 2) end
      return nomember(k, name)
    end,
    __call = make and function(self, ...) return make(n.ctor, self, ...) end or n.ctor,
  })
  out[kind] = {ctype = ct, id = tonumber(ct), class = cls}
end

-- Vectors and colours: float fields with arithmetic.
local function arithmetic(kind, ctname, fields, spec)
  local T = ffi.typeof(ctname)
  local n = natives[kind]
  local M = compiled(T, fields, n)
  local st, me = n.statics, n.methods
  local function isT(v) return istype(T, v) end
  local function twoT(a, b) return istype(T, a) and istype(T, b) end
  local function lerpArgs(a, b, t) return istype(T, a) and istype(T, b) and type(t) == 'number' end
  local function mag(v) return sqrt(M.sqmag(v)) end
  local function normalized(v)
    local m = mag(v)
    if m > 1e-5 then return M.div(v, m) end
    return T()
  end
  local size = ffi.sizeof(T)
  local fast = {
    ops = {__add = M.add, __sub = M.sub, __mul = spec.mul or M.mul, __div = spec.div or M.div, __unm = M.unm},
    getters = {magnitude = mag, squaredMagnitude = M.sqmag, normalized = normalized},
    methods = {
      Normalize = guarded(isT, function(v) ffi.copy(v, normalized(v), size) end, me.Normalize),
      Set = me.Set and function(v, ...)
        if select('#', ...) == #fields and istype(T, v) and isnumber((...)) then
          local ok = true
          for i = 1, #fields do ok = ok and isnumber((select(i, ...))) end
          if ok then return M.set(v, ...) end
        end
        return me.Set(v, ...)
      end,
    },
    statics = {
      Dot = guarded(twoT, M.dot, st.Dot),
      Scale = guarded(twoT, M.scale, st.Scale),
      Max = guarded(twoT, M.max, st.Max),
      Min = guarded(twoT, M.min, st.Min),
      Distance = guarded(twoT, function(a, b) return mag(M.sub(a, b)) end, st.Distance),
      LerpUnclamped = guarded(lerpArgs, M.lerp, st.LerpUnclamped),
      Lerp = guarded(lerpArgs, function(a, b, t) return M.lerp(a, b, t < 0 and 0 or (t > 1 and 1 or t)) end, st.Lerp),
      Normalize = guarded(isT, normalized, st.Normalize),
      Cross = guarded(twoT, function(a, b)
        return T(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x)
      end, st.Cross),
    },
    sgetters = {},
    ctor = constructor(T, spec.defaults, spec.arities, isnumber),
  }
  for k, v in pairs(spec.constants) do fast.sgetters[k] = function() return T(unpack(v)) end end
  if spec.colour then fast.ops.__mul = function(a, b)
      if istype(T, a) and istype(T, b) then return T(a.r * b.r, a.g * b.g, a.b * b.b, a.a * b.a) end
      return M.mul(a, b)
    end
    fast.ops.__div = nil  -- c / n multiplies by the reciprocal in C++; keep its rounding
  end
  define(kind, ctname, fast)
end

arithmetic(1, 'vesperin_Vector2', {'x', 'y'}, {
  defaults = {0, 0}, arities = {[0] = true, [2] = true},
  constants = {zero = {0, 0}, one = {1, 1}, up = {0, 1}, down = {0, -1}, left = {-1, 0}, right = {1, 0}},
})
arithmetic(2, 'vesperin_Vector3', {'x', 'y', 'z'}, {
  defaults = {0, 0, 0}, arities = {[0] = true, [2] = true, [3] = true},
  constants = {zero = {0, 0, 0}, one = {1, 1, 1}, up = {0, 1, 0}, down = {0, -1, 0}, left = {-1, 0, 0},
               right = {1, 0, 0}, forward = {0, 0, 1}, back = {0, 0, -1}},
})
arithmetic(3, 'vesperin_Vector4', {'x', 'y', 'z', 'w'}, {
  defaults = {0, 0, 0, 0}, arities = {[0] = true, [4] = true},
  constants = {zero = {0, 0, 0, 0}, one = {1, 1, 1, 1}},
})
do
  local T = ffi.typeof('vesperin_Quaternion')
  local st = natives[4].statics
  define(4, 'vesperin_Quaternion', {
    ctor = constructor(T, {0, 0, 0, 1}, {[0] = true, [4] = true}, isnumber),
    sgetters = {identity = function() return T(0, 0, 0, 1) end},
    statics = {Dot = guarded(function(a, b) return istype(T, a) and istype(T, b) end,
                             function(a, b) return a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w end, st.Dot)},
  })
end
arithmetic(5, 'vesperin_Color', {'r', 'g', 'b', 'a'}, {
  colour = true, defaults = {0, 0, 0, 1}, arities = {[0] = true, [3] = true, [4] = true},
  constants = {white = {1, 1, 1, 1}, black = {0, 0, 0, 1}, clear = {0, 0, 0, 0}, red = {1, 0, 0, 1},
               green = {0, 1, 0, 1}, blue = {0, 0, 1, 1}, gray = {0.5, 0.5, 0.5, 1}},
})
define(6, 'vesperin_Color32', {
  ctor = constructor(ffi.typeof('vesperin_Color32'), {0, 0, 0, 255}, {[0] = true, [3] = true, [4] = true}, isbyte),
})
do
  local T = ffi.typeof('vesperin_Rect')
  define(7, 'vesperin_Rect', {
    ctor = constructor(T, {0, 0, 0, 0}, {[0] = true, [4] = true}, isnumber),
    sgetters = {zero = function() return T() end},
  })
end
return out
