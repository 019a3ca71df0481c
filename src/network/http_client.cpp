/*
 * Runs one blocking libcurl transfer and turns its end into a fault, a status and a text. The URL
 * is checked first; then a Transfer on the stack is shared with the callbacks, which run inside
 * easy_perform: on_write counts the bytes and hands chunks to the sink, on_progress watches the
 * cancel flag and the average rate. To curl a callback can only say stop, so for a cancel, a size
 * or a rate limit it leaves a flag in the Transfer, and http_request reads those flags before
 * curl's own code.
 */
#include "network/http_client.hpp"

#include <arpa/inet.h>
#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <mutex>

#include "network/curl_library.hpp"

namespace kavel::network {
namespace {

struct Transfer {
  CURL* curl = nullptr;
  const ChunkSink* sink = nullptr;
  std::uint64_t received = 0;
  std::uint64_t max_bytes = 0;
  bool too_large = false;
  const std::atomic<bool>* cancel = nullptr;
  bool cancelled = false;
  std::uint64_t min_rate = 0;
  std::chrono::steady_clock::time_point start{};
  std::chrono::milliseconds grace{0};
  bool too_slow = false;
};

bool cancelled(Transfer& t) {
  // Latched: once seen, the request stays cancelled even if the caller clears the flag later.
  if (t.cancel && t.cancel->load()) t.cancelled = true;
  return t.cancelled;
}

// Called by curl about once a second even while nothing arrives: non-zero stops the transfer.
int on_progress(void* user, curl_off_t, curl_off_t now, curl_off_t, curl_off_t) {
  auto* t = static_cast<Transfer*>(user);
  if (cancelled(*t)) return 1;
  // Nothing at all yet is a stall, which the stall limit reports.
  if (t->min_rate == 0 || now <= 0) return 0;
  const auto late = std::chrono::steady_clock::now() - t->start - t->grace;
  if (late <= std::chrono::steady_clock::duration::zero()) return 0;
  // With a time-out of 20 s and a rate of 1000, a transfer at 30 s is 10 s late and owes 10000
  // bytes. All bytes since the start count towards that, so a fast beginning buys time later.
  const double owed = static_cast<double>(t->min_rate) * std::chrono::duration<double>(late).count();
  if (static_cast<double>(now) >= owed) return 0;
  t->too_slow = true;
  return 1;
}

size_t on_write(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const size_t n = size * count;
  // Returning 0 for a non-empty chunk makes curl end the transfer with a write error; the flag
  // already set tells why.
  if (cancelled(*t)) return 0;
  t->received += n;
  // This count also works when the server announced no length; the chunk that crosses the limit
  // does not reach the sink.
  if (t->received > t->max_bytes) {
    t->too_large = true;
    return 0;
  }
  curl_off_t length = -1;
  std::optional<std::uint64_t> total;
  if (curl_library()->easy_getinfo(t->curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK && length >= 0)
    total = static_cast<std::uint64_t>(length);
  return (*t->sink)(std::string_view(data, n), total) ? n : 0;
}

std::string lower(std::string_view s) {
  std::string out(s);
  for (auto& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}


struct UrlParts {
  std::string scheme;  // lower case
  std::string host;
};

// The scheme and host as curl reads the address (numeric IPv4 forms normalised).
std::optional<UrlParts> url_parts(std::string_view url) {
  const CurlLibrary* c = curl_library();
  if (!c) return std::nullopt;
  std::unique_ptr<CURLU, void (*)(CURLU*)> u(c->url(), c->url_cleanup);
  if (!u || c->url_set(u.get(), CURLUPART_URL, std::string(url).c_str(), 0) != CURLUE_OK) return std::nullopt;
  auto part = [&](CURLUPart which) -> std::optional<std::string> {
    char* text = nullptr;
    if (c->url_get(u.get(), which, &text, 0) != CURLUE_OK || !text) return std::nullopt;
    std::string s(text);
    // The text was allocated by curl, so it goes back through curl's own free once copied.
    c->free(text);
    return s;
  };
  auto scheme = part(CURLUPART_SCHEME);
  auto host = part(CURLUPART_HOST);
  if (!scheme || !host || host->empty()) return std::nullopt;
  return UrlParts{lower(*scheme), std::move(*host)};
}

std::string curl_text(const CurlLibrary& c, CURLcode rc, const char* buffer) {
  return buffer[0] ? buffer : c.easy_strerror(rc);
}

// A certificate's failure is told apart by curl's text only.
FaultCause cause_of(CURLcode rc, const std::string& detail) {
  const auto has = [&](std::string_view part) { return detail.find(part) != std::string::npos; };
  switch (rc) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY: return FaultCause::NoHost;
    case CURLE_COULDNT_CONNECT: return FaultCause::Refused;
    case CURLE_PARTIAL_FILE:
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_GOT_NOTHING: return FaultCause::Cut;
    case CURLE_PEER_FAILED_VERIFICATION:
      // The order decides: a text that matches both groups counts as a wrong name, not as an
      // unknown issuer.
      if (has("subject name") || has("does not match") || has("no alternative")) return FaultCause::CertificateName;
      if (has("issuer") || has("self-signed") || has("self signed") || has("unable to get")) return FaultCause::CertificateIssuer;
      return FaultCause::Other;
    default: return FaultCause::Other;
  }
}

}  // namespace

bool is_loopback_host(std::string_view host) {
  std::string h = lower(host);
  if (h == "localhost") return true;
  // inet_pton wants "::1", not the "[::1]" of a URL.
  if (h.size() > 2 && h.front() == '[' && h.back() == ']') h = h.substr(1, h.size() - 2);
  in_addr v4{};
  if (inet_pton(AF_INET, h.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
  in6_addr v6{};
  return inet_pton(AF_INET6, h.c_str(), &v6) == 1 && IN6_IS_ADDR_LOOPBACK(&v6);
}

bool url_allowed(std::string_view url, bool allow_loopback_http) {
  auto parts = url_parts(url);
  if (!parts) return false;
  if (parts->scheme == "https") return true;
  return allow_loopback_http && parts->scheme == "http" && is_loopback_host(parts->host);
}

HttpOutcome http_request(const HttpRequest& r, const ChunkSink& sink) {
  const CurlLibrary* api = curl_library();
  if (!api) return {HttpFault::Network, 0, "libcurl.so.4"};
  const CurlLibrary& c = *api;
  auto parts = url_parts(r.url);
  if (!parts || !url_allowed(r.url, r.allow_loopback_http)) return {HttpFault::UrlRefused, 0, {}};
  const bool loopback = is_loopback_host(parts->host);
  std::unique_ptr<CURL, void (*)(CURL*)> handle(c.easy_init(), c.easy_cleanup);
  if (!handle) return {HttpFault::Network, 0, "curl_easy_init"};
  CURL* curl = handle.get();
  curl_slist* raw_headers = nullptr;
  for (const auto& h : r.headers) raw_headers = c.slist_append(raw_headers, h.c_str());
  // A large body goes at once, without waiting for "100 Continue".
  if (r.body) raw_headers = c.slist_append(raw_headers, "Expect:");
  // curl keeps only a pointer to the list, so its owner must live until easy_perform has returned.
  std::unique_ptr<curl_slist, void (*)(curl_slist*)> headers(raw_headers, c.slist_free_all);

  // Filled by position up to too_large, so the order of Transfer's first five fields matters here.
  Transfer t{curl, &sink, 0, r.max_bytes, false};
  t.cancel = r.cancel;
  t.min_rate = r.min_average_rate;
  t.start = std::chrono::steady_clock::now();
  t.grace = r.timeout;
  char error[CURL_ERROR_SIZE] = {0};
  const long timeout_ms = static_cast<long>(r.timeout.count());
  c.easy_setopt(curl, CURLOPT_URL, r.url.c_str());
  c.easy_setopt(curl, CURLOPT_PROTOCOLS_STR, r.allow_loopback_http && loopback ? "http,https" : "https");
  // Holds even when the first address may be loopback http: a followed redirect to any other
  // scheme ends as CURLE_UNSUPPORTED_PROTOCOL, reported below as RedirectRefused.
  c.easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  if (r.follow_redirects) {
    c.easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    c.easy_setopt(curl, CURLOPT_MAXREDIRS, 5L);
  }
  // This same PC is never reached through a proxy.
  if (loopback) c.easy_setopt(curl, CURLOPT_PROXY, "");
  c.easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  if (r.fail_on_http_error) c.easy_setopt(curl, CURLOPT_FAILONERROR, 1L);
  c.easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
  c.easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
  c.easy_setopt(curl, CURLOPT_ERRORBUFFER, error);
  c.easy_setopt(curl, CURLOPT_WRITEFUNCTION, on_write);
  c.easy_setopt(curl, CURLOPT_WRITEDATA, &t);
  c.easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(r.max_bytes));
  if (r.cancel || r.min_average_rate) {
    c.easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, on_progress);
    c.easy_setopt(curl, CURLOPT_XFERINFODATA, &t);
    c.easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
  }
  if (headers) c.easy_setopt(curl, CURLOPT_HTTPHEADER, headers.get());
  if (r.body || r.method != "GET") {
    const std::string& body = r.body ? *r.body : std::string();
    c.easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    // curl does not copy this buffer, so it must point into the request, which outlives the
    // transfer, and not into the local body, which ends with this block.
    c.easy_setopt(curl, CURLOPT_POSTFIELDS, r.body ? r.body->c_str() : "");
    // POSTFIELDS has already made the request a POST; for another method, such as PUT, only the
    // verb is replaced.
    if (r.method != "POST") c.easy_setopt(curl, CURLOPT_CUSTOMREQUEST, r.method.c_str());
  }
  if (!r.user_agent.empty()) c.easy_setopt(curl, CURLOPT_USERAGENT, r.user_agent.c_str());
  if (!r.ca_file.empty()) c.easy_setopt(curl, CURLOPT_CAINFO, r.ca_file.c_str());
  c.easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, timeout_ms);
  if (r.stall_timeout) {
    c.easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    // Whole seconds, rounded up: 20000 ms gives 20 and 1500 ms gives 2. The minimum of 1 matters
    // because 0 would switch the stall limit off.
    c.easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, std::max(1L, (timeout_ms + 999) / 1000));
  } else {
    c.easy_setopt(curl, CURLOPT_TIMEOUT_MS, timeout_ms);
  }
  const CURLcode rc = c.easy_perform(curl);
  HttpOutcome out;
  // Read before the result is judged, so that a failed request still carries the status of an
  // answer that came.
  c.easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &out.status);
  if (rc == CURLE_OK) return out;
  out.detail = curl_text(c, rc, error);
  // The callbacks' own stops are looked at first: curl reports them as write or abort errors,
  // which the switch below would turn into Network.
  if (t.cancelled) {
    out.fault = HttpFault::Cancelled;
    return out;
  }
  if (t.too_slow) {
    out.fault = HttpFault::TooSlow;
    return out;
  }
  if (t.too_large || rc == CURLE_FILESIZE_EXCEEDED) {
    out.fault = HttpFault::TooLarge;
    return out;
  }
  switch (rc) {
    case CURLE_HTTP_RETURNED_ERROR: out.fault = HttpFault::HttpError; break;
    case CURLE_UNSUPPORTED_PROTOCOL: out.fault = HttpFault::RedirectRefused; break;
    case CURLE_OPERATION_TIMEDOUT: out.fault = HttpFault::TimedOut; break;
    case CURLE_PEER_FAILED_VERIFICATION: out.fault = HttpFault::Certificate; break;
    default: out.fault = HttpFault::Network; break;
  }
  out.cause = cause_of(rc, out.detail);
  return out;
}

HttpAnswer http_request_text(const HttpRequest& request) {
  HttpAnswer answer;
  answer.outcome = http_request(request, [&](std::string_view chunk, std::optional<std::uint64_t>) {
    // Chunks are kept as they come, so after a fault the body may hold only the beginning of the
    // answer; the outcome must be checked before it is used.
    answer.body.append(chunk);
    return true;
  });
  return answer;
}

}  // namespace kavel::network
