-- The HTTP helpers inside a booted host, as a game script reaches them: cached byte fetches with
-- a 304 served from the cache, an error status, JSON posts, a texture, a batch with the fast
-- check, a request object and a scene object as hosts. The suite's wrapper starts nginx and the
-- Node fault server and names them in VESPERIN_TEST_NGINX and VESPERIN_TEST_FAULT; without them
-- (a run by hand) the suite has nothing to talk to and quits at once with success.
local base = os.getenv("VESPERIN_TEST_NGINX")
local fault = os.getenv("VESPERIN_TEST_FAULT")
if not base or base == "" or not fault or fault == "" then
  print("[http suite] VESPERIN_TEST_NGINX / VESPERIN_TEST_FAULT not set: skipped")
  Engine.Application.Quit(0)
  return
end

local T = require("testkit")
local rapidjson = require("rapidjson")
local Ext = Vesperin.WebRequestCachingExtensions
local Store = Vesperin.ICacheableDownloadHandler
local CacheOption = Vesperin.CacheOption
T.deadline = 20

-- Runs fn(...) as a check and meets `done` when it raises no error.
local function within(name, done, fn, ...)
  local ok = T.try(name, fn, ...)
  if ok then done() end
end

-- Bytes: 200 stores the entry, the same URL again is a 304 served from the cache ------------------

do
  local url = base .. "/suite/hello.txt"
  local done = T.pending("bytes 200 then 304")
  Ext.HTTPDownloadBytes(url, CacheOption.kCacheTemporary, function(code, headers, body)
    T.eq(code, 200, "first fetch")
    T.eq(body, "hello reels", "first body")
    T.check(type(headers) == "table" and headers.ETag ~= nil, "ETag header")
    T.eq(Store.GetCacheEtag(url, CacheOption.kCacheTemporary), headers and headers.ETag, "stored tag")
    Ext.HTTPDownloadBytes(url, CacheOption.kCacheTemporary, function(code2, _, body2)
      within("second fetch", done, function()
        assert(code2 == 304, "code " .. tostring(code2))
        assert(body2 == "hello reels", "body from the cache")
      end)
    end)
  end)
end

-- An error status hands back the error page and drops a stored entry --------------------------

do
  local url = base .. "/suite/absent.txt"
  Store.SaveCache(url, '"stale"', "stale", CacheOption.kCachePersisten)
  local done = T.pending("404")
  Ext.HTTPDownloadBytes(url, CacheOption.kCachePersisten, { ["X-Suite"] = "http" }, function(code, _, body)
    within("404 result", done, function()
      assert(code == 404, "code " .. tostring(code))
      assert(type(body) == "string" and body:find("404"), "error page")
      assert(not Store.IsCached(url, CacheOption.kCachePersisten), "entry dropped")
    end)
  end)
end

-- JSON posts, from the static helper, a request object and a scene object -----------------------

local function checkEcho(name, done, code, text, expectHeader)
  within(name, done, function()
    assert(code == 200, "code " .. tostring(code))
    local echo = rapidjson.decode(text)
    assert(echo.method == "POST", "method " .. tostring(echo.method))
    assert(rapidjson.decode(echo.body).coins == 250, "body " .. tostring(echo.body))
    assert(echo.headers["content-type"] == "application/json", "content type")
    assert(echo.headers["if-none-match"] == nil, "no entity tag on a post")
    if expectHeader then assert(echo.headers["x-suite"] == expectHeader, "header") end
  end)
end

do
  local url = fault .. "/echo"
  local data = rapidjson.encode({ coins = 250 })
  Store.SaveCache(url, '"tag"', "cached", CacheOption.kCacheTemporary)

  local d1 = T.pending("HTTPPostJsonText")
  Ext.HTTPPostJsonText(url, data, { ["X-Suite"] = "static" }, function(code, _, text)
    checkEcho("HTTPPostJsonText", d1, code, text, "static")
  end)

  local d2 = T.pending("req:HTTPPost")
  local req = Engine.HttpRequest()
  req:HTTPPost(url, data, function(code, _, text)
    T.eq(req.responseCode, 200, "request readable in its callback")
    checkEcho("req:HTTPPost", d2, code, text, nil)
  end)

  local d3 = T.pending("so:PostJsonText")
  local so = Engine.SceneObject("suite poster")
  so:PostJsonText(url, data, { ["X-Suite"] = "sceneobject" }, function(code, _, text)
    checkEcho("so:PostJsonText", d3, code, text, "sceneobject")
  end)
end

-- A request object carrying its own header, through HTTPGet ------------------------------------

do
  local url = fault .. "/echo?from=request"
  local req = Engine.HttpRequest.Get(url)
  req:SetRequestHeader("X-Token", "t-42")
  local done = T.pending("req:HTTPGet")
  req:HTTPGet(url, CacheOption.kNotCache, function(code, _, body)
    within("req:HTTPGet", done, function()
      assert(code == 200, "code " .. tostring(code))
      assert(req:GetContentLength() == #body, "announced length")
      assert(rapidjson.decode(body).headers["x-token"] == "t-42", "header sent")
    end)
  end)
end

-- A texture, then the same picture from the cache only ----------------------------------------

do
  local url = base .. "/suite/pic.png"
  local done = T.pending("texture")
  Ext.HTTPLoadWebTexture2D(url, function(tex)
    within("texture", done, function()
      assert(tex ~= nil, "texture")
      assert(tex.width == 4 and tex.height == 3, "size " .. tostring(tex.width) .. "x" .. tostring(tex.height))
      assert(tex.name == url, "named after the URL")
      local sprite
      Ext.CacheLoadSprite(url, function(s) sprite = s end, CacheOption.kCacheTemporary)
      assert(sprite ~= nil and sprite.rect.width == 4 and sprite.pivot.y == 0.5, "sprite from the cache")
    end)
  end, CacheOption.kCacheTemporary)
end

-- A batch with the fast check: the cached URL counts at once and is not fetched -----------------

do
  local cached = base .. "/suite/batch-1.txt"
  Store.SaveCache(cached, nil, "1", CacheOption.kCacheTemporary)
  local urls = { cached, base .. "/suite/batch-2.txt", base .. "/suite/batch-missing.txt" }
  local items = {}
  local done = T.pending("batch")
  Ext.HTTPDownloadCache(urls, function(count)
    within("batch", done, function()
      assert(count == 2, "successes " .. tostring(count))
      assert(#items == 2, "item reports " .. #items)
      assert(items[1][1] == 0 and items[1][2] == 0, "first fetched item")
      assert(items[2][1] == 1 and items[2][2] == -1, "missing item")
      assert(Store.IsCached(urls[2], CacheOption.kCacheTemporary), "fetched item stored")
    end)
  end, function(item) items[#items + 1] = item end, CacheOption.kCacheTemporary, true)
end

-- A scene object that is not active answers at once ------------------------------------------

do
  local so = Engine.SceneObject("suite sleeper")
  so:SetActive(false)
  local code, headers, body = "none", "none", "none"
  so:DownloadBytes(base .. "/suite/hello.txt", CacheOption.kNotCache, function(c, h, b) code, headers, body = c, h, b end)
  T.eq(code, -1, "inactive host code")
  T.check(headers == nil and body == nil, "inactive host gives nil headers and body")
end

T.finish()
