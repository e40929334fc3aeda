// Async for scripts: Vesperin.Async.Run(a, b, c) or Run({a, b, c}); steps are
// function(err, next, args) and call next(err, args); args travel as sequence tables.

#include "sched/async.h"
#include "script/bind.h"

namespace Vesperin {
namespace {

const script::Registrar kAsyncBindings([] {
  script::Bind<Async>("Vesperin.Async").Static("Run", [](script::Variadic<Async::Callback> steps) {
    return Async::Run(
        std::vector<Async::Callback>(std::make_move_iterator(steps.begin()), std::make_move_iterator(steps.end())));
  });
  // Only made by Run, so it needs no table of its own (a class table cannot hold a nested one).
  script::Bind<Async::Context>("Vesperin.Async.Context")
      .Field("onComplete", &Async::Context::onComplete)
      .Field("callbacks", &Async::Context::callbacks)
      .Field("isStart", &Async::Context::isStart)
      .Field("lastErr", &Async::Context::lastErr)
      .Method("Begin", &Async::Context::Begin)
      .Method("OnComplete", &Async::Context::OnComplete)
      .Method("Next", [](Async::Context& ctx, std::optional<Async::Args> args) { ctx.Next(std::move(args)); })
      .Info()
      .published = false;

  // Names and callback types for the editor stubs.
  const char* step = "...: fun(err: any, nextStep: fun(err: any, args: any[]|nil), args: any[])";
  script::Bind<Async>("Vesperin.Async").Params("Run", {step});
  script::Bind<Async::Context>("Vesperin.Async.Context")
      .Params("OnComplete", {"callback: fun(err: any, args: any[])"});
});

}  // namespace
}  // namespace Vesperin
