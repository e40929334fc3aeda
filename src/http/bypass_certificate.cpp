/*
 * Decides whether a server's certificates are acceptable for the host named in a request's URL.
 * Attach gives a request a hook holding a copy of its URL; the hook's validation methods reduce
 * that URL to a host and pass it with the DER certificates to Verify. Verify parses them, takes
 * the shared trust store, sets purpose, time and expected name, and only then runs OpenSSL's
 * check, with failures on the way returned as false. The cached trust store is shared between
 * calls and guarded by a mutex.
 */
#include "http/bypass_certificate.h"

#include <arpa/inet.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

#include <chrono>
#include <cstdlib>
#include <mutex>

#include "engine/core/ascii.h"
#include "engine/core/clock.h"
#include "engine/core/log.h"

namespace Vesperin {

namespace {

struct X509Free {
  void operator()(X509* x) const { X509_free(x); }
};
struct StoreFree {
  void operator()(X509_STORE* s) const { X509_STORE_free(s); }
};
struct CtxFree {
  void operator()(X509_STORE_CTX* c) const { X509_STORE_CTX_free(c); }
};
// Frees the certificates along with the stack, so whatever is pushed onto it belongs to it.
struct StackFree {
  void operator()(STACK_OF(X509) * s) const { sk_X509_pop_free(s, X509_free); }
};
using X509Ptr = std::unique_ptr<X509, X509Free>;

X509Ptr ParseDer(engine::ByteSpan der) {
  // d2i_X509 moves this pointer past the bytes it consumed, which lets the end comparison detect
  // leftover data.
  const unsigned char* p = der.data();
  X509Ptr cert(d2i_X509(nullptr, &p, static_cast<long>(der.size())));
  if (cert && p != der.data() + der.size()) cert.reset();  // trailing bytes: not one certificate
  return cert;
}

std::string EnvOrEmpty(const char* name) {
  const char* v = std::getenv(name);
  return v ? std::string(v) : std::string();
}

// The trust store of OpenSSL's default locations, loaded once per location setting.
class TrustStore {
 public:
  std::shared_ptr<X509_STORE> Get() {
    // The newline keeps the two settings apart: "a" with "bc" and "ab" with "c" give different
    // keys.
    std::string key = EnvOrEmpty("SSL_CERT_FILE") + '\n' + EnvOrEmpty("SSL_CERT_DIR");
    std::lock_guard lock(mutex_);
    if (store_ && key == key_) return store_;
    X509_STORE* s = X509_STORE_new();
    if (!s) return nullptr;
    if (X509_STORE_set_default_paths(s) != 1) {
      X509_STORE_free(s);
      return nullptr;
    }
    // Store and key change only after a successful load, so a failed one is retried on the next
    // call. Callers still holding the old store keep it alive through their shared pointer.
    store_ = std::shared_ptr<X509_STORE>(s, StoreFree{});
    key_ = std::move(key);
    return store_;
  }

 private:
  std::mutex mutex_;
  std::shared_ptr<X509_STORE> store_;
  std::string key_;
};

TrustStore& Trust() {
  static TrustStore* t = new TrustStore();  // used by the network thread until the process ends
  return *t;
}

bool IsIpLiteral(const std::string& host) {
  unsigned char buf[16];
  return inet_pton(AF_INET, host.c_str(), buf) == 1 || inet_pton(AF_INET6, host.c_str(), buf) == 1;
}

bool Verify(const std::vector<engine::Bytes>& chain, const std::string& host) {
  // An empty host must be refused here, because OpenSSL skips the name check when given an empty
  // name.
  if (chain.empty() || host.empty()) return false;
  X509Ptr leaf = ParseDer(chain.front());
  if (!leaf) return false;
  std::unique_ptr<STACK_OF(X509), StackFree> untrusted(sk_X509_new_null());
  if (!untrusted) return false;
  for (size_t i = 1; i < chain.size(); ++i) {
    X509Ptr c = ParseDer(chain[i]);
    if (!c) return false;
    if (sk_X509_push(untrusted.get(), c.get()) <= 0) return false;
    // The stack owns the certificate only once the push succeeded; before that the smart pointer
    // still frees it.
    c.release();
  }
  auto store = Trust().Get();
  if (!store) return false;
  // Declared after the leaf, the stack and the store, so it is destroyed before the objects it
  // refers to.
  std::unique_ptr<X509_STORE_CTX, CtxFree> ctx(X509_STORE_CTX_new());
  if (!ctx || X509_STORE_CTX_init(ctx.get(), store.get(), leaf.get(), untrusted.get()) != 1) return false;
  X509_VERIFY_PARAM* param = X509_STORE_CTX_get0_param(ctx.get());
  X509_VERIFY_PARAM_set_purpose(param, X509_PURPOSE_SSL_SERVER);
  auto wall = engine::Clock::Current().WallNow();
  X509_VERIFY_PARAM_set_time(
      param, static_cast<time_t>(std::chrono::duration_cast<std::chrono::seconds>(wall.time_since_epoch()).count()));
  // Certificates list IP addresses and DNS names as different kinds of entry, so each needs its
  // own matching call.
  if (IsIpLiteral(host)) {
    if (X509_VERIFY_PARAM_set1_ip_asc(param, host.c_str()) != 1) return false;
  } else {
    // A wildcard must fill a whole label: "*.example.com" can match, "w*.example.com" cannot.
    X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
    if (X509_VERIFY_PARAM_set1_host(param, host.c_str(), host.size()) != 1) return false;
  }
  return X509_verify_cert(ctx.get()) == 1;
}

}  // namespace

BypassCertificate::BypassCertificate(const std::shared_ptr<engine::HttpRequest>& request, std::string requestUrl)
    : mRequest(request), url(std::move(requestUrl)) {}

bool BypassCertificate::ValidateCertificate(engine::ByteSpan certificateData) const {
  return Verify({engine::Bytes(certificateData.begin(), certificateData.end())}, HostOf(url));
}

bool BypassCertificate::ValidateChainFor(const std::vector<engine::Bytes>& chain) const {
  return Verify(chain, HostOf(url));
}

bool BypassCertificate::ValidateChain(const std::vector<engine::Bytes>& chain, std::string_view) {
  // The host argument is ignored in favour of the one in `url`.
  return ValidateChainFor(chain);
}

std::string BypassCertificate::HostOf(std::string_view u) {
  auto scheme = u.find("://");
  if (scheme == std::string_view::npos) return {};
  std::string_view rest = u.substr(scheme + 3);
  // The path goes first, so that an '@' or ':' inside it is not taken for part of the authority.
  rest = rest.substr(0, rest.find_first_of("/?#"));
  if (auto at = rest.rfind('@'); at != std::string_view::npos) rest.remove_prefix(at + 1);
  if (rest.starts_with('[')) {
    auto close = rest.find(']');
    if (close == std::string_view::npos) return {};
    return std::string(rest.substr(1, close - 1));
  }
  rest = rest.substr(0, rest.find(':'));
  return engine::ascii::Lower(rest);
}

void BypassCertificate::Attach(const std::shared_ptr<engine::HttpRequest>& request) {
  if (!request) return;
  request->SetCertificateHook(std::make_shared<BypassCertificate>(request, request->GetUrl()));
}

}  // namespace Vesperin
