/*
 * Gives access to one cached file as raw bytes, texture, sprite or asset bundle. Write goes
 * through a stdio stream opened on first use, while GetData and the views read the file by its
 * path. The sprite is built on the texture, which is decoded from GetData. Asynchronous bundle
 * loads run as routines on a shared host component, so they do not depend on the Object staying
 * alive.
 */
#include "http/iwebcache/cache_object.h"

#include <cerrno>
#include <cstring>

#include "engine/core/files.h"
#include "engine/core/log.h"
#include "engine/scene/application.h"
#include "engine/scene/class_registry.h"
#include "engine/scene/routine.h"
#include "engine/scene/scene_object.h"
#include "security/digest.h"

namespace iWebCache {

namespace fs = std::filesystem;

namespace {
const engine::ClassRegistration kHostClass = engine::Describe<DownloaderHost>("iWebCache.Downloader.DummyComponent");

// The path and callback are taken by value because the coroutine outlives the call that starts it;
// references could dangle after the first wait.
engine::Routine LoadBundleAtEndOfFrame(std::string path, std::function<void(std::shared_ptr<engine::AssetBundle>)> cb) {
  co_await engine::WaitEndOfFrame();
  auto op = engine::AssetBundle::LoadFromFileAsync(path);
  co_await engine::WaitOperation(op);
  if (cb) cb(op ? op->GetAssetBundle() : nullptr);
}
}  // namespace

DownloaderHost* SharedDownloaderHost() {
  engine::SceneObject* so = engine::SceneObject::Find("__SharedDownloader__");
  if (!so) {
    so = engine::SceneObject::Create("__SharedDownloader__");
    engine::KeepAcrossSceneLoads(so);
  }
  // The scene object may already exist without the component, so the two are looked up separately.
  if (auto* c = so->GetComponent<DownloaderHost>()) return c;
  return so->AddComponent<DownloaderHost>();
}

Object::Object(std::string path, MetaInfo meta) : mCacheFilePath(std::move(path)), mCachedInfo(std::move(meta)) {}

Object::~Object() { Release(); }

std::string Object::GetCachePath(const std::string& url) {
  const fs::path dir = fs::path(engine::Application::TemporaryCachePath()) / "iWebCache";
  std::error_code ec;
  // An error is not reported here; it shows up when the file in that directory is opened.
  fs::create_directories(dir, ec);
  return (dir / security::ToHex(security::Sha1(engine::AsSpan(url)), security::HexCase::Upper)).string();
}

std::optional<fs::file_status> Object::fileInfo() const {
  std::error_code ec;
  auto st = fs::status(mCacheFilePath, ec);
  if (ec) return std::nullopt;
  return st;
}

std::FILE* Object::mStream() {
  if (_Stream) return _Stream;
  // "r+b" keeps existing bytes but does not create a file. "w+b" creates one but truncates, so it
  // comes second.
  _Stream = std::fopen(mCacheFilePath.c_str(), "r+b");
  if (!_Stream) _Stream = std::fopen(mCacheFilePath.c_str(), "w+b");
  if (!_Stream) engine::Log::Error("iWebCache cannot open " + mCacheFilePath + ": " + std::strerror(errno));
  return _Stream;
}

engine::Bytes Object::GetData() {
  // Bytes still in the stdio buffer would be missing from the separate read below.
  if (_Stream) std::fflush(_Stream);
  try {
    return engine::ReadFileIfExists(mCacheFilePath).value_or(engine::Bytes{});
  } catch (const std::exception& e) {
    engine::Log::Error(std::string("iWebCache ") + e.what());
    return {};
  }
}

void Object::Write(const uint8_t* data, size_t dataLength) {
  std::FILE* f = mStream();
  if (!f) return;
  if (std::fwrite(data, 1, dataLength, f) != dataLength) engine::Log::Error("iWebCache cannot write " + mCacheFilePath);
}

std::shared_ptr<engine::Texture2D> Object::texture() {
  if (textureTried_) return _texture;
  // Set before decoding, so a broken image is logged once and later calls return null without
  // reading the file again.
  textureTried_ = true;
  try {
    const auto data = GetData();
    auto t = std::make_shared<engine::Texture2D>(1, 1);
    t->LoadImage(data);
    _texture = t;
  } catch (const std::exception& e) {
    engine::Log::Error(std::string("iWebCache texture: ") + e.what());
  }
  return _texture;
}

std::shared_ptr<engine::Sprite> Object::sprite() {
  if (_sprite) return _sprite;
  // Only a finished sprite is kept. After a failed Create the next call tries again, but a failed
  // texture stays null.
  try {
    auto t = texture();
    if (!t) return nullptr;
    _sprite = engine::Sprite::Create(
        t, engine::Rect(0, 0, static_cast<float>(t->Width()), static_cast<float>(t->Height())), engine::Vector2(0, 0));
  } catch (const std::exception& e) {
    engine::Log::Error(std::string("iWebCache sprite: ") + e.what());
  }
  return _sprite;
}

std::shared_ptr<engine::AssetBundle> Object::assetBundle() {
  try {
    return engine::AssetBundle::LoadFromFile(mCacheFilePath);
  } catch (const std::exception& e) {
    engine::Log::Error(std::string("iWebCache assetBundle: ") + e.what());
    return nullptr;
  }
}

void Object::LoadAssetbundleAsync(std::function<void(std::shared_ptr<engine::AssetBundle>)> cb) {
  SharedDownloaderHost()->StartRoutine(LoadBundleAtEndOfFrame(mCacheFilePath, std::move(cb)));
}

// Closes the stream only; texture and sprite remain. Clearing the pointer makes a second call
// harmless and lets mStream reopen the file.
void Object::Release() {
  if (_Stream) {
    std::fclose(_Stream);
    _Stream = nullptr;
  }
}

}  // namespace iWebCache
