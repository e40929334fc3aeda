#pragma once
// The certificate hook that requests of the fetch routines carry. Despite the name it bypasses
// nothing: a hook replaces the HTTP client's own verification, so this one performs the standard
// checks itself (chain to a trusted root of the system store, every certificate within its
// validity dates, leaf names matching the host of `url`). Validity is judged at the engine
// clock's wall time. Trust anchors come from OpenSSL's default locations (SSL_CERT_FILE and
// SSL_CERT_DIR are honoured); the loaded store is kept and rebuilt only when those change.
//
// Runs on the HTTP network thread: it touches no engine object, only its own copies.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/bytes.h"
#include "engine/core/object.h"
#include "engine/http/certificate_hook.h"
#include "engine/http/http_request.h"

namespace Vesperin {

class BypassCertificate final : public engine::CertificateHook {
 public:
  BypassCertificate(const std::shared_ptr<engine::HttpRequest>& request, std::string requestUrl);

  // The request the hook was made for (weak: the request owns its hook).
  engine::Handle<engine::HttpRequest> mRequest;
  std::string url;

  // `certificateData`: the server's leaf certificate, DER encoded. True when the standard checks
  // accept it with no intermediate certificates.
  [[nodiscard]] bool ValidateCertificate(engine::ByteSpan certificateData) const;
  // The same checks over the chain the server sent (leaf first); the host is taken from `url`.
  [[nodiscard]] bool ValidateChainFor(const std::vector<engine::Bytes>& chain) const;

  bool Validate(engine::ByteSpan certificate) override { return ValidateCertificate(certificate); }
  bool ValidateChain(const std::vector<engine::Bytes>& chain, std::string_view host) override;

  // Gives `request` a new hook made for it and its URL (nothing for null).
  static void Attach(const std::shared_ptr<engine::HttpRequest>& request);

  // The host part of an absolute URL ("[::1]" gives "::1"); empty when there is none.
  [[nodiscard]] static std::string HostOf(std::string_view url);
};

}  // namespace Vesperin
