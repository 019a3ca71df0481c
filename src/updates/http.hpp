#pragma once
// HTTPS GET over libcurl: https only (redirects included), the server's certificate checked
// against the system's CA store or a given CA file.
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace kavel::updates {

struct HttpOptions {
  std::chrono::milliseconds timeout{20000};
  // true: the time-out bounds the connection and every stall, not the whole transfer.
  bool stall_timeout = false;
  std::string ca_file;  // empty: the system's CA store
  std::uint64_t max_bytes = 1u << 20;
  std::string user_agent;
};

// Receives each chunk with the announced total length (none when not announced);
// answering false stops the transfer.
using ChunkSink = std::function<bool(std::string_view chunk, std::optional<std::uint64_t> total)>;

Status http_get(const std::string& url, const HttpOptions& options, const ChunkSink& sink);
Result<std::string> http_get_text(const std::string& url, const HttpOptions& options);

bool is_https_url(std::string_view url);

}  // namespace kavel::updates
