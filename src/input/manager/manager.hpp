#pragma once
// The judge-input state: the connected controllers, which one scores for J1 and J2, the
// learned button bindings, a pending learning and the backend's condition; the rules for
// slots and bindings; its saved form and the status sent to the pages and the LAN.
// Every function on an InputManager expects the caller to hold the input lock.
#include <array>
#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/match_engine/techniques.hpp"

namespace kavel::input {

inline constexpr std::size_t kJudgeSlots = 2;
inline constexpr std::string_view kInputBackend = "SDL3";
inline constexpr std::string_view kInputStarting = "Inicializando Input Engine";
inline constexpr std::string_view kInputActive = "SDL3 activo · lectura nativa 100 Hz";
inline constexpr std::uint64_t kPollIntervalMs = 10;

inline constexpr std::string_view kGamepadBackend = "SDL3/Gamepad";
inline constexpr std::string_view kJoystickBackend = "SDL3/Joystick-HID";
inline constexpr std::string_view kGamepadDefaultName = "Gamepad SDL3";
inline constexpr std::string_view kJoystickDefaultName = "Joystick SDL3";

// A button bound to one of these gives a judge vote.
struct ScoringAction {
  std::string_view name;
  std::string_view side;  // "rojo" or "azul"
  std::string_view technique;
  std::int32_t points;
  std::uint16_t gamepad_code;   // default binding on a gamepad
  std::uint16_t joystick_code;  // default binding on a plain joystick
};

inline constexpr std::array<ScoringAction, 10> kScoringActions{{
    {"rojo_punio", "rojo", "punio", match_engine::points_of("punio"), 12, 102},
    {"rojo_peto", "rojo", "peto", match_engine::points_of("peto"), 14, 101},
    {"rojo_casco", "rojo", "casco", match_engine::points_of("casco"), 11, 100},
    {"rojo_petogiro", "rojo", "petogiro", match_engine::points_of("petogiro"), 13, 103},
    {"rojo_cascogiro", "rojo", "cascogiro", match_engine::points_of("cascogiro"), 9, 4},
    {"azul_punio", "azul", "punio", match_engine::points_of("punio"), 0, 0},
    {"azul_peto", "azul", "peto", match_engine::points_of("peto"), 2, 2},
    {"azul_casco", "azul", "casco", match_engine::points_of("casco"), 3, 3},
    {"azul_petogiro", "azul", "petogiro", match_engine::points_of("petogiro"), 1, 1},
    {"azul_cascogiro", "azul", "cascogiro", match_engine::points_of("cascogiro"), 10, 5},
}};

const ScoringAction* find_scoring_action(std::string_view name);

// Button-code space: gamepad buttons 0..25 and joystick buttons 0..127 as themselves,
// joystick hats from 100 (four codes each), axes from 200 (two codes each).
inline constexpr int kGamepadButtons = 26;
inline constexpr int kJoystickButtonsMax = 128;
inline constexpr int kJoystickHatsMax = 8;
inline constexpr int kJoystickAxesMax = 16;
inline constexpr std::uint16_t kHatCodeBase = 100;
inline constexpr std::uint16_t kAxisCodeBase = 200;
inline constexpr int kAxisThreshold = 19660;  // below -19660 or from 19661 on counts as pushed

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
using JudgeSlots = std::vector<std::optional<std::string>>;

struct PersistedInputConfig {
  JudgeSlots assignments;
  ButtonMappings mappings;
};

struct InputManager {
  JudgeSlots assignments;  // always kJudgeSlots entries
  ButtonMappings mappings;
  std::vector<InputDeviceStatus> devices;  // by ascending instance id
  std::string backend{kInputBackend};
  std::string backend_message{kInputStarting};
  std::optional<LearnRequest> learn_request;
  std::set<std::string> connected_ids;
  std::map<std::string, std::set<std::uint16_t>> held_codes;
  std::uint64_t poll_interval_ms = kPollIntervalMs;
  bool backend_ready = false;
  // When the current run of failed listings began (none while listing works); the devices
  // and slots of the last good listing are kept meanwhile.
  std::optional<std::chrono::steady_clock::time_point> listing_failed_since;
  bool auto_fill_suspended = false;
  // Numbers the copies taken for saving, so an older copy never overwrites a newer one.
  std::uint64_t config_copies = 0;
};

// The stable device id: "sdl3:" vendor ":" product (four lower-case hex digits) then
// ":serial:" serial, or ":" the sanitised name, then ":session-" instance.
std::string stable_device_id(std::uint16_t vendor, std::uint16_t product, const std::optional<std::string>& serial,
                             std::string_view name, std::uint32_t instance);
// Lower case, every character but an ASCII letter or digit replaced by "-", one for one.
std::string sanitise_device_name(std::string_view name);

// Reads the saved configuration ({"assignments": [...], "mappings": {...}}); none when the
// text does not read: a fraction, a negative or a code above 65535 makes it unreadable.
std::optional<PersistedInputConfig> parse_input_config(std::string_view text);
std::string write_input_config(const PersistedInputConfig& config);

// Cuts or pads a per-slot list to exactly the two judge slots.
void fit_judge_slots(JudgeSlots& slots);

// A manager built from the saved configuration (or none), as at construction.
InputManager input_manager_from(const std::optional<PersistedInputConfig>& saved);

// The `InputStatus` ({backend, backendReady, backendMessage, devices, assignments,
// pollIntervalMs}) of the manager as it is now.
nlohmann::ordered_json input_status(const InputManager& manager);
nlohmann::ordered_json device_status_json(const InputDeviceStatus& device);

const InputDeviceStatus* find_device(const InputManager& manager, std::string_view stable_id);
// Whether the controller of slot `judge` is in the device list.
bool slot_connected(const InputManager& manager, std::size_t judge);
// The first slot that holds this controller.
std::optional<std::uint8_t> slot_of(const InputManager& manager, std::string_view stable_id);

// Puts a controller (or nothing) in slot `judge`; an error text when refused.
std::optional<std::string> assign_judge_device(InputManager& manager, std::size_t judge,
                                               const std::optional<std::string>& stable_id);
// The automatic replacement under the lock: the first listed controller no other slot
// holds goes into `judge`. Nothing while the backend cannot read controllers, nor when that
// controller is the one the slot already holds. The caller saves and publishes when one
// was put in.
std::optional<InputDeviceStatus> take_spare_device(InputManager& manager, std::size_t judge);
// Outside a match and while not suspended: slots follow the connected controllers by
// connection order. True when a slot changed.
bool keep_slots(InputManager& manager);
// Binds `action` to `code` on a controller, dropping any other action bound to that code.
void learn_binding(InputManager& manager, const std::string& stable_id, const std::string& action,
                   std::uint16_t code);

// The bindings of a controller, in deciding order: its kind's default map, less the
// defaults whose code a learned binding of another action took, with the learned ones laid
// over it.
std::vector<std::pair<std::string, std::uint16_t>> effective_mapping(const InputManager& manager,
                                                                     const InputDeviceStatus& device);
// The scoring action a code gives on a controller, or none.
const ScoringAction* action_for_code(const InputManager& manager, const InputDeviceStatus& device,
                                     std::uint16_t code);

// The codes of a joystick's hat position (SDL mask: up 1, right 2, down 4, left 8) and of an
// axis value.
void hat_codes(int hat, std::uint8_t mask, std::vector<std::uint16_t>& out);
void axis_codes(int axis, std::int16_t value, std::vector<std::uint16_t>& out);

}  // namespace kavel::input
