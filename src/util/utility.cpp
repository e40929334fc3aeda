/*
 * Implements static helpers for sprites, scene objects, deferred callbacks, digests, files and
 * text. The destroy calls meet in one path, which ends the object's tweens and runs the registered
 * hooks before the engine is asked to destroy it; the hook list is shared by the whole process.
 * Yield, StartRoutine and CopyFromStreaming put their coroutines on one shared host component,
 * while DelayAction uses the component it is given. AsyncAction passes work through the thread
 * pool to the MainThread queue. Where the image and directory code catches a failure, it logs it
 * and returns null or false.
 */
#include "util/utility.h"

#include <algorithm>
#include <exception>
#include <filesystem>
#include <latch>
#include <stack>
#include <system_error>
#include <utility>

#include "engine/core/files.h"
#include "engine/core/log.h"
#include "engine/core/thread_pool.h"
#include "engine/http/http_request.h"
#include "engine/scene/application.h"
#include "engine/scene/engine.h"
#include "engine/tween/tween.h"
#include "sched/main_thread.h"
#include "security/digest.h"
#include "util/clipboard.h"

namespace Vesperin {

namespace fs = std::filesystem;

namespace {

struct HookEntry {
  uint64_t id;
  Utility::BeforeDestroyHook hook;
};

// A function-local static is built on first use, so a hook added from another file's static
// initialiser still finds a constructed list. No lock guards the vector: adding, removing and
// destroying belong on one thread.
std::vector<HookEntry>& Hooks() {
  static std::vector<HookEntry> hooks;
  return hooks;
}

void RunBeforeDestroyHooks(engine::Object* obj) {
  // The object's tweens end first, landing on their end values (their callbacks may still use it).
  engine::Tweens::Kill(obj, true);
  // A copy, so a hook may add or remove hooks.
  const std::vector<HookEntry> hooks = Hooks();
  // Because the loop walks the copy, a hook removed during this pass still runs in it, and one
  // added during it first runs for the next object. An exception from one hook is logged and the
  // rest still get their turn, so the destruction goes ahead.
  for (const auto& h : hooks) {
    try {
      h.hook(obj);
    } catch (const std::exception& e) {
      engine::Log::Exception(e);
    }
  }
}

// The wait and the callback are taken by value so that they live in the coroutine frame.
// References would dangle once the caller returns, as the body goes on long after that. The same
// holds for the two routines below.
engine::Routine YieldRoutine(engine::Wait y, std::function<void()> cb) {
  co_await y;
  if (cb) cb();
}

engine::Routine DelayRoutine(double sec, std::function<void()> cb) {
  co_await engine::WaitSeconds(sec);
  if (cb) cb();
}

// Fetches the URL, writes the body to des and reports the outcome through cb once on each path
// shown: false when the request cannot be started, otherwise ok at the end. ok starts as false and
// turns true only after the write has returned without throwing.
engine::Routine CopyFromStreamingRoutine(std::string url, std::string des, std::function<void(bool)> cb) {
  std::shared_ptr<engine::HttpRequest> request;
  std::shared_ptr<engine::AsyncOperation> op;
  // Only creating and sending are inside the try, because C++ does not allow co_await in a catch
  // handler; the wait therefore stands outside, and a failed start leaves through co_return.
  try {
    request = engine::HttpRequest::Get(url);
    op = request->Send();
  } catch (const std::exception& e) {
    engine::Log::Error(std::string("www.error:") + e.what());
    if (cb) cb(false);
    co_return;
  }
  co_await engine::WaitOperation(op);
  bool ok = false;
  if (request->GetResult() != engine::RequestResult::Success) {
    engine::Log::Error("www.error:" + request->GetError());
  } else {
    // data stays in this scope while the span over it is written, so the bytes outlive the write.
    // With no download handler an empty span is written, giving an empty file.
    std::optional<engine::Bytes> data;
    if (const auto& handler = request->GetDownloadHandler()) data = handler->GetData();
    try {
      engine::WriteFileAtomically(des, data ? engine::ByteSpan(*data) : engine::ByteSpan{});
      ok = true;
    } catch (const engine::FileError& e) {
      engine::Log::Error("[Utility] CopyFromStreaming " + engine::Printable(url) + " to " + engine::Printable(des) +
                         ": " + e.what());
    }
  }
  // The request is released before the callback runs, and this point is reached after a failed
  // transfer or write as well as after a good one.
  request->Dispose();
  if (cb) cb(ok);
}

// A file URL of a local path; bytes outside the unreserved set are percent-encoded.
std::string FileUrl(const std::string& path) {
  static const char* hex = "0123456789ABCDEF";
  std::string url = "file://";
  // The loop variable must be unsigned: with a signed char, bytes from 0x80 up would be negative
  // and hex[c >> 4] would index before the table. A space (0x20) becomes "%20", and the two bytes
  // of "é" (0xC3 0xA9) become "%C3%A9". The slash is kept, so the path structure survives.
  for (unsigned char c : path) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
        c == '.' || c == '~' || c == '/') {
      url.push_back(static_cast<char>(c));
    } else {
      url.push_back('%');
      url.push_back(hex[c >> 4]);
      url.push_back(hex[c & 15]);
    }
  }
  return url;
}

// Byte offset just past the first `count` UTF-8 characters of `s` (s.size() when it has fewer).
size_t CharOffset(std::string_view s, size_t count) {
  size_t chars = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    // Continuation bytes have the form 10xxxxxx and are not counted. For "héllo" and count 2, the
    // lead bytes at 0 and 1 are counted, byte 2 is skipped, and the next lead byte at 3 ends the
    // search with offset 3, so a character is never split.
    if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) {
      if (chars == count) return i;
      ++chars;
    }
  }
  return s.size();
}

// Compares whole path components rather than text, so "/a/bc" is not inside "/a/b" although the
// string starts the same. Equal paths count as inside.
bool IsInside(const fs::path& inner, const fs::path& outer) {
  auto o = outer.begin(), i = inner.begin();
  for (; o != outer.end(); ++o, ++i) {
    if (o->empty()) continue;  // a trailing separator
    if (i == inner.end() || *i != *o) return false;
  }
  return true;
}

}  // namespace

// ---------------------------------------------------------------- sprites and textures

std::shared_ptr<engine::Sprite> Utility::TextureToSprite(const std::shared_ptr<engine::Texture2D>& texture) {
  // The checks throw into the local handler on purpose, so a missing texture, a failed creation
  // and an engine exception share one log line and one null result.
  try {
    if (!engine::IsAlive(texture.get())) throw std::invalid_argument("texture is missing");
    auto sprite = engine::Sprite::Create(
        texture, engine::Rect(0, 0, static_cast<float>(texture->Width()), static_cast<float>(texture->Height())),
        engine::Vector2(0.5f, 0.5f));
    if (!sprite) throw std::runtime_error("sprite could not be made");
    return sprite;
  } catch (const std::exception& e) {
    engine::Log::Info(engine::Format("TextureToSprite Error:{0}", e.what()));
    return nullptr;
  }
}

std::shared_ptr<engine::Sprite> Utility::TextureToSprite(const std::shared_ptr<engine::Texture>& texture) {
  // The cast gives null both for a null pointer and for a texture of another kind, which is why
  // the message looks at the original pointer to tell them apart.
  auto texture2d = std::dynamic_pointer_cast<engine::Texture2D>(texture);
  if (!texture2d) {
    engine::Log::Info(engine::Format("TextureToSprite Error:{0}", texture ? "not a 2D texture" : "texture is missing"));
    return nullptr;
  }
  return TextureToSprite(texture2d);
}

std::shared_ptr<engine::Sprite> Utility::ToSprite(const std::shared_ptr<engine::Texture2D>& texture) {
  // Testing first makes a missing texture a quiet null here, whereas calling TextureToSprite
  // directly would log it.
  if (!engine::IsAlive(texture.get())) return nullptr;
  return TextureToSprite(texture);
}

std::shared_ptr<engine::Sprite> Utility::ToSprite(const std::shared_ptr<engine::Texture>& texture) {
  if (!engine::IsAlive(texture.get())) return nullptr;
  return TextureToSprite(texture);
}

// Builds a new texture in the source's format and leaves the source untouched. Each target pixel
// is one bilinear sample, with no averaging over the area it covers.
std::shared_ptr<engine::Texture2D> Utility::ScaleTexture2D(const std::shared_ptr<engine::Texture2D>& source,
                                                           int targetWidth, int targetHeight) {
  if (!engine::IsAlive(source.get())) return nullptr;
  try {
    auto result = std::make_shared<engine::Texture2D>(targetWidth, targetHeight, source->Format());
    std::vector<engine::Color32> pixels(static_cast<size_t>(targetWidth) * static_cast<size_t>(targetHeight));
    const float w = static_cast<float>(targetWidth), h = static_cast<float>(targetHeight);
    for (int y = 0; y < targetHeight; ++y) {
      for (int x = 0; x < targetWidth; ++x) {
        // The coordinates are x / w and y / h, so with a target width of 4 the samples lie at 0,
        // 0.25, 0.5 and 0.75 and never reach 1. The row index is widened to size_t before
        // multiplying, so a large image does not overflow int.
        pixels[static_cast<size_t>(y) * static_cast<size_t>(targetWidth) + static_cast<size_t>(x)] =
            engine::Color32::FromColor(source->GetPixelBilinear(static_cast<float>(x) / w, static_cast<float>(y) / h));
      }
    }
    result->SetPixels32(pixels);
    result->Apply();
    return result;
  } catch (const std::exception& e) {
    engine::Log::Error(engine::Format("ScaleTexture2D Error:{0}", e.what()));
    return nullptr;
  }
}

std::shared_ptr<engine::Sprite> Utility::ScaleSprite(const std::shared_ptr<engine::Sprite>& sprite, int targetWidth,
                                                     int targetHeight) {
  if (!engine::IsAlive(sprite.get())) return nullptr;
  try {
    auto texture = sprite->GetTexture();
    if (!engine::IsAlive(texture.get())) throw std::invalid_argument("sprite texture is missing");
    const engine::Rect& r = sprite->Rect();
    const int x0 = static_cast<int>(r.x), y0 = static_cast<int>(r.y);
    const int w = static_cast<int>(r.width), h = static_cast<int>(r.height);
    // The sprite's rectangle is first cut out into a texture of its own. Sampling the full texture
    // instead would scale everything on it, including other sprites sharing it. The fractional
    // parts of the rectangle are dropped by the casts.
    auto copy = std::make_shared<engine::Texture2D>(w, h);
    std::vector<engine::Color32> pixels(static_cast<size_t>(w) * static_cast<size_t>(h));
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        pixels[static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x)] =
            texture->GetPixel(x0 + x, y0 + y);
    copy->SetPixels32(pixels);
    auto scaled = ScaleTexture2D(copy, targetWidth, targetHeight);
    if (!scaled) throw std::runtime_error("scaling failed");
    return ToSprite(scaled);
  } catch (const std::exception& e) {
    engine::Log::Info(engine::Format("ScaleSprite Error:{0}", e.what()));
    return nullptr;
  }
}

// ---------------------------------------------------------------- scene objects

engine::SceneObject* Utility::FindSceneObject(std::string_view search) {
  engine::Engine* eng = engine::Engine::TryCurrent();
  if (!eng) return nullptr;
  std::vector<std::string_view> segments;
  for (size_t start = 0;;) {
    const size_t slash = search.find('/', start);
    // Empty segments are kept, so "/A" starts by looking for a root whose name is empty.
    segments.push_back(search.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start));
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  engine::SceneObject* current = nullptr;
  for (engine::SceneObject* root : eng->RootObjects()) {
    // Objects kept across scene loads do not belong to the active scene.
    if (root->SurvivesSceneLoad() || root->IsDestroyed()) continue;
    if (root->GetName() == segments[0]) {
      current = root;
      break;
    }
  }
  for (size_t i = 1; current && i < segments.size(); ++i) {
    engine::SceneObject* next = nullptr;
    for (const auto& child : current->Children()) {
      if (!child->IsDestroyed() && child->GetName() == segments[i]) {
        next = child.get();
        break;
      }
    }
    current = next;
  }
  return current;
}

void Utility::Destroy(engine::Object* obj) { Destroy(obj, 0.0); }

void Utility::Destroy(engine::Object* obj, double t) {
  if (!engine::IsAlive(obj)) return;
  // The tweens end and the hooks run now, even when t delays the destruction itself; hooks
  // therefore see the object while it is still alive.
  RunBeforeDestroyHooks(obj);
  engine::Destroy(obj, t);
}

void Utility::DestroyImmediate(engine::Object* obj) {
  if (!engine::IsAlive(obj)) return;
  RunBeforeDestroyHooks(obj);
  engine::DestroyImmediate(obj);
}

void Utility::DestroyImmediate(engine::Object* obj, bool /*allowDestroyingAssets*/) { DestroyImmediate(obj); }

// Empties go of its children but keeps go itself, and returns it so calls can be chained. Each
// child passes through Destroy and so gets its hooks; one already destroyed is skipped there.
engine::SceneObject* Utility::Clear(engine::SceneObject* go) {
  if (!engine::IsAlive(go)) return go;
  const auto children = go->Children();  // Destroy may run hooks that change the list
  for (const auto& child : children) Destroy(child.get());
  return go;
}

uint64_t Utility::AddBeforeDestroyHook(BeforeDestroyHook hook) {
  // Ids start at 1 and are not reused after a removal. An empty hook still uses up an id but is
  // not stored, so removing that id later simply finds nothing.
  static uint64_t nextId = 1;
  const uint64_t id = nextId++;
  if (hook) Hooks().push_back({id, std::move(hook)});
  return id;
}

void Utility::RemoveBeforeDestroyHook(uint64_t id) {
  auto& hooks = Hooks();
  std::erase_if(hooks, [id](const HookEntry& h) { return h.id == id; });
}

// ---------------------------------------------------------------- clipboard

void Utility::PasteBoardWrite(std::string_view str) { Clipboard::Write(str); }

std::string Utility::PasteBoardRead() { return Clipboard::Read(); }

// ---------------------------------------------------------------- frame-stepped helpers

DummyComponent* Utility::getSharedInstance() {
  DummyComponent* host = SharedRoutineHost("SharedUtility");
  // The handle is refreshed on each successful call, so it follows the host if a different one is
  // returned. When no host can be had, it keeps its earlier value.
  if (host) SharedUtilityObject = engine::Handle<engine::SceneObject>(host->GetSceneObject());
  return host;
}

namespace {
// The common way onto the shared host. Without a host it logs and returns an empty handle, so
// callers must be ready for one that stands for no routine.
engine::RoutineHandle StartShared(engine::Routine routine) {
  DummyComponent* host = Utility::getSharedInstance();
  if (!host) {
    engine::Log::Error("[Utility] the shared routine host could not be made");
    return {};
  }
  return host->StartRoutine(std::move(routine));
}
}  // namespace

engine::RoutineHandle Utility::Yield(engine::Wait y, std::function<void()> cb) {
  return StartShared(YieldRoutine(std::move(y), std::move(cb)));
}

engine::RoutineHandle Utility::Yield(std::shared_ptr<engine::AsyncOperation> y, std::function<void()> cb) {
  return Yield(engine::WaitOperation(std::move(y)), std::move(cb));
}

engine::RoutineHandle Utility::DelayAction(engine::Behaviour* component, double sec, std::function<void()> cb) {
  // The given component hosts this routine, so a missing one is an error instead of a reason to
  // fall back to the shared host.
  if (!engine::IsAlive(component)) {
    engine::Log::Error("[Utility] DelayAction: the component is missing");
    return {};
  }
  return component->StartRoutine(DelayRoutine(sec, std::move(cb)));
}

engine::RoutineHandle Utility::StartRoutine(engine::Routine routine) { return StartShared(std::move(routine)); }

void Utility::StartEditorRoutine(std::function<void()> /*update*/, std::function<void()> /*end*/) {}

void Utility::AsyncAction(std::function<void()> allDone, std::vector<std::function<void()>> actions) {
  // Empty functions go first so that the latch count equals the number of tasks submitted: three
  // actions with one empty give a count of 2. If nothing is left, the wait is skipped and allDone
  // is queued at once.
  std::erase_if(actions, [](const std::function<void()>& a) { return !a; });
  if (!actions.empty()) {
    // Shared with the tasks, so the last one's count_down never touches a latch already gone.
    auto queued = std::make_shared<std::latch>(static_cast<std::ptrdiff_t>(actions.size()));
    for (auto& action : actions) {
      // The lambda is mutable because moving action out changes the captured copy. The catch keeps
      // an exception from skipping count_down, without which the wait below would never end.
      engine::ThreadPool::Shared().Submit([queued, action = std::move(action)]() mutable {
        try {
          MainThread::executeInUpdate(std::move(action));
        } catch (const std::exception& e) {
          engine::Log::Exception(e);
        }
        queued->count_down();
      });
    }
    // Blocks the calling thread until each action has been handed to MainThread, not until it has
    // run. Only then is allDone handed over, so it enters after them.
    queued->wait();
  }
  if (allDone) MainThread::executeInUpdate(std::move(allDone));
}

// ---------------------------------------------------------------- digests

std::string Utility::StringMD5(std::string_view str) { return security::Md5Hex(str); }

std::string Utility::ByteMD5(engine::ByteSpan data) { return security::Md5Hex(data); }

std::string Utility::FileMD5(const std::string& filepath) { return security::FileMd5Hex(filepath); }

// ---------------------------------------------------------------- files

bool Utility::CopyDirectory(const std::string& source, const std::string& target,
                            const std::vector<std::string>& ignoreFileExt) {
  std::error_code ec;
  if (!fs::is_directory(source, ec)) {
    engine::Log::Error("[Utility] CopyDirectory: no directory " + engine::Printable(source));
    return false;
  }
  // Canonical paths resolve links and "..", so the inside test compares real places; the weak form
  // also accepts a target that does not exist yet. Copying into a folder within the source would
  // keep finding its own output. If either path cannot be resolved, the test is passed over.
  const fs::path from = fs::weakly_canonical(source, ec);
  const fs::path to = ec ? fs::path(target) : fs::weakly_canonical(target, ec);
  if (!ec && IsInside(to, from)) {
    engine::Log::Error("[Utility] CopyDirectory: the target " + engine::Printable(target) + " lies inside the source " +
                       engine::Printable(source));
    return false;
  }
  // A plain, case-sensitive match on the end of the file name: ".txt" leaves out "a.txt" but not
  // "a.TXT". Empty entries are passed over, as they would match every name. Directories are not
  // filtered.
  auto ignored = [&](const std::string& name) {
    return std::any_of(ignoreFileExt.begin(), ignoreFileExt.end(), [&](const std::string& ext) {
      return !ext.empty() && name.size() >= ext.size() && name.compare(name.size() - ext.size(), ext.size(), ext) == 0;
    });
  };

  // From here on a failure is logged and remembered in ok while the copy carries on, so false can
  // mean a partly filled target.
  bool ok = true;
  std::stack<Folders> pending;
  pending.push({source, target});
  while (!pending.empty()) {
    // Copied rather than referenced, because pop destroys the top element and f is still needed
    // for the whole listing.
    const Folders f = pending.top();
    pending.pop();
    fs::create_directories(f.Target, ec);
    if (ec) {
      engine::Log::Error("[Utility] CopyDirectory: cannot create " + engine::Printable(f.Target) + ": " + ec.message());
      ok = false;
      continue;
    }
    fs::directory_iterator it(f.Source, ec), end;
    for (; !ec && it != end; it.increment(ec)) {
      const fs::directory_entry& entry = *it;
      const std::string name = entry.path().filename().string();
      std::error_code e2;
      const bool link = entry.is_symlink(e2);
      if (entry.is_directory(e2)) {
        // Linked directories are not followed, since a link back to a parent would make the walk
        // endless. A link to a regular file passes the test below and its contents are copied.
        if (!link) pending.push({(fs::path(f.Source) / name).string(), (fs::path(f.Target) / name).string()});
        continue;
      }
      if (!entry.is_regular_file(e2) || ignored(name)) continue;
      fs::copy_file(entry.path(), fs::path(f.Target) / name, fs::copy_options::overwrite_existing, e2);
      if (e2) {
        engine::Log::Error("[Utility] CopyDirectory: cannot copy " + engine::Printable(entry.path().string()) + ": " +
                           e2.message());
        ok = false;
      }
    }
    if (ec) {
      engine::Log::Error("[Utility] CopyDirectory: cannot list " + engine::Printable(f.Source) + ": " + ec.message());
      ok = false;
      ec.clear();
    }
  }
  return ok;
}

engine::RoutineHandle Utility::CopyFromStreaming(const std::string& fileName, const std::string& des,
                                                 std::function<void(bool)> cb) {
  std::string base = engine::Application::StreamingAssetsPath();
  std::string name = fileName;
  // Only a doubled slash is handled here; none is inserted, so when the base does not end in one,
  // fileName has to start with it.
  if (!base.empty() && base.back() == '/' && !name.empty() && name.front() == '/') name.erase(0, 1);
  const std::string url = base.find("://") != std::string::npos ? base + name : FileUrl(base + name);
  return StartShared(CopyFromStreamingRoutine(url, des, std::move(cb)));
}

void Utility::FileDelete(const std::string& path) {
  std::error_code ec;
  // symlink_status looks at the link itself, so a link whose target is gone still counts as
  // present and is removed. A path that does not exist returns without a log line.
  if (!fs::exists(fs::symlink_status(path, ec))) return;
  fs::remove(path, ec);
  if (ec) engine::Log::Error("[Utility] FileDelete " + engine::Printable(path) + ": " + ec.message());
}

// ---------------------------------------------------------------- strings and logging

std::string Utility::Truncate(std::string_view value, int maxChars) {
  // maxChars counts UTF-8 characters and a negative value acts as 0. The dots come on top of the
  // limit: "héllo" with 2 gives "hé...", while "abc" with 3 is returned unchanged.
  const size_t keep = static_cast<size_t>(std::max(maxChars, 0));
  const size_t cut = CharOffset(value, keep);
  if (cut >= value.size()) return std::string(value);
  return std::string(value.substr(0, cut)) + "...";
}

std::string Utility::ToString(const engine::FormatArg& obj) { return obj.IsNull() ? "nil" : engine::FormatValue(obj); }

std::string Utility::ToString(const engine::Object* obj) {
  if (!engine::IsAlive(obj)) return "nil";
  return obj->GetName() + " (" + std::string(obj->GetTypeName()) + ")";
}

std::string Utility::ToStringTruncate(const engine::FormatArg& obj, int maxChars) {
  return Truncate(ToString(obj), maxChars);
}

// Each value is cut separately and followed by a tab, the last one included. With maxChars 2, the
// text "abc" and a null give "ab...", a tab, "ni...", a tab, because "nil" is shortened like other
// text.
std::string Utility::ToStringsTruncate(int maxChars, const std::vector<engine::FormatArg>& objs) {
  std::string out;
  for (const auto& o : objs) {
    out += ToStringTruncate(o, maxChars);
    out.push_back('\t');
  }
  return out;
}

void Utility::LogObjectsTruncate(int type, int maxChars, const std::vector<engine::FormatArg>& objs) {
  const std::string text = ToStringsTruncate(maxChars, objs);
  if (type == 0)
    engine::Log::Error(text);
  else if (type == 2)
    engine::Log::Warning(text);
  else
    engine::Log::Info(text);
}

// Matches keep their input order and duplicates, and the comparison is by exact bytes. An empty
// prefix returns the full list; EndsWith works the same way.
std::vector<std::string> Utility::StartsWith(const std::vector<std::string>& strings, std::string_view prefix) {
  std::vector<std::string> out;
  for (const auto& s : strings)
    if (std::string_view(s).starts_with(prefix)) out.push_back(s);
  return out;
}

std::vector<std::string> Utility::EndsWith(const std::vector<std::string>& strings, std::string_view suffix) {
  std::vector<std::string> out;
  for (const auto& s : strings)
    if (std::string_view(s).ends_with(suffix)) out.push_back(s);
  return out;
}

std::vector<std::string> Utility::Replace(const std::vector<std::string>& strings, std::string_view a,
                                          std::string_view b) {
  // An empty pattern would be found at every position without moving pos forward, so the loop
  // below would not end.
  if (a.empty()) return strings;
  std::vector<std::string> out;
  out.reserve(strings.size());
  for (const auto& s : strings) {
    std::string r;
    size_t pos = 0;
    // The search resumes after the hit in the original string, so replaced text is never searched
    // again: replacing "a" with "aa" ends. Hits do not overlap; in "aaa", replacing "aa" with "b"
    // gives "ba".
    for (size_t hit; (hit = s.find(a, pos)) != std::string::npos; pos = hit + a.size()) {
      r.append(s, pos, hit - pos);
      r.append(b);
    }
    r.append(s, pos);
    out.push_back(std::move(r));
  }
  return out;
}

// Works on its own copy and returns it, leaving the caller's list alone unless it was moved in.
// The order is by byte value, so "B" comes before "a".
std::vector<std::string> Utility::Sort(std::vector<std::string> strings) {
  std::stable_sort(strings.begin(), strings.end());
  return strings;
}

}  // namespace Vesperin
