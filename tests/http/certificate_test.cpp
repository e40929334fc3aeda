// The certificate hook's checks over chains made here with OpenSSL, trusted through a root file
// named by SSL_CERT_FILE, judged at the manual clock's wall time.

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "http/bypass_certificate.h"
#include "webcache_fixture.h"

namespace webcache_test {
namespace {

using Vesperin::BypassCertificate;

// Owns one key and its certificate and frees both at the end of the scope. It is filled in place
// and handed on by reference or pointer, because a copy would free the same objects twice. OpenSSL
// accepts null in both free calls, so one that was never issued is fine.
struct Issued {
  EVP_PKEY* key = nullptr;
  X509* cert = nullptr;
  ~Issued() {
    X509_free(cert);
    EVP_PKEY_free(key);
  }
  [[nodiscard]] engine::Bytes Der() const {
    // The first call only measures the DER length. The second writes the bytes and moves its
    // pointer past them, which is why it gets a separate variable.
    int n = i2d_X509(cert, nullptr);
    engine::Bytes out(static_cast<size_t>(n));
    unsigned char* p = out.data();
    i2d_X509(cert, &p);
    return out;
  }
};

// Both certificates go into the context so that extension values can refer to the subject or the
// issuer. X509_add_ext stores a copy, so the extension made here is still freed here; -1 appends
// it at the end.
void AddExt(X509* cert, X509* issuer, int nid, const char* value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
  ASSERT_NE(ext, nullptr);
  X509_add_ext(cert, ext, -1);
  X509_EXTENSION_free(ext);
}

// A certificate for `cn`, signed by `issuer` (self-signed when null), valid from `from` to `to`
// seconds around `now`.
void Issue(Issued& out, const char* cn, const Issued* issuer, bool ca, const char* san, time_t now, long from,
           long to) {
  out.key = EVP_EC_gen("P-256");
  ASSERT_NE(out.key, nullptr);
  out.cert = X509_new();
  // The field counts from zero, so 2 stands for X.509 version 3, the one that allows extensions.
  X509_set_version(out.cert, 2);
  // Shared by all calls, so no two certificates made in one run carry the same serial number.
  static long serial = 1;
  ASN1_INTEGER_set(X509_get_serialNumber(out.cert), serial++);
  ASN1_TIME_set(X509_getm_notBefore(out.cert), now + from);
  ASN1_TIME_set(X509_getm_notAfter(out.cert), now + to);
  X509_NAME* name = X509_get_subject_name(out.cert);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(cn), -1, -1, 0);
  // When self-signed, the certificate is its own issuer, so its subject name has to be filled in
  // before it is copied into the issuer field below.
  X509* issuerCert = issuer ? issuer->cert : out.cert;
  X509_set_issuer_name(out.cert, X509_get_subject_name(issuerCert));
  X509_set_pubkey(out.cert, out.key);
  AddExt(out.cert, issuerCert, NID_basic_constraints, ca ? "critical,CA:TRUE" : "critical,CA:FALSE");
  // Only a CA may sign other certificates; a leaf gets digitalSignature alone, which is what makes
  // the chain through byLeaf unacceptable.
  AddExt(out.cert, issuerCert, NID_key_usage, ca ? "critical,keyCertSign,cRLSign" : "critical,digitalSignature");
  if (!ca) AddExt(out.cert, issuerCert, NID_ext_key_usage, "serverAuth");
  if (san) AddExt(out.cert, issuerCert, NID_subject_alt_name, san);
  // Signing comes last because the signature covers all the fields and extensions set above.
  // X509_sign returns the signature's size, or 0 on failure.
  ASSERT_GT(X509_sign(out.cert, issuer ? issuer->key : out.key, EVP_sha256()), 0);
}

class CertificateTest : public WebCacheTest {
 protected:
  void SetUp() override {
    WebCacheTest::SetUp();
    // Validity periods are laid around the manual clock's time and not the machine's, since the
    // hook judges by that clock.
    now_ = static_cast<time_t>(
        std::chrono::duration_cast<std::chrono::seconds>(clock_->WallNow().time_since_epoch()).count());
    Issue(root_, "Test Root", nullptr, true, nullptr, now_, -86400 * 30, 86400 * 30);
    auto rootFile = dir_ / "root.pem";
    FILE* f = std::fopen(rootFile.string().c_str(), "w");
    ASSERT_NE(f, nullptr);
    PEM_write_X509(f, root_.cert);
    std::fclose(f);
    // This folder stays empty. Pointing SSL_CERT_DIR at it keeps roots installed on the machine
    // from being trusted alongside the test root.
    std::filesystem::create_directories(dir_ / "certs");
    setenv("SSL_CERT_FILE", rootFile.string().c_str(), 1);
    setenv("SSL_CERT_DIR", (dir_ / "certs").string().c_str(), 1);
  }
  // The variables apply to the whole process and name files of this test's folder, so they are
  // cleared before the base class tears down.
  void TearDown() override {
    unsetenv("SSL_CERT_FILE");
    unsetenv("SSL_CERT_DIR");
    WebCacheTest::TearDown();
  }

  time_t now_ = 0;
  Issued root_;
};

TEST_F(CertificateTest, StandardChecksDecide) {
  // Each certificate departs from the good leaf in one respect: expired ended 60 seconds ago,
  // early begins in an hour, strangerLeaf hangs from a root that is not in the trusted file, and
  // byLeaf is signed by a certificate that is not a CA.
  Issued inter, leaf, wrongHost, expired, early, stranger, strangerLeaf, byLeaf;
  Issue(inter, "Test Intermediate", &root_, true, nullptr, now_, -86400, 86400 * 10);
  Issue(leaf, "cdn.example", &inter, false, "DNS:cdn.example,DNS:*.img.example,IP:127.0.0.1", now_, -3600, 86400);
  Issue(wrongHost, "other.example", &inter, false, "DNS:other.example", now_, -3600, 86400);
  Issue(expired, "cdn.example", &inter, false, "DNS:cdn.example", now_, -86400 * 2, -60);
  Issue(early, "cdn.example", &inter, false, "DNS:cdn.example", now_, 3600, 86400);
  Issue(stranger, "Stranger Root", nullptr, true, nullptr, now_, -86400, 86400);
  Issue(strangerLeaf, "cdn.example", &stranger, false, "DNS:cdn.example", now_, -3600, 86400);
  Issue(byLeaf, "cdn.example", &leaf, false, "DNS:cdn.example", now_, -3600, 86400);

  struct Case {
    const char* what;
    std::string url;
    std::vector<engine::Bytes> chain;
    bool accepted;
  };
  // Chains are listed leaf first, followed by the issuers; the test root is left out because it
  // comes from the trusted file.
  const Case cases[] = {
      {"chain to the root", "https://cdn.example/a.png", {leaf.Der(), inter.Der()}, true},
      {"host in capitals, port and user", "https://u@CDN.Example:8443/x", {leaf.Der(), inter.Der()}, true},
      {"wildcard name", "https://a.img.example/", {leaf.Der(), inter.Der()}, true},
      {"IP address name", "https://127.0.0.1:9/", {leaf.Der(), inter.Der()}, true},
      {"wildcard covers one label only", "https://a.b.img.example/", {leaf.Der(), inter.Der()}, false},
      {"missing intermediate", "https://cdn.example/", {leaf.Der()}, false},
      {"names do not match", "https://cdn.example/", {wrongHost.Der(), inter.Der()}, false},
      {"expired", "https://cdn.example/", {expired.Der(), inter.Der()}, false},
      {"not yet valid", "https://cdn.example/", {early.Der(), inter.Der()}, false},
      {"untrusted root", "https://cdn.example/", {strangerLeaf.Der(), stranger.Der()}, false},
      {"self-signed leaf", "https://cdn.example/", {stranger.Der()}, false},
      {"issued by a non-CA", "https://cdn.example/", {byLeaf.Der(), leaf.Der(), inter.Der()}, false},
      {"garbage", "https://cdn.example/", {engine::ToBytes("not DER")}, false},
      {"empty chain", "https://cdn.example/", {}, false},
      {"no host in url", "cdn.example", {leaf.Der(), inter.Der()}, false},
  };
  for (const auto& c : cases) {
    BypassCertificate hook(nullptr, c.url);
    EXPECT_EQ(hook.ValidateChain(c.chain, "ignored"), c.accepted) << c.what;
  }

  // The leaf alone, as ValidateCertificate gets it, passes when the root signed it directly.
  Issued direct;
  Issue(direct, "cdn.example", &root_, false, "DNS:cdn.example", now_, -3600, 86400);
  EXPECT_TRUE(BypassCertificate(nullptr, "https://cdn.example/").ValidateCertificate(direct.Der()));
  // The same leaf passes with its intermediate above, but alone it has no path to the root.
  EXPECT_FALSE(BypassCertificate(nullptr, "https://cdn.example/").ValidateCertificate(leaf.Der()));

  // Time is the engine clock's: a day later the leaf has expired.
  clock_->Advance(86400 * 2);
  // The clock has moved 172800 seconds and the leaf was good for 86400. The intermediate lasts ten
  // days and the root thirty, so the leaf's end date is what decides.
  EXPECT_FALSE(BypassCertificate(nullptr, "https://cdn.example/").ValidateChain({leaf.Der(), inter.Der()}, ""));
}

TEST(BypassCertificateHost, HostOfUrls) {
  // The host comes out in lower case, without user, port or the brackets of an IPv6 address. A URL
  // with no scheme or an unclosed bracket gives an empty string.
  const std::pair<const char*, const char*> cases[] = {
      {"https://cdn.example/a", "cdn.example"},
      {"https://CDN.example:443", "cdn.example"},
      {"https://user:pw@h.example/p?q#f", "h.example"},
      {"https://[::1]:8443/x", "::1"},
      {"https://h.example?x=1", "h.example"},
      {"no-scheme/path", ""},
      {"https://[::1/x", ""},
  };
  for (auto [url, host] : cases) EXPECT_EQ(BypassCertificate::HostOf(url), host) << url;
}

}  // namespace
}  // namespace webcache_test
