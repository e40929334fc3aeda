// Vesperin.BypassCertificate for scripts: the certificate hook that req:SkipSSLVerify() attaches.
// Vesperin.BypassCertificate(req) makes one for a request without attaching it. `mRequest` and
// `url` are read-only: the hook judges the server against `url`, so a script must not retarget it.

#include <memory>
#include <string>

#include "engine/core/bytes.h"
#include "engine/http/http_request.h"
#include "http/bypass_certificate.h"
#include "script/bind.h"

namespace Vesperin {
namespace {

const script::Registrar kBypassCertificateBinding([] {
  script::Bind<BypassCertificate>("Vesperin.BypassCertificate")
      .Factory([](engine::HttpRequest& request) {
        auto shared = std::static_pointer_cast<engine::HttpRequest>(request.shared_from_this());
        return std::make_shared<BypassCertificate>(shared, shared->GetUrl());
      })
      .Property("mRequest", [](const BypassCertificate& b) { return b.mRequest; })
      .Property("url", [](const BypassCertificate& b) { return b.url; })
      .Method("ValidateCertificate", [](const BypassCertificate& b, const engine::Bytes& certificateData) {
        return b.ValidateCertificate(certificateData);
      });
});

}  // namespace
}  // namespace Vesperin
