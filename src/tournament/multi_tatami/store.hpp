#pragma once
// The multi-tatami links of this PC, with their bearer tokens, in one file of the data
// folder that only the owner may read: the main PC's event and the station's membership.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace kavel::multi_tatami {

inline constexpr std::string_view kStoreFileName = "multi-tatami.json";

struct EventLink {
  std::string code;
  std::string base_url;
  std::string event_name;
  std::string publisher_token;
  std::string control_token;  // empty: none
  std::string station_token;  // empty: none generated yet
  std::int64_t station_key_version = 0;
  std::string control_url;
  std::string created_at;
};

struct StationLink {
  std::string code;
  std::string base_url;
  std::string token;
  std::string station_id;
  std::string name;
  std::string role;
};

struct Links {
  std::optional<EventLink> event;
  std::optional<StationLink> station;
};

// No file: no links. A damaged file is an error text that names the file, never its content.
Result<Links> read_links(const std::filesystem::path& folder);
// Mode 0600, through a temporary file in the same folder, synced, then renamed over the old one.
Status write_links(const std::filesystem::path& folder, const Links& links);
// Read, change and write under the one lock of the file. A damaged file is kept aside
// (with the time in its name) when `reset_damaged`, and the change starts from no links.
Status change_links(const std::filesystem::path& folder, const std::function<void(Links&)>& change,
                    bool reset_damaged = false);

}  // namespace kavel::multi_tatami
