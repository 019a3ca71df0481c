#pragma once
// The updater's HTTPS GET: https only (redirects included), over the shared HTTP client,
// with the updater's own failure texts.
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "network/http_client.hpp"

namespace kavel::updates {

struct HttpOptions {
  std::chrono::milliseconds timeout{20000};
  // true: the time-out bounds the connection and every stall, not the whole transfer.
  bool stall_timeout = false;
  std::uint64_t min_average_rate = 0;  // see network::HttpRequest
  const std::atomic<bool>* cancel = nullptr;
  std::string ca_file;  // empty: the system's CA store
  std::uint64_t max_bytes = 1u << 20;
  std::string user_agent;
};

using network::ChunkSink;

Status http_get(const std::string& url, const HttpOptions& options, const ChunkSink& sink);
Result<std::string> http_get_text(const std::string& url, const HttpOptions& options);

bool is_https_url(std::string_view url);

}  // namespace kavel::updates
