#pragma once
// `LanServerInfo`: where phones and displays reach the server, and how it is doing.
#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace kavel::network {

// Keys in their order: port, listening, clientCount, viewersFull (every viewer's place
// taken), url, mobileUrl, weighInUrl, publicUrl, eventMobileUrl, hosts. The pad link carries
// the judge pads' key and the weigh-in link the forms' key ("#k=...") when there is one. An empty `hosts` is taken as ["127.0.0.1"].
nlohmann::ordered_json lan_server_info(std::uint16_t port, bool listening, std::uint64_t client_count,
                                       bool viewers_full, const std::vector<std::string>& hosts, const std::string& judge_key,
                                       const std::string& weigh_in_key);

}  // namespace kavel::network
