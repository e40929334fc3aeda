#pragma once
// Parameter names read from the binding sources at build time (tools/param_scan.cpp), for the
// editor stubs: per bound member ("Vesperin.MainThread.AddTick"), every parameter list a
// declaration of its callable gives, names comma-separated ("" for an unnamed parameter).

#include <cstddef>
#include <span>

namespace script {

struct ScannedParams {
  const char* qualified;
  size_t count;
  const char* names;
};

[[nodiscard]] std::span<const ScannedParams> ScannedParamNames();

}  // namespace script
