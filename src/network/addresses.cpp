/*
 * Turns IPv4 text into checked octets and builds two answers on them: which addresses to list for
 * the LAN, and what kind of origin a request carries. For the list, the interfaces' addresses go
 * one by one through the private filter, which also drops duplicates, and are then ranked. The
 * origin check uses the strict four-part parser instead, so a host with a stray dot or a missing
 * part is foreign.
 */
#include "network/addresses.hpp"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>

#include <algorithm>

#include "network/texts.hpp"

namespace kavel::network {

namespace {

constexpr std::string_view kOwnOrigin = "kavel://localhost";

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// A whole number from 0 to 255 written with digits only.
std::optional<std::uint8_t> octet(std::string_view part) {
  // Three digits at most keep the sum within 999, so it cannot overflow before the 255 check.
  // Leading zeros pass: "010" is 10.
  if (part.empty() || part.size() > 3) return std::nullopt;
  unsigned v = 0;
  for (char c : part) {
    if (!is_digit(c)) return std::nullopt;
    v = v * 10 + static_cast<unsigned>(c - '0');
  }
  if (v > 255) return std::nullopt;
  return static_cast<std::uint8_t>(v);
}

std::vector<std::string_view> split_dots(std::string_view text) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (;;) {
    const std::size_t dot = text.find('.', start);
    // A text with n dots yields n + 1 parts, empty ones included: "1..2" gives "1", "" and "2",
    // and an empty text gives one empty part.
    parts.push_back(text.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
    if (dot == std::string_view::npos) return parts;
    start = dot + 1;
  }
}

int rank(const std::string& host) {
  if (host.starts_with("192.168.")) return 0;
  if (host.starts_with("10.")) return 1;
  if (host.starts_with("172.")) return 2;
  return 9;
}

}  // namespace

std::optional<std::array<std::uint8_t, 4>> parse_ipv4(std::string_view text) {
  const auto parts = split_dots(text);
  if (parts.size() != 4) return std::nullopt;
  std::array<std::uint8_t, 4> a{};
  for (std::size_t i = 0; i < 4; ++i) {
    const auto v = octet(parts[i]);
    if (!v) return std::nullopt;
    a[i] = *v;
  }
  return a;
}

bool is_private_ipv4(const std::array<std::uint8_t, 4>& a) {
  return a[0] == 10 || (a[0] == 172 && a[1] >= 16 && a[1] <= 31) || (a[0] == 192 && a[1] == 168);
}

void offer_host(std::vector<std::string>& hosts, std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    if (!is_digit(text[i]) && text[i] != '.') {
      ++i;
      continue;
    }
    std::size_t end = i;
    while (end < text.size() && (is_digit(text[end]) || text[end] == '.')) ++end;
    const std::string_view candidate = text.substr(i, end - i);
    // Moved past the run before the checks, so that each continue below goes on after it instead
    // of meeting the same run again.
    i = end;
    if (candidate.starts_with("169.254.")) continue;
    // Parts that are not numbers (empty ones, around a stray dot) are left out.
    std::vector<std::uint8_t> numbers;
    for (auto part : split_dots(candidate))
      if (auto v = octet(part)) numbers.push_back(*v);
    if (numbers.size() != 4 || !is_private_ipv4({numbers[0], numbers[1], numbers[2], numbers[3]})) continue;
    if (std::find(hosts.begin(), hosts.end(), candidate) == hosts.end()) hosts.emplace_back(candidate);
  }
}

void rank_hosts(std::vector<std::string>& hosts) {
  std::stable_sort(hosts.begin(), hosts.end(),
                   [](const std::string& a, const std::string& b) { return rank(a) < rank(b); });
  if (hosts.empty()) hosts.emplace_back(texts::kLoopbackHost);
}

std::vector<std::string> interface_ipv4_addresses() {
  std::vector<std::string> out;
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return out;
  for (const ifaddrs* it = list; it; it = it->ifa_next) {
    // An interface can come without an address, so the pointer is tested before its family is
    // read.
    if (!it->ifa_addr || it->ifa_addr->sa_family != AF_INET) continue;
    char text[INET_ADDRSTRLEN] = {};
    const auto* in = reinterpret_cast<const sockaddr_in*>(it->ifa_addr);
    // The text is written to a local buffer and copied, so nothing in the result points into the
    // list freed below.
    if (inet_ntop(AF_INET, &in->sin_addr, text, sizeof text)) out.emplace_back(text);
  }
  freeifaddrs(list);
  return out;
}

std::vector<std::string> lan_hosts() {
  std::vector<std::string> hosts;
  for (const auto& address : interface_ipv4_addresses()) offer_host(hosts, address);
  rank_hosts(hosts);
  return hosts;
}

OriginKind classify_origin(std::optional<std::string_view> origin) {
  if (!origin) return OriginKind::Absent;
  if (*origin == kOwnOrigin) return OriginKind::OwnScheme;
  if (*origin == "null") return OriginKind::Null;
  constexpr std::string_view kHttp = "http://";
  if (!origin->starts_with(kHttp)) return OriginKind::Foreign;
  std::string_view host = origin->substr(kHttp.size());
  if (const std::size_t colon = host.find(':'); colon != std::string_view::npos) {
    const std::string_view port = host.substr(colon + 1);
    if (port.empty() || port.size() > 5 || !std::all_of(port.begin(), port.end(), is_digit)) return OriginKind::Foreign;
    host = host.substr(0, colon);
  }
  if (host == "localhost") return OriginKind::LocalHttp;
  const auto a = parse_ipv4(host);
  if (a && ((*a)[0] == 127 || is_private_ipv4(*a))) return OriginKind::LocalHttp;
  return OriginKind::Foreign;
}

}  // namespace kavel::network
