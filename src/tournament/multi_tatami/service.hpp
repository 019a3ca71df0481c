#pragma once
// Calls to the multi-tatami event service for the main PC and for a station, with the
// tokens of the store. Pages get the service's answers without any token in them.
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/result.hpp"
#include "tournament/multi_tatami/store.hpp"

namespace kavel::multi_tatami {

// What every service call answers: ok for a 2xx status with a JSON object; status 0 when no
// HTTP answer came; error "" when ok, else the network's text, texts::kAnswerNotJson,
// texts::kAccessRefused (401, 403) or texts::kServiceFailed (5xx; body null in these two),
// else the body's `error`, else "HTTP " + status; at most 180 characters, without secrets.
struct CloudAnswer {
  bool ok = false;
  long status = 0;
  std::string error;
  nlohmann::json body;  // null when none or unreadable
  bool certificate = false;  // no answer: the service's certificate failed the check
};
nlohmann::json answer_value(const CloudAnswer& answer);

struct ServiceOptions {
  std::string ca_file;  // empty: the system's CA store
  std::chrono::milliseconds timeout{8000};
  std::uint64_t max_answer_bytes = 8u << 20;
};

// base + "/api/v1/events" + path with the bearer token; a JSON body when given. The token
// and every `hidden` secret are replaced by "***" in the answer. Fails only for a base
// address outside the rule.
Result<CloudAnswer> call_service(const ServiceOptions& options, std::string_view base_url, std::string_view method,
                                 std::string_view path, std::string_view token,
                                 const std::optional<nlohmann::json>& body, std::vector<std::string> hidden = {});

// Main PC. A command without a linked event fails with texts::kNoEvent.
Result<nlohmann::json> event_status(const std::filesystem::path& folder, const std::string& default_base_url);
Result<CloudAnswer> create_event(const ServiceOptions& options, const std::filesystem::path& folder,
                                 std::string_view base_url, const std::string& name, const std::string& creation_key,
                                 const std::string& now_utc);
Result<CloudAnswer> rotate_station_key(const ServiceOptions& options, const std::filesystem::path& folder);
// "KAVELPC:" + code + ":" + station token.
Result<std::string> station_access_text(const std::filesystem::path& folder);
// A publisher call on the linked event: path_suffix follows "/" + code.
Result<CloudAnswer> event_call(const ServiceOptions& options, const std::filesystem::path& folder,
                               std::string_view method, std::string_view path_suffix,
                               const std::optional<nlohmann::json>& body);
Status unlink_event(const std::filesystem::path& folder);

// Station PC. A command without a stored station fails with texts::kNoStation.
Result<nlohmann::json> station_status(const std::filesystem::path& folder, const std::string& default_base_url);
// A heartbeat with the given token; the station is stored only when it succeeds. A heartbeat
// answer without its `state` and `assignment` fails with texts::kAnswerMalformed.
Result<CloudAnswer> join_station(const ServiceOptions& options, const std::filesystem::path& folder, StationLink link);
Result<CloudAnswer> station_heartbeat(const ServiceOptions& options, const std::filesystem::path& folder);
Result<CloudAnswer> station_action(const ServiceOptions& options, const std::filesystem::path& folder,
                                   const nlohmann::json& row);
Status leave_station(const std::filesystem::path& folder);

}  // namespace kavel::multi_tatami
