#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "network/addresses.hpp"

namespace kavel::network {
namespace {

using Hosts = std::vector<std::string>;

Hosts filtered(const std::vector<std::string>& offered) {
  Hosts hosts;
  for (const auto& text : offered) offer_host(hosts, text);
  rank_hosts(hosts);
  return hosts;
}

TEST(AddressFilter, KeepsPrivateAddressesOnceAndRanksThem) {
  struct Case {
    std::vector<std::string> offered;
    Hosts expected;
  };
  const Case cases[] = {
      // A label ending in "IPv4." holds a run "4." that is no address.
      {{"   Dirección IPv4. . . . . . . . . . . . . . : 192.168.0.15(Preferido)"}, {"192.168.0.15"}},
      {{"10.0.0.5", "192.168.1.20"}, {"192.168.1.20", "10.0.0.5"}},
      {{"172.20.0.1", "10.1.1.1", "192.168.5.5", "10.2.2.2"}, {"192.168.5.5", "10.1.1.1", "10.2.2.2", "172.20.0.1"}},
      {{"172.32.0.1"}, {"127.0.0.1"}},
      {{"100.64.0.1"}, {"127.0.0.1"}},
      {{"172.15.255.1", "172.16.0.1", "172.31.255.255"}, {"172.16.0.1", "172.31.255.255"}},
      {{"192.169.0.1", "11.0.0.1", "127.0.0.1", "8.8.8.8"}, {"127.0.0.1"}},
      {{"192.168.1.20", "192.168.1.20"}, {"192.168.1.20"}},
      {{"169.254.10.20"}, {"127.0.0.1"}},
      {{"10.0.0.256", "1.2.3.4.5", "10.0.0"}, {"127.0.0.1"}},
      {{}, {"127.0.0.1"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.offered.empty() ? std::string("(nada)") : c.offered.front());
    EXPECT_EQ(filtered(c.offered), c.expected);
  }
}

TEST(AddressFilter, TheMachinesInterfacesGiveAtLeastLoopback) {
  const auto all = interface_ipv4_addresses();
  EXPECT_NE(std::find(all.begin(), all.end(), "127.0.0.1"), all.end());
  const auto hosts = lan_hosts();
  ASSERT_FALSE(hosts.empty());
  for (const auto& h : hosts) EXPECT_TRUE(h == "127.0.0.1" || is_private_ipv4(*parse_ipv4(h))) << h;
}

TEST(Origins, OnlyOurWindowsFilesAndTheLocalNetwork) {
  struct Case {
    std::optional<std::string_view> origin;
    OriginKind kind;
  };
  const Case cases[] = {
      {std::nullopt, OriginKind::Absent},
      {"kavel://localhost", OriginKind::OwnScheme},
      {"null", OriginKind::Null},
      {"http://192.168.1.20:5500", OriginKind::LocalHttp},
      {"http://10.0.0.5", OriginKind::LocalHttp},
      {"http://172.16.4.4:8080", OriginKind::LocalHttp},
      {"http://127.0.0.1:5500", OriginKind::LocalHttp},
      {"http://localhost:3000", OriginKind::LocalHttp},
      {"https://192.168.1.20:5500", OriginKind::Foreign},
      {"http://8.8.8.8", OriginKind::Foreign},
      {"http://172.32.0.1", OriginKind::Foreign},
      {"https://evil.example", OriginKind::Foreign},
      {"http://192.168.1.20.evil.example", OriginKind::Foreign},
      {"http://localhost.evil.example", OriginKind::Foreign},
      {"http://192.168.1.20:55x0", OriginKind::Foreign},
      {"kavel://localhost.evil", OriginKind::Foreign},
      {"", OriginKind::Foreign},
  };
  for (const Case& c : cases) EXPECT_EQ(classify_origin(c.origin), c.kind) << c.origin.value_or("(sin Origin)");
}

}  // namespace
}  // namespace kavel::network
