/*
 * Converts load errors that WebKit, GIO and libsoup report as GErrors, and TLS certificate flags,
 * into cef_errorcode_t values. Each error domain has a table of codes with a value of their own
 * and a fallback for all its other codes. ErrorToCode finds the domain by comparing quarks and
 * then scans that domain's table. An error from an unlisted domain, or no error at all, gives
 * ERR_FAILED.
 */
#include "src/browser_role/error_codes.h"

#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include "include/cef_base.h"

namespace cef_internal {

namespace {

struct CodePair {
  int error;  // the domain's own code
  int code;   // cef_errorcode_t
};

// One error domain: its codes that have a name of their own, and the code
// every other error of the domain gets.
struct Domain {
  // A function rather than a quark value, because quarks exist only once registered at run time;
  // it is called on every lookup.
  GQuark (*quark)();
  const CodePair* pairs;
  size_t count;
  int fallback;
};

const CodePair kNetworkErrors[] = {
    {WEBKIT_NETWORK_ERROR_CANCELLED, ERR_ABORTED},
    {WEBKIT_NETWORK_ERROR_UNKNOWN_PROTOCOL, ERR_UNKNOWN_URL_SCHEME},
    {WEBKIT_NETWORK_ERROR_FILE_DOES_NOT_EXIST, ERR_FILE_NOT_FOUND},
    {WEBKIT_NETWORK_ERROR_TRANSPORT, ERR_CONNECTION_FAILED},
};

const CodePair kPolicyErrors[] = {
    {WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE, ERR_ABORTED},
    {WEBKIT_POLICY_ERROR_CANNOT_SHOW_URI, ERR_INVALID_URL},
    {WEBKIT_POLICY_ERROR_CANNOT_USE_RESTRICTED_PORT, ERR_UNSAFE_PORT},
};

const CodePair kIoErrors[] = {
    {G_IO_ERROR_CANCELLED, ERR_ABORTED},
    {G_IO_ERROR_NOT_FOUND, ERR_FILE_NOT_FOUND},
    {G_IO_ERROR_PERMISSION_DENIED, ERR_ACCESS_DENIED},
    {G_IO_ERROR_TIMED_OUT, ERR_TIMED_OUT},
    {G_IO_ERROR_CONNECTION_REFUSED, ERR_CONNECTION_REFUSED},
    {G_IO_ERROR_HOST_UNREACHABLE, ERR_ADDRESS_UNREACHABLE},
    {G_IO_ERROR_NETWORK_UNREACHABLE, ERR_ADDRESS_UNREACHABLE},
    {G_IO_ERROR_CONNECTION_CLOSED, ERR_CONNECTION_CLOSED},
    {G_IO_ERROR_INVALID_ARGUMENT, ERR_INVALID_ARGUMENT},
    {G_IO_ERROR_NOT_SUPPORTED, ERR_NOT_IMPLEMENTED},
    {G_IO_ERROR_PROXY_FAILED, ERR_TUNNEL_CONNECTION_FAILED},
    {G_IO_ERROR_PROXY_AUTH_FAILED, ERR_TUNNEL_CONNECTION_FAILED},
    {G_IO_ERROR_PROXY_NEED_AUTH, ERR_TUNNEL_CONNECTION_FAILED},
    {G_IO_ERROR_PROXY_NOT_ALLOWED, ERR_TUNNEL_CONNECTION_FAILED},
    {G_IO_ERROR_PARTIAL_INPUT, ERR_EMPTY_RESPONSE},
};

const CodePair kTlsErrors[] = {
    {G_TLS_ERROR_BAD_CERTIFICATE, ERR_CERT_INVALID},
    {G_TLS_ERROR_CERTIFICATE_REQUIRED, ERR_SSL_CLIENT_AUTH_CERT_NEEDED},
    {G_TLS_ERROR_UNAVAILABLE, ERR_NO_SSL_VERSIONS_ENABLED},
};

const CodePair kSessionErrors[] = {
    {SOUP_SESSION_ERROR_ENCODING, ERR_INVALID_CHUNKED_ENCODING},
    {SOUP_SESSION_ERROR_TOO_MANY_REDIRECTS, ERR_TOO_MANY_REDIRECTS},
    {SOUP_SESSION_ERROR_TOO_MANY_RESTARTS, ERR_TOO_MANY_REDIRECTS},
    {SOUP_SESSION_ERROR_REDIRECT_BAD_URI, ERR_UNSAFE_REDIRECT},
};

// Takes the count from the array's own type, so adding a pair to a table needs no length edited by
// hand.
template <size_t N>
constexpr Domain MakeDomain(GQuark (*quark)(), const CodePair (&pairs)[N], int fallback) {
  return {quark, pairs, N, fallback};
}

// Each domain appears once, so the scan order does not change any result; a count of 0 makes
// CodeIn go straight to the fallback.
const Domain kDomains[] = {
    MakeDomain(webkit_network_error_quark, kNetworkErrors, ERR_FAILED),
    MakeDomain(webkit_policy_error_quark, kPolicyErrors, ERR_FAILED),
    MakeDomain(g_io_error_quark, kIoErrors, ERR_FAILED),
    {g_resolver_error_quark, nullptr, 0, ERR_NAME_NOT_RESOLVED},  // every resolver error
    MakeDomain(g_tls_error_quark, kTlsErrors, ERR_SSL_PROTOCOL_ERROR),
    MakeDomain(soup_session_error_quark, kSessionErrors, ERR_INVALID_RESPONSE),
};

// A linear scan of the domain's pairs: G_IO_ERROR_TIMED_OUT gives ERR_TIMED_OUT, while an io code
// absent from the table, such as G_IO_ERROR_EXISTS, gives the domain's fallback ERR_FAILED.
int CodeIn(const Domain& domain, int error) {
  for (size_t i = 0; i < domain.count; ++i)
    if (domain.pairs[i].error == error) return domain.pairs[i].code;
  return domain.fallback;
}

}  // namespace

int ErrorToCode(const GError* error) {
  if (error == nullptr) return ERR_FAILED;
  for (const Domain& domain : kDomains)
    if (error->domain == domain.quark()) return CodeIn(domain, error->code);
  return ERR_FAILED;
}

// The first problem that has a name of its own, in order of weight.
int TlsFlagsToCode(GTlsCertificateFlags flags) {
  // Checked in this order, so flags holding both UNKNOWN_CA and EXPIRED give
  // ERR_CERT_AUTHORITY_INVALID rather than ERR_CERT_DATE_INVALID.
  if (flags & G_TLS_CERTIFICATE_UNKNOWN_CA) return ERR_CERT_AUTHORITY_INVALID;
  if (flags & G_TLS_CERTIFICATE_BAD_IDENTITY) return ERR_CERT_COMMON_NAME_INVALID;
  if (flags & (G_TLS_CERTIFICATE_NOT_ACTIVATED | G_TLS_CERTIFICATE_EXPIRED))
    return ERR_CERT_DATE_INVALID;
  if (flags & G_TLS_CERTIFICATE_REVOKED) return ERR_CERT_REVOKED;
  // Any remaining flag, and flags of 0 as well, give ERR_CERT_INVALID.
  return ERR_CERT_INVALID;
}

}  // namespace cef_internal
