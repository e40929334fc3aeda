// The script loaders and the pack record for scripts: Vesperin.Loader and its six platform
// classes, and Vesperin.LuaSourceFile. `filepath` and `filename` are in/out in C++, so Load and
// TryLoadByPath return the source (or nil) and then the name as the loader rewrote it. `map` is a
// read-only view: a table of module name -> copy of the record; `isInited` is read-only.
// The loader GameApp uses is GameApp.luaLoader; loaders a script makes are its own.

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <tuple>

#include "loaders/editor_loader.h"
#include "loaders/loader.h"
#include "loaders/lua_source_file.h"
#include "loaders/mobile_loader.h"
#include "loaders/webgl_loader.h"
#include "loaders/windows_loader.h"
#include "script/bind.h"

namespace Vesperin {
namespace {

using Source = std::optional<engine::Bytes>;

template <class L>
std::map<std::string, LuaSourceFile> RecordsOf(const L& loader) {
  return {loader.Records().begin(), loader.Records().end()};
}

// The members every concrete loader class adds to its base: a constructor.
template <class L, class Base>
void BindLeaf(const char* name) {
  script::Bind<L>(name).template Extends<Base>().template Constructor<>();
}

const script::Registrar kLoaderBindings([] {
  script::Bind<LuaSourceFile>("Vesperin.LuaSourceFile")
      .Constructor<>()
      .Field("code", &LuaSourceFile::code)
      .Field("OutFile", &LuaSourceFile::OutFile)
      .Field("State", &LuaSourceFile::State)
      .Method("ToString", &LuaSourceFile::ToString)
      .Static("FromJson", [](std::string_view json) { return LuaSourceFile::FromJson(json); });

  script::Bind<Loader>("Vesperin.Loader")
      .Method("Load",
              [](Loader& l, std::string filepath) {
                Source source = l.Load(filepath);
                return std::tuple<Source, std::string>(std::move(source), std::move(filepath));
              })
      .Method("Release", &Loader::Release)
      .Static("Create", [] { return std::shared_ptr<Loader>(Loader::Create()); })
      .Static("ClassFor", &Loader::ClassFor);

  script::Bind<MobileLoader>("Vesperin.MobileLoader")
      .Extends<Loader>()
      .Constructor<>()
      .Property("isInited", &MobileLoader::IsInited)
      .Property("map", [](const MobileLoader& l) { return RecordsOf(l); })
      .Method("Init", &MobileLoader::Init)
      .Method("TryLoadByPath",
              [](MobileLoader& l, const std::string& filepath, std::string filename) {
                Source source = l.TryLoadByPath(filepath, filename);
                return std::tuple<Source, std::string>(std::move(source), std::move(filename));
              })
      .Method("loadFile", &MobileLoader::loadFile)
      .Static("loadBuiltint", &MobileLoader::loadBuiltint);
  BindLeaf<AndroidLoader, MobileLoader>("Vesperin.AndroidLoader");
  BindLeaf<iOSLoader, MobileLoader>("Vesperin.iOSLoader");

  script::Bind<EditorLoader>("Vesperin.EditorLoader")
      .Extends<Loader>()
      .Constructor<>()
      .Property("isInited", &EditorLoader::IsInited)
      .Property("map", [](const EditorLoader& l) { return RecordsOf(l); })
      .Method("Init", &EditorLoader::Init)
      .Method("TryLoadByPath", [](EditorLoader& l, std::string R, std::string filename) {
        Source source = l.TryLoadByPath(std::move(R), filename);
        return std::tuple<Source, std::string>(std::move(source), std::move(filename));
      });
  BindLeaf<WindowsLoader, Loader>("Vesperin.WindowsLoader");
  BindLeaf<WebGLLoader, Loader>("Vesperin.WebGLLoader");
});

}  // namespace
}  // namespace Vesperin
