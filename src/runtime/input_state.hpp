#pragma once
// The judge-input state held by the runtime: the two judge slots, the learned button
// mappings, the devices last polled and the backend's condition; its saved form and the
// status record sent to the pages and the LAN.
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace kavel::runtime {

inline constexpr std::size_t kJudgeSlots = 2;
inline constexpr std::string_view kInputBackend = "SDL3";
inline constexpr std::string_view kInputStarting = "Inicializando Input Engine";
inline constexpr std::string_view kInputActive = "SDL3 activo · lectura nativa 100 Hz";
inline constexpr std::uint64_t kPollIntervalMs = 10;

struct InputDeviceStatus {
  std::string stableId;
  std::uint32_t instanceId = 0;
  std::string name;
  std::uint16_t vendorId = 0;
  std::uint16_t productId = 0;
  std::optional<std::string> serial;
  std::string backend;
  bool isGamepad = false;
  bool connected = true;
  std::vector<std::uint16_t> pressedCodes;
};

struct LearnRequest {
  std::uint8_t judge = 0;
  std::string action;
};

using ButtonMappings = std::map<std::string, std::map<std::string, std::uint16_t>>;

struct PersistedInputConfig {
  std::vector<std::optional<std::string>> assignments;
  ButtonMappings mappings;
};

struct InputManager {
  std::vector<std::optional<std::string>> assignments;  // always kJudgeSlots entries
  ButtonMappings mappings;
  std::vector<InputDeviceStatus> devices;
  std::string backend{kInputBackend};
  std::string backend_message{kInputStarting};
  std::optional<LearnRequest> learn_request;
  std::set<std::string> connected_ids;
  std::map<std::string, std::set<std::uint16_t>> held_codes;
  std::uint64_t poll_interval_ms = kPollIntervalMs;
  bool backend_ready = false;
  bool auto_fill_suspended = false;
};

// Reads the saved configuration ({"assignments": [...], "mappings": {...}}); none when the
// text does not read (a code above 65535 makes the whole text unreadable).
std::optional<PersistedInputConfig> parse_input_config(std::string_view text);
std::string write_input_config(const PersistedInputConfig& config);

// Cuts or pads a per-slot list to exactly the two judge slots.
void fit_judge_slots(std::vector<std::optional<std::string>>& slots);

// A manager built from the saved configuration (or none), as at construction.
InputManager input_manager_from(const std::optional<PersistedInputConfig>& saved);

// The `InputStatus` text ({backend, backendReady, backendMessage, devices, assignments,
// pollIntervalMs}) of the manager as it is now; the caller holds its lock.
nlohmann::ordered_json input_status(const InputManager& manager);

}  // namespace kavel::runtime
