// The export lists for scripts: each list class with its two read-only lists of type names,
// LuaCallHost2 (types the scripts call) and HostCallLua2 (callback types).

#include "host/export_lists.h"
#include "script/bind.h"

namespace Vesperin {
namespace {

template <class List>
void BindList(const char* name) {
  script::Bind<List>(name)
      .StaticField("LuaCallHost2", &List::LuaCallHost2)
      .StaticField("HostCallLua2", &List::HostCallLua2);
}

const script::Registrar kExportListBindings([] {
  BindList<::ScriptExport_SocketIOClient>("ScriptExport_SocketIOClient");
  BindList<WebCacheS>("Vesperin.WebCacheS");
  BindList<::FBManagerS>("FBManagerS");
  BindList<::FCMManagerS>("FCMManagerS");
  BindList<::EventTrackManagerS>("EventTrackManagerS");
});

}  // namespace
}  // namespace Vesperin
