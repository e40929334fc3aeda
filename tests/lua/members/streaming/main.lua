-- Every class and member that the host gives the scripts, walked from Lua: each class is there,
-- each member has the kind it is declared with, and reading it from Lua works. A member dropped
-- or rebound under another kind later fails here.
--
-- Kinds: "static" a class-side function; "staticField" class-side data (a copy or a read-only
-- view may be served by a getter); "staticProperty" a class-side getter; "method" an instance
-- function; "field" instance data (again possibly a getter for a read-only view); "property" an
-- instance getter; "event". Members offered on both sides are listed twice.
local T = require("testkit")

local S, SF, SP, M, F, P = "static", "staticField", "staticProperty", "method", "field", "property"

local function names(kind, list)
  local out = {}
  for name in list:gmatch("%S+") do out[name] = kind end
  return out
end

local function merge(...)
  local out = {}
  for _, t in ipairs({ ... }) do
    for k, v in pairs(t) do
      if out[k] then out[k] = out[k] .. "," .. v else out[k] = v end
    end
  end
  return out
end

local loaderMembers = names(M, "Load Release")
local mobileMembers = merge(loaderMembers, names(F, "isInited map"), names(M, "Init TryLoadByPath loadFile"),
  names(S, "Create loadBuiltint"))

local classes = {
  -- the application root, its managers and its configuration
  ["Vesperin.GameApp"] = merge(
    names(F, [[textAsset MainGameApp CustomSearchPath urlIndex remoteCodeURLs customPostPrefs remoteAuthToken
      remoteSkipVerifySSL AutoInitLogger lua luaLoader onLowMemory onApplicationFocus onApplicationPause
      onApplicationQuit onEventDispatch isStart managersMap]]),
    names(SF, "Instance"),
    names(M, [[PerfomLuaStart InitLua RunLua InitManagers AddManager GetManager getNextUrl OnError OnLowMemory
      Release runMoniter]]),
    names(S, "EmitEventArgs LoadScene")),
  ["Vesperin.IManager"] = merge(names(F, "getManagerHandler"), names(M, "GetManager")),
  ["Vesperin.GameConf"] = merge(names(SF, "LUA_TEMP_PATH PACK_INCLUDE_LUA PACK_EXCLUED_LUA ResEnc AB_PATH"),
    names(SP, "EncryptPassword")),
  -- script loaders and the pack record
  ["Vesperin.Loader"] = merge(loaderMembers, names(S, "Create")),
  ["Vesperin.MobileLoader"] = mobileMembers,
  ["Vesperin.AndroidLoader"] = mobileMembers,
  ["Vesperin.iOSLoader"] = mobileMembers,
  ["Vesperin.EditorLoader"] = merge(loaderMembers, names(F, "isInited map"), names(M, "Init TryLoadByPath")),
  ["Vesperin.WindowsLoader"] = loaderMembers,
  ["Vesperin.WebGLLoader"] = loaderMembers,
  ["Vesperin.LuaSourceFile"] = merge(names(F, "code OutFile State"), names(M, "ToString"), names(S, "FromJson")),
  -- the script-facing interface
  AnimationEventConvert = names(M, "EmitLuaEvent"),
  ScriptExport_SocketIOClient = names(SF, "LuaCallHost2 HostCallLua2"),
  ["Vesperin.WebCacheS"] = names(SF, "LuaCallHost2 HostCallLua2"),
  -- downloads
  ["Vesperin.WebCache"] = names(S, [[IsCached IsCachedAsync GetCachePath DeleteCache LoadCachedData
    LoadCachedDataAsync GetTexture GetSprite GetAssetBundle LoadTexture LoadSprite LoadAssetbundle DownloadBytes
    DownloadBytesSaveTo]]),
  ["Vesperin.HTTPJob"] = merge(names(M, "Download DownloadSaveTo"),
    names(P, "Progress DownloadBytes TotalBytes SpeedBytes SpeedString TimeLeft"), names(S, "BytesToString"),
    names(F, "PrepareRequest OnFinished lastDownloadBytes downloadBytesPerSec")),
  ["Vesperin.AppUpdater"] = merge(names(F, [[CDN PublisherChannel progress progressText onProgress finishedAcvite
    progressBar progressBarText]]),
    names(P, "BaseUrl IsReady SPackReady RPackReady"), names(M, "PerformCheckSPack PerformCheckRPack onFinished")),
  ["Vesperin.LoginScreenScript"] = merge(names(F, "CDN BGSpriteRenderer progressBG progressFill"),
    names(P, "updateUrl job"), names(M, "setupLoginScreen")),
  ["Vesperin.ContentRangeDownload"] = names(F, "job progressBar text url"),
  ["Engine.Image"] = names(M, "LoadImage LoadFastImage"),
  ["iWebCache.Downloader"] = merge(names(S, "Download GetCacheMeta IsCache GetCacheFilePath GetCache getSharedInstance"),
    names(M, "OnComplete OnProgress"), names(P, "DownloadedBytes TotalBytes SpeedBytes TimeLeft")),
  ["iWebCache.MetaInfo"] = merge(names(F, "SavePath ETag ContentType ContentLength Expires Date LastAccess"),
    names(M, "Reset ParseRequest ToJson")),
  ["iWebCache.Option"] = names(F, "Url SavePath Headers"),
  ["iWebCache.Object"] = merge(names(S, "GetCachePath"), names(SF, "kDataSufix kEtagSufix"),
    names(P, "FilePath ContentType texture sprite assetBundle"),
    names(M, "GetData Write LoadAssetbundleAsync Release")),
  ["iWebCache.DownloadHandler"] = merge(names(P, "length downloadedBytes isComplete downloadProgress"),
    names(M, "GetCacheObject Release")),
  ["Vesperin.xHTTPJob"] = merge(names(M, "Begin Stop"),
    names(F, "isDone isStop length progress url savePath OnErr")),
  FBManagerS = names(SF, "LuaCallHost2 HostCallLua2"),
  FCMManagerS = names(SF, "LuaCallHost2 HostCallLua2"),
  EventTrackManagerS = names(SF, "LuaCallHost2 HostCallLua2"),
  -- main-thread scheduling
  ["Vesperin.MainThread"] = merge(
    names(S, [[initMainThread executeInUpdate executeInLateUpdate executeInFixedUpdate executeRoutine
      executeDelayInUpdate delayRun executeAsync AddTick RemoveTick ClearTicks]]),
    names(SF, [[instance actionQueuesUpdateFunc noActionQueueToExecuteUpdateFunc actionQueuesLateUpdateFunc
      noActionQueueToExecuteLateUpdateFunc actionQueuesFixedUpdateFunc noActionQueueToExecuteFixedUpdateFunc
      tickActions]]),
    names(F, "actionCopiedQueueUpdateFunc actionCopiedQueueLateUpdateFunc actionCopiedQueueFixedUpdateFunc")),
  ["Vesperin.TickAction"] = names(F, "name action"),
  ["Vesperin.AsyncPostType"] = names(SF, "Post"),
  ["Vesperin.LooperManager"] = merge(
    names(F, "mLock OnGUIFunc UpdateFunc FixedUpdateFunc LateUpdateFunc actions"),
    names(M, [[RunOnMainThread RunOnMainThreadDelay RunOnMainThreadNextFrame RunRoutineOnMainThread
      DoRunOnMainThreadDelay GetManager]]),
    names(S, "WaitForFrames")),
  ["Vesperin.Async"] = names(S, "Run"),
  ["Vesperin.Async.Context"] = merge(names(F, "onComplete callbacks isStart lastErr"), names(M, "Begin OnComplete Next")),
  ["Vesperin.LuaFunc"] = names(S, "SyncCall"),
  -- security
  AESHelper = merge(names(SF, "iv"), names(S, [[EncryptBytes DecryptBytes EncryptHexStrings DecryptHexStrings
    HexStringToByteArray ByteArrayToHexString Encrypt Decrpyt EncryptString DecrpytString Base64Encode
    Base64Decode]])),
  RSAHelper = names(S, "Encrypt Decrypt ConvertFromPemPublicKey ConvertFromPemPrivateKey Base64Encode Base64Decode"),
  ["Vesperin.PlayerPrefs"] = merge(names(SP, "EncryptPassword"), names(S, [[ConvertKey HasKey DeleteKey DeleteAll
    Save SetInt GetInt SetFloat GetFloat SetString GetString]])),
  ["Vesperin.SharedValue"] = merge(names(SP, "EncryptPassword"), names(S, [[ConvertKey HasKey DeleteKey DeleteAll
    SetInt GetInt SetFloat GetFloat SetString GetString]])),
  ["Vesperin.Integer"] = merge(names(F, "value"), names(P, "IsOk"), names(M, "ToString"),
    names(S, "Add Sub Mul Div Equal GreaterThan LessThan CompareTo")),
  ["Vesperin.RandomInt"] = merge(names(F, "rd"), names(M, "Next")),
  -- resources
  ["Vesperin.AssetBundleLoader"] = merge(names(SF, "assetBundles"),
    names(S, "GetCached LoadFromFile LoadFromFileAsync LoadFromFilesAsync AddAssetbundle Unload Reset GetMD5")),
  ["Vesperin.ResourceManager"] = merge(names(SF, "loadedAssetBundles cache m"), names(F, "IsReady exts"),
    names(M, [[AddSearchFileSync AddSearchFile GetLoadedBundle UnloadBundleResoruce UnloadAll LoadTexture
      LoadTexture2D LoadTexture3D LoadSprite LoadAudioClip LoadObject LoadMaterial LoadAnimationClip LoadTextAsset
      LoadSpriteAtlas AssetBundleLoad LoadAssetAsync LoadResources EditorLoad LoadLoaclSprite LoadLoaclSpriteStart LoadNetworkImage
      LoadWebAssetbundle coLoadWebAssetbundle]]),
    names(S, [[AddSearchFileSync AddSearchFile GetLoadedBundle UnloadBundleResoruce UnloadAll LoadTexture
      LoadSprite LoadObject AssetBundleLoad LoadAssetAsync LoadResources EditorLoad]])),
  ["Vesperin.AssetCache"] = names(F, "isAlive prefix fullname go assetBundle"),
  -- HTTP and the web cache
  ["Vesperin.CacheOption"] = names(SF, "kNotCache kCacheTemporary kCachePersisten"),
  ["Vesperin.WebRequestCachingExtensions"] = names(S, [[HTTPLoadWebSprite HTTPLoadWebTexture2D HTTPDownloadCache
    HTTPDownloadBytes HTTPPostJsonText CacheLoadTexture2D CacheLoadSprite Run OnLowMemory]]),
  ["Engine.HttpRequest"] = names(M, "SetCacheable GetContentLength SkipSSLVerify HTTPGet HTTPPost"),
  ["Engine.SceneObject"] = names(M, "DownloadBytes PostJsonText"),
  ["Vesperin.BypassCertificate"] = merge(names(F, "mRequest url"), names(M, "ValidateCertificate")),
  ["Vesperin.DummyComponent"] = {},
  ["Vesperin.ICacheableDownloadHandler"] = merge(
    names(SF, "kDataSufix kEtagSufix"),
    names(S, [[GetCachePath GetCacheEtag IsCached LoadCache LoadCacheAsync SaveCache MoveCache RemoveCache
      CipherKey initVars]]),
    names(SP, "TempPath PersPath DeviceUniqueIdentifier Identifier"),
    names(F, "mWebRequest mStream mBuffer mOption mUrl mContentLength"),
    names(P, "isDone"),
    names(M, "GetData ReceiveData CompleteContent ReceiveContentLengthHeader Dispose GetProgress")),
  ["Vesperin.CacheableDownloadHandler"] = merge(names(SF, "BatchDownloadWait"),
    names(S, "GetBytes GetText GetTexture2D GetAssetBundle PostJsonText BatchCache BytesToexture2D GetCacheTexture2D"),
    names(M, "GetData ReceiveData GetProgress")),
  -- general utilities
  ["Vesperin.Utility"] = merge(names(SF, "SharedUtilityObject"), names(S, [[TextureToSprite ToSprite ScaleTexture2D
    ScaleSprite FindSceneObject Destroy DestroyImmediate Clear PasteBoardWrite PasteBoardRead getSharedInstance
    Yield DelayAction StartRoutine StartEditorRoutine AsyncAction StringMD5 ByteMD5 FileMD5 CopyDirectory
    CopyFromStreaming FileDelete Truncate ToString ToStringTruncate ToStringsTruncate LogObjectsTruncate StartsWith
    EndsWith Replace Sort DownloadImage CalculateLengthOfText ContainsPoint ToValue UIButtonOnClicked CaptureScreenshotAsTexture ContentSizeFitterRefresh ClampAnimation]])),
  ["Vesperin.Utility.Folders"] = names(F, "Source Target"),
  ["Vesperin.Extendsion"] = names(S, [[ToUTF8String GetUTF8Bytes ToDefaultString GetDefaultBytes ToHexString
    FromHexString ToByteSize RemoveSuffix Format ToInt ToJson RandomString RandomInt IsDestroyed IsActive
    SetActiveAllChild DestroyAllChild UITextDOToValue UITextDOToValuei UITextDOToValuei64 DOText]]),
  ["Vesperin.EngineObjectExtention"] = names(S, "IsNull"),
  -- pools and small helpers
  ObjectPool = merge(names(SP, "defaultAmount"), names(S, "Spawn Despawn PoolOf")),
  ["ObjectPool.Pool"] = merge(names(M, "Spawn Despawn"), names(P, "template nextId inactiveCount")),
  ["ObjectPool.PoolMember"] = names(P, "pool"),
  Pool = merge(names(M, "Get Recycle Clear"), names(P, "count activeCount inactiveCount")),
  ListPoolForMirror = names(S, "Get Recycle"),
  TaggedValue = names(F, [[IntValue FloatValue StringValue Vector2Value Vector3Value SceneObjectValue SpriteValue
    TextureValue AudioClipValue]]),
  TaggedInt = names(F, "Name Value"),
  TaggedFloat = names(F, "Name Value"),
  TaggedString = names(F, "Name Value"),
  TaggedVector2 = names(F, "Name Value"),
  TaggedVector3 = names(F, "Name Value"),
  TaggedSceneObject = names(F, "Name Value"),
  TaggedSprite = names(F, "Name Value"),
  TaggedTexture = names(F, "Name Value"),
  TaggedAudioClip = names(F, "Name Value"),
  VarVars = names(F, [[Ints Strings Floats Vector2s Vector3s SceneObjects Transforms RectTransforms TextAssets Sprites
    Textures Texture2Ds Texture3Ds AnimationClips AnimationCurves AudioClips AudioSources Colliders Collider2Ds
    ParticleSystems]]),
  SetGetTag = merge(names(F, "Tag"), names(S, "SetTag")),
  TransformUtility = merge(names(SF, "ScenceCamera CanvasCamera"), names(S, [[WorldToScreenPoint
    ScreenPointToWorldPointInRectangle ScreenPointToLocalPointInRectangle]])),
  SpriteFuncs = names(S, "ResizeSpriteToScreen"),
  TextUtil = names(S, "GetStrPosition"),
  ["Vesperin.Capture"] = names(S, "UI FullScreen"),
  ["Vesperin.OneShotCameraCapture"] = names(S, "Do"),
  ["Vesperin.RawImageClamp"] = names(F, "direction Speed"),
}

-- What a reflection kind may stand for in the table above.
local accepts = {
  static = { static = true },
  staticField = { staticField = true, staticProperty = true, constant = true },
  staticProperty = { staticProperty = true },
  method = { method = true },
  field = { field = true, property = true },
  property = { property = true },
  event = { event = true },
}
local classSide = { static = true, staticField = true, staticProperty = true }

-- Objects to read instance members from, where a script can get one.
local http = Engine.HttpRequest.Get("http://127.0.0.1:9/members")
local so = Engine.SceneObject("MembersProbe")
local instances = {
  ["Vesperin.GameApp"] = GameApp,
  ["Vesperin.IManager"] = LooperManager,
  ["Vesperin.LooperManager"] = LooperManager,
  ["Vesperin.ResourceManager"] = ResourceManager,
  ["Vesperin.MainThread"] = Vesperin.MainThread.instance,
  ["Vesperin.TickAction"] = Vesperin.TickAction(),
  ["Vesperin.Async.Context"] = Vesperin.Async.Run(),
  ["Vesperin.Integer"] = Vesperin.Integer(7),
  ["Vesperin.RandomInt"] = Vesperin.RandomInt(7),
  ["Vesperin.Loader"] = GameApp.luaLoader,
  ["Vesperin.MobileLoader"] = Vesperin.MobileLoader(),
  ["Vesperin.AndroidLoader"] = Vesperin.AndroidLoader(),
  ["Vesperin.iOSLoader"] = Vesperin.iOSLoader(),
  ["Vesperin.EditorLoader"] = Vesperin.EditorLoader(),
  ["Vesperin.WindowsLoader"] = Vesperin.WindowsLoader(),
  ["Vesperin.WebGLLoader"] = Vesperin.WebGLLoader(),
  ["Vesperin.LuaSourceFile"] = Vesperin.LuaSourceFile(),
  ["Vesperin.BypassCertificate"] = Vesperin.BypassCertificate(http),
  ["Vesperin.ICacheableDownloadHandler"] = http:SetCacheable("http://127.0.0.1:9/members", 1),
  ["Vesperin.Utility.Folders"] = Vesperin.Utility.Folders("a", "b"),
  ["Engine.HttpRequest"] = http,
  ["Vesperin.HTTPJob"] = Vesperin.HTTPJob(),
  ["iWebCache.MetaInfo"] = iWebCache.MetaInfo(),
  ["iWebCache.Option"] = iWebCache.Option(),
  ["Vesperin.xHTTPJob"] = Vesperin.xHTTPJob("http://127.0.0.1:9/members", "members.bin"),
  ["Engine.SceneObject"] = so,
  AnimationEventConvert = so:AddComponent("AnimationEventConvert"),
  TaggedValue = so:AddComponent("TaggedValue"),
  VarVars = so:AddComponent("VarVars"),
  SetGetTag = so:AddComponent("SetGetTag"),
  ["Vesperin.RawImageClamp"] = so:AddComponent("Vesperin.RawImageClamp"),
  Pool = Pool(),
  TaggedInt = TaggedInt(), TaggedFloat = TaggedFloat(), TaggedString = TaggedString(), TaggedVector2 = TaggedVector2(),
  TaggedVector3 = TaggedVector3(), TaggedSceneObject = TaggedSceneObject(), TaggedSprite = TaggedSprite(),
  TaggedTexture = TaggedTexture(), TaggedAudioClip = TaggedAudioClip(),
}
do
  local template = Engine.SceneObject("MembersTemplate")
  local copy = ObjectPool.Spawn(template)
  instances["ObjectPool.Pool"] = ObjectPool.PoolOf(template)
  instances["ObjectPool.PoolMember"] = copy:GetComponent("ObjectPool.PoolMember")
end
instances["Vesperin.CacheableDownloadHandler"] = instances["Vesperin.ICacheableDownloadHandler"]

-- The class table a script reaches by the class name; nil for classes only reached through
-- objects (Vesperin.Async.Context).
local function classTable(name)
  local t = _G
  for part in name:gmatch("[^.]+") do
    local ok, v = pcall(function() return t[part] end)
    if not ok or v == nil then return nil end
    t = v
  end
  return t
end

local function has(kinds, want)
  for kind in kinds:gmatch("[^,]+") do
    if accepts[want][kind] then return true end
  end
  return false
end

local function sorted(t)
  local keys = {}
  for k in pairs(t) do keys[#keys + 1] = k end
  table.sort(keys)
  return keys
end

for _, className in ipairs(sorted(classes)) do
  local members = Engine.Reflection.Members(className)
  local cls = classTable(className)
  if T.check(members ~= nil, className .. " is bound") then
    local obj = instances[className]
    for _, name in ipairs(sorted(classes[className])) do
      for want in classes[className][name]:gmatch("[^,]+") do
        local what = className .. "." .. name .. " (" .. want .. ")"
        local kinds = members[name]
        if T.check(kinds ~= nil, what .. " is there") and T.check(has(kinds, want), what .. " is " .. tostring(kinds)) then
          if classSide[want] then
            T.check(cls ~= nil, className .. " is reachable by its name")
            local ok, v = pcall(function() return cls[name] end)
            T.check(ok, what .. " reads: " .. tostring(v))
            if ok and want == "static" then T.eq(type(v), "function", what .. " is a function") end
          elseif obj ~= nil then
            local ok, v = pcall(function() return obj[name] end)
            T.check(ok, what .. " reads: " .. tostring(v))
            if ok and want == "method" then T.eq(type(v), "function", what .. " is a function") end
          end
        end
      end
    end
  end
end

-- Locks, generators and the environment are opaque; internal lists are read-only copies.
T.eq(LooperManager.mLock.kind, "lock", "mLock is an opaque lock")
T.eq(Vesperin.ResourceManager.m.kind, "lock", "ResourceManager.m is an opaque lock")
T.eq(Vesperin.RandomInt(1).rd.kind, "random generator", "rd is opaque")
T.eq(GameApp.lua.kind, "script environment", "GameApp.lua is opaque")
T.check(not pcall(function() LooperManager.actions = {} end), "actions is read-only")
T.check(not pcall(function() LooperManager.mLock = nil end), "mLock is read-only")
T.check(not pcall(function() Vesperin.GameConf.ResEnc = true end), "GameConf is read-only")
T.eq(#LooperManager.actions, 0, "no action waits between frames")
LooperManager:RunOnMainThread(function() end)
T.eq(#LooperManager.actions, 1, "a queued action shows in the view")

Engine.Object.Destroy(so)
T.finish()
