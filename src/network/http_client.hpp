#pragma once
// One HTTP request over libcurl: https only, or plain http to this same PC when the caller
// allows it; the server's certificate checked against the system's CA store or a given CA
// file. Failures are values: the fault, the HTTP status when an answer came and curl's text.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kavel::network {

struct HttpRequest {
  std::string method = "GET";
  std::string url;
  std::vector<std::string> headers;  // "name: value"
  std::optional<std::string> body;
  std::chrono::milliseconds timeout{20000};
  // true: the time-out bounds the connection and every stall, not the whole transfer.
  bool stall_timeout = false;
  // When not 0: once the time-out has passed and some of the body has come, it must keep
  // arriving at this many bytes a second on average (counted from the time-out on), else TooSlow.
  std::uint64_t min_average_rate = 0;
  // When set and true (from another thread), the transfer stops with Cancelled.
  const std::atomic<bool>* cancel = nullptr;
  bool follow_redirects = false;  // to https addresses only
  bool fail_on_http_error = false;  // a status of 400 or more ends the transfer before its body
  bool allow_loopback_http = false;
  std::string ca_file;  // empty: the system's CA store
  std::uint64_t max_bytes = 1u << 20;
  std::string user_agent;
};

// Certificate: the server's certificate failed the check (another name, an untrusted issuer).
enum class HttpFault { None, UrlRefused, RedirectRefused, HttpError, TimedOut, TooLarge, TooSlow, Cancelled, Certificate, Network };

// What lies behind a Network or Certificate fault, for the callers' own words.
enum class FaultCause { Other, NoHost, Refused, Cut, CertificateName, CertificateIssuer };

struct HttpOutcome {
  HttpFault fault = HttpFault::None;
  long status = 0;  // 0 when no HTTP answer came
  std::string detail;  // curl's text of a failure
  FaultCause cause = FaultCause::Other;
  bool ok() const { return fault == HttpFault::None; }
};

// Receives each chunk with the announced total length (none when not announced);
// answering false stops the transfer (a Network fault).
using ChunkSink = std::function<bool(std::string_view chunk, std::optional<std::uint64_t> total)>;

HttpOutcome http_request(const HttpRequest& request, const ChunkSink& sink);

struct HttpAnswer {
  HttpOutcome outcome;
  std::string body;
};
HttpAnswer http_request_text(const HttpRequest& request);

// 127.0.0.0/8, ::1 (with or without brackets) and "localhost".
bool is_loopback_host(std::string_view host);
// An absolute https address, or an http one to a loopback host when allowed.
bool url_allowed(std::string_view url, bool allow_loopback_http);

}  // namespace kavel::network
