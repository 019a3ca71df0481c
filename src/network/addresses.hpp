#pragma once
// IPv4 addresses for the LAN: the private-address filter of the server info, its ranking,
// the interfaces' addresses, and the origins the hub accepts.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kavel::network {

// Exactly four dot-separated whole numbers from 0 to 255, digits only.
std::optional<std::array<std::uint8_t, 4>> parse_ipv4(std::string_view text);
// 10/8, 172.16/12, 192.168/16.
bool is_private_ipv4(const std::array<std::uint8_t, 4>& a);

// Offers one line or one address text: each run of digits and dots that is a private
// IPv4 address (not link-local) is appended unless already listed.
void offer_host(std::vector<std::string>& hosts, std::string_view text);
// Keeps the order of equal ranks: 192.168. first, then 10., then 172., then the rest;
// an empty list becomes ["127.0.0.1"].
void rank_hosts(std::vector<std::string>& hosts);

// The IPv4 addresses of the machine's interfaces (getifaddrs), in interface order.
std::vector<std::string> interface_ipv4_addresses();
// The interfaces' addresses through the filter and the ranking.
std::vector<std::string> lan_hosts();

enum class OriginKind {
  Absent,     // no Origin header (a non-browser client)
  OwnScheme,  // the desktop windows
  Null,       // a page opened from a file
  LocalHttp,  // http:// on loopback, localhost or a private IPv4 address
  Foreign,    // anything else: refused
};
OriginKind classify_origin(std::optional<std::string_view> origin);

}  // namespace kavel::network
