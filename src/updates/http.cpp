/*
 * Wraps the shared HTTP client for the updater. Both GET calls build their request in get_request
 * and turn the client's outcome into a Status in updater_status, so they share the same limits and
 * failure texts. They differ only in where the body goes: to the caller's sink or into a string.
 */
#include "updates/http.hpp"

#include "updates/texts.hpp"

namespace kavel::updates {

bool is_https_url(std::string_view url) { return network::url_allowed(url, false); }

namespace {

network::HttpRequest get_request(const std::string& url, const HttpOptions& o) {
  network::HttpRequest request;
  request.url = url;
  request.timeout = o.timeout;
  request.stall_timeout = o.stall_timeout;
  request.min_average_rate = o.min_average_rate;
  request.cancel = o.cancel;
  request.follow_redirects = true;
  // An HTTP error status comes back as a fault of its own, so callers need not check the status of
  // a call that succeeded.
  request.fail_on_http_error = true;
  request.ca_file = o.ca_file;
  request.max_bytes = o.max_bytes;
  request.user_agent = o.user_agent;
  return request;
}

Status updater_status(const network::HttpOutcome& out, const std::string& url) {
  using network::HttpFault;
  // Every case but Network returns from inside the switch; Network breaks out to the text built
  // below it.
  switch (out.fault) {
    case HttpFault::None: return ok_status();
    case HttpFault::UrlRefused: return Status::failure(std::string(texts::kNotHttps) + url);
    case HttpFault::TooLarge: return Status::failure(std::string(texts::kTooLarge));
    case HttpFault::HttpError: return Status::failure(std::string(texts::kHttpStatus) + std::to_string(out.status));
    case HttpFault::RedirectRefused: return Status::failure(std::string(texts::kRedirectNotHttps));
    case HttpFault::TimedOut: return Status::failure(std::string(texts::kTimedOut));
    case HttpFault::TooSlow: return Status::failure(std::string(texts::kTooSlow));
    case HttpFault::Cancelled: return Status::failure(std::string(texts::kCancelled));
    case HttpFault::Certificate: {
      // The cause only refines the message; one not named here gets the general ending.
      const std::string_view why = out.cause == network::FaultCause::CertificateName     ? texts::kCertificateName
                                   : out.cause == network::FaultCause::CertificateIssuer ? texts::kCertificateIssuer
                                                                                         : texts::kCertificateOther;
      return Status::failure(std::string(texts::kCertificate) + std::string(why));
    }
    case HttpFault::Network: break;
  }
  const std::string_view why = out.cause == network::FaultCause::NoHost    ? texts::kNetworkNoHost
                               : out.cause == network::FaultCause::Refused ? texts::kNetworkRefused
                               : out.cause == network::FaultCause::Cut     ? texts::kNetworkCut
                                                                           : texts::kNetworkOther;
  return Status::failure(std::string(texts::kNetwork) + std::string(why));
}

}  // namespace

// The sink may already hold part of the body when the call fails, so treat what it received as
// whole only when the Status is ok.
Status http_get(const std::string& url, const HttpOptions& o, const ChunkSink& sink) {
  return updater_status(network::http_request(get_request(url, o), sink), url);
}

Result<std::string> http_get_text(const std::string& url, const HttpOptions& o) {
  network::HttpAnswer answer = network::http_request_text(get_request(url, o));
  // On failure the body is dropped, so a partial text never reaches the caller.
  if (Status s = updater_status(answer.outcome, url); !s.ok()) return Result<std::string>::failure(s.error());
  // The move is needed because `body` is a member, which a plain return would copy.
  return std::move(answer.body);
}

}  // namespace kavel::updates
