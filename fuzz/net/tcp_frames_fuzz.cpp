// The TCP frame cutter over reads cut at any byte: the frames taken out, in order, are exactly
// the frames a single pass over the whole stream takes, and the rest is an unfinished frame.

#include <cstdint>
#include <cstdlib>

#include "net/tcp/tcp_client.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const std::size_t step = data[0] % 17 + 1;  // read size
  engine::Bytes whole(data + 1, data + size);
  engine::Bytes all = whole;
  auto expected = tcp::CutFrames(all);
  engine::Bytes buffer;
  std::vector<engine::Bytes> got;
  for (std::size_t at = 0; at < whole.size(); at += step) {
    buffer.insert(buffer.end(), whole.begin() + at, whole.begin() + std::min(whole.size(), at + step));
    for (auto& f : tcp::CutFrames(buffer)) got.push_back(std::move(f));
  }
  if (got != expected || buffer != all) std::abort();
  if (buffer.size() >= 2 && buffer.size() - 2 >= std::size_t(buffer[0] | buffer[1] << 8)) std::abort();
  for (const auto& f : got) {
    auto framed = tcp::Frame(f);
    if (!framed || framed->size() != f.size() + 2) std::abort();
  }
  return 0;
}
