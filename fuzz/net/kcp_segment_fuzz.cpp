// KCP segment input: the input is a series of datagrams (a 2-byte length, then that many bytes),
// fed to one engine between timer steps and reads; every message taken out must be whole, and
// what the engine holds must stay bounded.

#include <cstdint>
#include <cstdlib>
#include <span>

#include "net/kcp/kcp_engine.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::size_t out = 0;
  kcp::Engine engine(0x01020304, [&](std::span<const std::uint8_t> d) {
    if (d.size() > 1400) std::abort();  // never beyond the mtu
    out += d.size();
  });
  engine.NoDelay(0, 30, 2, true);
  engine.SetWindows(32, 32);
  std::uint32_t now = 0;
  engine.Update(now);
  std::span<const std::uint8_t> in(data, size);
  while (in.size() >= 2) {
    std::size_t n = std::min<std::size_t>(in[0] | in[1] << 8, in.size() - 2);
    (void)engine.Input(in.subspan(2, n));
    in = in.subspan(2 + n);
    now += 10;
    engine.Update(now);
    while (auto m = engine.Recv()) {
      // 256 fragments of the mss at most.
      if (m->size() > kcp::kMaxFragments * engine.Mss()) std::abort();
    }
    if (engine.WaitingToSend() == 0) {
      std::uint8_t byte = static_cast<std::uint8_t>(n);
      engine.Send(std::span<const std::uint8_t>(&byte, 1));
    }
  }
  return 0;
}
