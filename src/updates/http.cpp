#include "updates/http.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>

#include <mutex>

#include "updates/texts.hpp"

namespace kavel::updates {
namespace {

struct Transfer {
  CURL* curl = nullptr;
  const ChunkSink* sink = nullptr;
  std::uint64_t received = 0;
  std::uint64_t max_bytes = 0;
  bool too_large = false;
};

size_t on_write(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const size_t n = size * count;
  t->received += n;
  if (t->received > t->max_bytes) {
    t->too_large = true;
    return 0;
  }
  curl_off_t length = -1;
  std::optional<std::uint64_t> total;
  if (curl_easy_getinfo(t->curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK && length >= 0)
    total = static_cast<std::uint64_t>(length);
  return (*t->sink)(std::string_view(data, n), total) ? n : 0;
}

}  // namespace

bool is_https_url(std::string_view url) {
  if (url.size() < 8) return false;
  std::string scheme(url.substr(0, 8));
  for (auto& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return scheme == "https://";
}

Status http_get(const std::string& url, const HttpOptions& o, const ChunkSink& sink) {
  if (!is_https_url(url)) return Status::failure(std::string(texts::kNotHttps) + url);
  static std::once_flag global_init;
  std::call_once(global_init, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  CURL* curl = curl_easy_init();
  if (!curl) return Status::failure(std::string(texts::kNetwork) + "curl_easy_init");
  Transfer t{curl, &sink, 0, o.max_bytes, false};
  char error[CURL_ERROR_SIZE] = {0};
  const long timeout_ms = static_cast<long>(o.timeout.count());
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 5L);
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_FAILONERROR, 1L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, on_write);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &t);
  curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(o.max_bytes));
  if (!o.user_agent.empty()) curl_easy_setopt(curl, CURLOPT_USERAGENT, o.user_agent.c_str());
  if (!o.ca_file.empty()) curl_easy_setopt(curl, CURLOPT_CAINFO, o.ca_file.c_str());
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, timeout_ms);
  if (o.stall_timeout) {
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, std::max(1L, (timeout_ms + 999) / 1000));
  } else {
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, timeout_ms);
  }
  const CURLcode rc = curl_easy_perform(curl);
  long status = 0;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  curl_easy_cleanup(curl);
  if (rc == CURLE_OK) return ok_status();
  if (t.too_large || rc == CURLE_FILESIZE_EXCEEDED) return Status::failure(std::string(texts::kTooLarge));
  switch (rc) {
    case CURLE_HTTP_RETURNED_ERROR:
      return Status::failure(std::string(texts::kHttpStatus) + std::to_string(status));
    case CURLE_UNSUPPORTED_PROTOCOL:
      return Status::failure(std::string(texts::kRedirectNotHttps));
    case CURLE_OPERATION_TIMEDOUT:
      return Status::failure(std::string(texts::kTimedOut));
    default:
      return Status::failure(std::string(texts::kNetwork) + (error[0] ? error : curl_easy_strerror(rc)));
  }
}

Result<std::string> http_get_text(const std::string& url, const HttpOptions& options) {
  std::string body;
  Status s = http_get(url, options, [&](std::string_view chunk, std::optional<std::uint64_t>) {
    body.append(chunk);
    return true;
  });
  if (!s.ok()) return Result<std::string>::failure(s.error());
  return body;
}

}  // namespace kavel::updates
