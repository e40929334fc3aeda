#pragma once
// Decides whether a TLS connection may proceed. When a request carries a hook, the hook replaces
// the default verification (chain to the system's CA store and host name): it alone decides.
//
// Both methods run on the HTTP network thread, during the TLS handshake, so an implementation
// must not touch engine objects or the script environment and must be safe to call while the
// main thread runs. A connection checked by a hook is never reused by another request, so every
// request with a hook sees the certificate of its own handshake.

#include <string_view>
#include <vector>

#include "engine/core/bytes.h"

namespace engine {

class CertificateHook {
 public:
  virtual ~CertificateHook() = default;
  // `certificate`: the server's leaf certificate, DER encoded. True lets the connection proceed.
  virtual bool Validate(ByteSpan certificate) = 0;
  // The chain as the server sent it (leaf first, DER each) and the host name of the URL. The
  // default asks Validate with the leaf; override to check the whole chain.
  virtual bool ValidateChain(const std::vector<Bytes>& chain, std::string_view /*host*/) {
    return !chain.empty() && Validate(chain.front());
  }
};

}  // namespace engine
