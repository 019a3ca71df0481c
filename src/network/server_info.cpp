/*
 * Builds the server's status object, deriving every page link from one base URL so that all name
 * the same host and port.
 */
#include "network/server_info.hpp"

#include "network/texts.hpp"

namespace kavel::network {

nlohmann::ordered_json lan_server_info(std::uint16_t port, bool listening, std::uint64_t client_count,
                                       bool viewers_full, const std::vector<std::string>& hosts, const std::string& judge_key,
                                       const std::string& weigh_in_key) {
  const std::string host = hosts.empty() ? std::string(texts::kLoopbackHost) : hosts.front();
  const std::string url = "http://" + host + ":" + std::to_string(port);
  // The key travels as a URL fragment, which browsers leave out of the HTTP request; an empty key
  // yields the plain link.
  auto paired = [](const std::string& key) { return key.empty() ? std::string() : "#k=" + key; };
  nlohmann::ordered_json info;
  info["port"] = port;
  info["listening"] = listening;
  info["clientCount"] = client_count;
  info["viewersFull"] = viewers_full;
  info["url"] = url;
  info["mobileUrl"] = url + std::string(texts::kMobilePage) + paired(judge_key);
  info["weighInUrl"] = url + std::string(texts::kWeighInPage) + paired(weigh_in_key);
  info["publicUrl"] = url + std::string(texts::kPublicPage);
  info["eventMobileUrl"] = url + std::string(texts::kEventMobilePage);
  // The fallback host is listed too, so the list is never empty and its first entry is the host
  // used in url.
  info["hosts"] = hosts.empty() ? std::vector<std::string>{host} : hosts;
  return info;
}

}  // namespace kavel::network
