/*
 * Drains OpenSSL's error queue, oldest entry first, into one message; an empty queue leaves the
 * caller's text unchanged.
 */
#include "security/errors.h"

#include <openssl/err.h>

namespace security {

std::string OpenSslErrorText(const std::string& what) {
  std::string msg = what;
  bool first = true;
  while (unsigned long code = ERR_get_error()) {
    char buf[256];
    ERR_error_string_n(code, buf, sizeof buf);
    msg += first ? ": " : "; ";
    msg += buf;
    first = false;
  }
  return msg;
}

}  // namespace security
