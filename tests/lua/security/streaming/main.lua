-- The security classes inside a booted host: AESHelper, RSAHelper, Vesperin.PlayerPrefs,
-- Vesperin.SharedValue, Vesperin.Integer and Vesperin.RandomInt as a game script reaches them.
local T = require("testkit")

local function hex(s) return AESHelper.ByteArrayToHexString(s) end

-- A Lua error whose message contains `part`.
local function raises(what, part, fn, ...)
  T.checks = T.checks + 1
  local ok, err = pcall(fn, ...)
  if ok then
    T.check(false, what .. ": no error raised")
  elseif not tostring(err):find(part, 1, true) then
    T.check(false, what .. ": message " .. tostring(err) .. " lacks " .. part)
  end
end

-- AESHelper ---------------------------------------------------------------------------------

T.try("AES byte form round trip", function()
  local key = string.rep("k", 32)
  local plain = "reel\0stop\255"
  local c = AESHelper.EncryptBytes(plain, key, AESHelper.iv)
  assert(#c == 16, "one block, got " .. #c)
  assert(AESHelper.DecryptBytes(c, key, AESHelper.iv) == plain, "decrypts back")
end)

T.try("AES key text form", function()
  local key = string.rep("0123456789abcdef", 2)
  assert(#AESHelper.Encrypt(key, "") == 16, "0 bytes give one block")
  assert(#AESHelper.Encrypt(key, string.rep("x", 16)) == 32, "16 bytes give two blocks")
  assert(AESHelper.Decrpyt(key, AESHelper.EncryptString(key, "coins=10")) == "coins=10", "round trip")
  assert(AESHelper.Encrypt("ten chars!", "data") == nil, "a bad key gives nil")
  assert(AESHelper.Decrpyt("ten chars!", "data") == "data", "a bad key gives the input back")
end)

T.eq(AESHelper.ByteArrayToHexString("\10\255"), "0aff", "bytes to hex")
T.eq(AESHelper.HexStringToByteArray("0AfF"), "\10\255", "hex to bytes")
T.eq(AESHelper.Base64Encode("slot"), "c2xvdA==", "Base64 encode")
T.eq(AESHelper.Base64Decode("c2xvdA=="), "slot", "Base64 decode")

T.try("AES hex forms", function()
  local key = string.rep("\1", 16)
  local input = hex("jackpot")
  local byBytes = AESHelper.EncryptHexStrings(input, key, AESHelper.iv)
  local byHex = AESHelper.EncryptHexStrings(input, hex(key), string.rep("0", 32))
  assert(byBytes == byHex, "both forms agree")
  assert(AESHelper.DecryptHexStrings(byHex, hex(key), string.rep("0", 32)) == input, "hex form decrypts")
  assert(AESHelper.DecryptHexStrings(byBytes, key, AESHelper.iv) == input, "byte form decrypts")
end)

raises("odd hex", "odd number of hexadecimal digits", AESHelper.HexStringToByteArray, "abc")
raises("bad hex digit", "invalid character", AESHelper.HexStringToByteArray, "0g")
raises("bad Base64", "AESHelper.Base64Decode", AESHelper.Base64Decode, "@@@@")
raises("short AES key", "AES key must be 16, 24 or 32 bytes", AESHelper.EncryptBytes, "x", "short", AESHelper.iv)
raises("bad padding", "bad padding", AESHelper.DecryptBytes, string.rep("x", 16), string.rep("k", 16), AESHelper.iv)

-- RSAHelper, with keys made by openssl in the suite's own data directory ---------------------

local dir = Engine.Application.persistentDataPath .. "seclua_keys"
-- os.execute gives a status number, or true on success with the 5.2 extensions.
local function sh(cmd)
  local r = os.execute("cd '" .. dir .. "' && " .. cmd .. " 2>/dev/null")
  return r == 0 or r == true
end
local function read(name)
  local f = io.open(dir .. "/" .. name, "rb")
  if not f then return nil end
  local s = f:read("*a")
  f:close()
  return s
end

os.execute("mkdir -p '" .. dir .. "'")
for _, bits in ipairs({ 1024, 2048 }) do
  local made = sh("openssl genrsa -traditional -out priv.pem " .. bits) and sh("openssl rsa -in priv.pem -pubout -out pub.pem")
  local pub, priv = read("pub.pem"), read("priv.pem")
  if T.check(made and pub and priv, "openssl made a " .. bits .. "-bit key pair") then
    T.try("RSA round trip " .. bits, function()
      local c = RSAHelper.Encrypt("spin 中文", pub)
      assert(#RSAHelper.Base64Decode(c) == bits / 8, "one modulus of ciphertext")
      assert(RSAHelper.Decrypt(c, priv) == "spin 中文", "decrypts back")
    end)
    T.try("RSA parameters " .. bits, function()
      local p = RSAHelper.ConvertFromPemPublicKey(pub)
      local q = RSAHelper.ConvertFromPemPrivateKey(priv)
      assert(#p.modulus == bits / 8 and p.publicExponent == "\1\0\1", "public parameters")
      assert(q.modulus == p.modulus and #q.prime1 == bits / 16, "private parameters")
    end)
    raises("RSA message too long", "too long", RSAHelper.Encrypt, string.rep("x", bits / 8), pub)
    raises("RSA private key for encryption", "RSAHelper.Encrypt", RSAHelper.Encrypt, "x", priv)
  end
  os.remove(dir .. "/pub.pem")
  os.remove(dir .. "/priv.pem")
end
os.remove(dir)
raises("empty PEM", "This arg cann't be empty.", RSAHelper.ConvertFromPemPublicKey, "")
raises("bad RSA Base64", "RSAHelper.Decrypt", RSAHelper.Decrypt, "!!", "no key")

-- PlayerPrefs and SharedValue --------------------------------------------------------------

local P, S = Vesperin.PlayerPrefs, Vesperin.SharedValue
P.SetString("seclua.name", "ada")
P.SetInt("seclua.coins", 1200)
P.SetFloat("seclua.rate", 0.25)
P.SetString("seclua.word", "many")
P.Save()
T.eq(P.GetString("seclua.name", "d"), "ada", "GetString")
T.eq(P.GetString("seclua.missing", "d"), "d", "GetString default")
T.eq(P.GetInt("seclua.coins", 0), 1200, "GetInt")
T.eq(P.GetString("seclua.coins", ""), "1200", "an int reads back as its decimal text")
T.eq(P.GetInt("seclua.word", -1), -1, "GetInt of a non-number gives the default")
T.eq(P.GetFloat("seclua.rate", 0), 0.25, "GetFloat")
T.check(P.ConvertKey("seclua.name"):match("^[0-9A-F]+$") ~= nil, "stored keys are upper-case hex")
T.check(P.HasKey("seclua.name"), "HasKey")
P.DeleteKey("seclua.name")
T.check(not P.HasKey("seclua.name"), "DeleteKey")

S.SetInt("seclua.coins", 7)
T.eq(S.GetInt("seclua.coins", 0), 7, "SharedValue GetInt")
T.eq(P.GetInt("seclua.coins", 0), 1200, "SharedValue and PlayerPrefs keep separate entries")
S.SetString("seclua.coins", "eight")
T.eq(S.GetString("seclua.coins", ""), "eight", "a set replaces the entry")
S.DeleteAll()
T.check(not S.HasKey("seclua.coins"), "SharedValue DeleteAll")
T.check(P.HasKey("seclua.coins"), "SharedValue DeleteAll leaves PlayerPrefs alone")
for _, k in ipairs({ "seclua.coins", "seclua.rate", "seclua.word" }) do P.DeleteKey(k) end
P.Save()
raises("NaN for SetInt", "bad argument #2", P.SetInt, "seclua.x", 0 / 0)

-- Integer ---------------------------------------------------------------------------------

local I = Vesperin.Integer
local big = I("12345678901234567890123")
local prod = I.Mul(big, I("10"))
T.eq(prod:ToString(), "123456789012345678901230", "23 digits times 10")
T.check(prod.IsOk, "the product is ok")
T.check(not I("12a").IsOk, "12a is not ok")
T.check(not I.Add(big, I("12a")).IsOk, "a sum with a bad operand is not ok")
T.check(not I().IsOk and I(5).IsOk and I(" -5 ").IsOk, "constructor forms")
T.eq(I.Div(I(-7), I(2)):ToString(), "-3", "division truncates toward zero")
T.eq(I.Mul(I(-4), 25):ToString(), "-100", "Mul with a number")
T.eq(I(1234567):ToString("N0"), "1,234,567", "N0 format")
T.eq(I(255):ToString("x"), "0ff", "x format keeps a sign digit")
T.eq(I(-256):ToString("X"), "F00", "X format of a negative value")
T.eq(I.CompareTo(big, prod), -1, "CompareTo")
T.check(I.GreaterThan(prod, big) and I.LessThan(big, prod) and I.Equal(I(3), I("3")), "comparisons")
raises("division by zero", "division by zero", I.Div, I(1), I(0))
T.eq(I.Mul(I(3), 7 / 2):ToString(), "9", "Mul with a fraction takes its whole part")
raises("unknown format", "fmt:", function() return I(1):ToString("Q") end)

-- RandomInt --------------------------------------------------------------------------------

local function draw(r)
  local out = {}
  for i = 1, 20 do out[#out + 1] = r:Next() .. "/" .. r:Next(6) .. "/" .. r:Next(10, 20) end
  return table.concat(out, " ")
end
T.eq(draw(Vesperin.RandomInt(77)), draw(Vesperin.RandomInt(77)), "same seed, same sequence")
T.check(draw(Vesperin.RandomInt(77)) ~= draw(Vesperin.RandomInt(78)), "another seed, another sequence")
T.try("RandomInt ranges", function()
  local r = Vesperin.RandomInt()
  for _ = 1, 200 do
    local a, b = r:Next(6), r:Next(-3, 3)
    assert(a >= 0 and a < 6 and b >= -3 and b < 3, "in range")
  end
  assert(r:Next(0) == 0 and r:Next(4, 4) == 4, "empty ranges")
end)
raises("negative max", "max:", function() return Vesperin.RandomInt(1):Next(-1) end)
raises("min above max", "min:", function() return Vesperin.RandomInt(1):Next(5, 1) end)

T.finish()
