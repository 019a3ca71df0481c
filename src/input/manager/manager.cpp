/*
 * Keeps track of which controller scores for each judge and turns controller codes into scoring
 * actions. Saved text passes through parse_input_config and input_manager_from into an
 * InputManager, and write_input_config turns slots and learned bindings back into text. Slots hold
 * a stable device id, not a pointer, so a slot's controller is looked up again in the device list
 * on each use. hat_codes and axis_codes put joystick positions into the same code space as
 * buttons, and action_for_code resolves a code through learned and default bindings. The state
 * lives in the manager passed in, and nothing here takes a lock.
 */
#include "input/manager/manager.hpp"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <limits>

#include "core/json/value.hpp"
#include "input/manager/texts.hpp"

namespace kavel::input {

using json = nlohmann::json;
using ojson = nlohmann::ordered_json;

// The result points into the constexpr table, so it stays valid for the whole program; an unknown
// name gives null.
const ScoringAction* find_scoring_action(std::string_view name) {
  for (const auto& a : kScoringActions)
    if (a.name == name) return &a;
  return nullptr;
}

std::string sanitise_device_name(std::string_view name) {
  // Character by character (UTF-8 code points): an ASCII letter or digit stays, in lower
  // case; anything else becomes one "-". Two characters outside ASCII lower-case to ASCII
  // letters: KELVIN SIGN to "k", and CAPITAL I WITH DOT ABOVE to "i" and a combining dot.
  std::string out;
  for (std::size_t i = 0; i < name.size();) {
    const unsigned char u = static_cast<unsigned char>(name[i]);
    // The lead byte gives the length of the character; a stray byte counts as one, so the loop
    // still moves on. A sequence cut off at the end is harmless because substr stops at the end of
    // the text. "Pad Ñ1" becomes "pad--1": the two bytes of Ñ give a single "-".
    const std::size_t len = u < 0x80 ? 1 : (u >> 5) == 0x6 ? 2 : (u >> 4) == 0xe ? 3 : (u >> 3) == 0x1e ? 4 : 1;
    const std::string_view ch = name.substr(i, len);
    i += len;
    if (len == 1 && std::isalnum(u)) out += static_cast<char>(std::tolower(u));
    else if (ch == "\xE2\x84\xAA") out += 'k';
    else if (ch == "\xC4\xB0") out += "i-";
    else out += '-';
  }
  return out;
}

// Vendor 0x12ab, product 0x42, serial "A1" and instance 3 give
// "sdl3:12ab:0042:serial:A1:session-3". The serial goes in unsanitised, and an empty one counts as
// missing. The instance keeps two identical controllers apart.
std::string stable_device_id(std::uint16_t vendor, std::uint16_t product, const std::optional<std::string>& serial,
                             std::string_view name, std::uint32_t instance) {
  char ids[16];
  std::snprintf(ids, sizeof ids, "%04x:%04x", vendor, product);
  std::string out = "sdl3:";
  out += ids;
  if (serial && !serial->empty()) {
    out += ":serial:" + *serial;
  } else {
    out += ":" + sanitise_device_name(name);
  }
  return out + ":session-" + std::to_string(instance);
}

// One bad entry rejects the whole text, so a caller never gets a half-read configuration. The
// number of slots is not checked here; input_manager_from brings it to size.
std::optional<PersistedInputConfig> parse_input_config(std::string_view text) {
  json v = kavel::json::read_tree(text).value;
  if (!v.is_object()) return std::nullopt;
  auto a = v.find("assignments");
  auto m = v.find("mappings");
  if (a == v.end() || m == v.end() || !a->is_array() || !m->is_object()) return std::nullopt;
  PersistedInputConfig out;
  for (const auto& id : *a) {
    if (id.is_null()) {
      out.assignments.emplace_back();
    } else if (id.is_string()) {
      out.assignments.emplace_back(id.get<std::string>());
    } else {
      return std::nullopt;
    }
  }
  for (const auto& [device, actions] : m->items()) {
    if (!actions.is_object()) return std::nullopt;
    // Creates the controller's table even when it has no actions, so an empty object survives a
    // read and a write.
    auto& table = out.mappings[device];
    for (const auto& [action, code] : actions.items()) {
      // Only a non-negative integer of 16 bits: 2.0, -1 and 70000 are refused.
      if (!code.is_number_unsigned() || code.get<std::uint64_t>() > std::numeric_limits<std::uint16_t>::max())
        return std::nullopt;
      table[action] = static_cast<std::uint16_t>(code.get<std::uint64_t>());
    }
  }
  return out;
}

// Keys keep their insertion order and the maps iterate sorted, so equal configurations give equal
// text.
std::string write_input_config(const PersistedInputConfig& config) {
  ojson o;
  ojson slots = ojson::array();
  for (const auto& s : config.assignments) slots.push_back(s ? ojson(*s) : ojson(nullptr));
  o["assignments"] = std::move(slots);
  ojson maps = ojson::object();
  for (const auto& [device, actions] : config.mappings) {
    ojson table = ojson::object();
    for (const auto& [action, code] : actions) table[action] = code;
    maps[device] = std::move(table);
  }
  o["mappings"] = std::move(maps);
  // With the replace handler, invalid UTF-8 in an id or action is written as U+FFFD instead of
  // making dump throw.
  return o.dump(-1, ' ', false, ojson::error_handler_t::replace);
}

// Slots added by the resize are empty; entries past the last judge are dropped.
void fit_judge_slots(JudgeSlots& slots) { slots.resize(kJudgeSlots); }

InputManager input_manager_from(const std::optional<PersistedInputConfig>& saved) {
  InputManager m;
  if (saved) {
    m.assignments = saved->assignments;
    m.mappings = saved->mappings;
  }
  fit_judge_slots(m.assignments);
  return m;
}

ojson device_status_json(const InputDeviceStatus& d) {
  ojson o;
  o["stableId"] = d.stableId;
  o["instanceId"] = d.instanceId;
  o["name"] = d.name;
  o["vendorId"] = d.vendorId;
  o["productId"] = d.productId;
  o["serial"] = d.serial ? ojson(*d.serial) : ojson(nullptr);
  o["backend"] = d.backend;
  o["isGamepad"] = d.isGamepad;
  o["connected"] = d.connected;
  o["pressedCodes"] = d.pressedCodes;
  return o;
}

// The pointer refers into m.devices and is good only until that list changes.
const InputDeviceStatus* find_device(const InputManager& m, std::string_view stable_id) {
  for (const auto& d : m.devices)
    if (d.stableId == stable_id) return &d;
  return nullptr;
}

// Presence in the list is what counts; the device's own connected flag is not read.
bool slot_connected(const InputManager& m, std::size_t judge) {
  return judge < m.assignments.size() && m.assignments[judge] && find_device(m, *m.assignments[judge]);
}

// An empty slot equals no id, not even an empty one. The size check lets this run on a list that
// has not been fitted yet.
std::optional<std::uint8_t> slot_of(const InputManager& m, std::string_view stable_id) {
  for (std::size_t j = 0; j < m.assignments.size() && j < kJudgeSlots; ++j)
    if (m.assignments[j] == stable_id) return static_cast<std::uint8_t>(j);
  return std::nullopt;
}

ojson input_status(const InputManager& m) {
  ojson o;
  o["backend"] = m.backend;
  o["backendReady"] = m.backend_ready;
  o["backendMessage"] = m.backend_message;
  ojson devices = ojson::array();
  for (const auto& d : m.devices) devices.push_back(device_status_json(d));
  o["devices"] = std::move(devices);
  ojson slots = ojson::array();
  for (std::size_t j = 0; j < kJudgeSlots; ++j) {
    // The conditional yields a temporary copy whose life the reference extends, so a missing slot
    // reads as empty without changing the manager.
    const auto& id = j < m.assignments.size() ? m.assignments[j] : std::optional<std::string>();
    const InputDeviceStatus* dev = id ? find_device(m, *id) : nullptr;
    ojson s;
    s["judge"] = j;
    // The id is reported even when its controller is gone; connected is then false and deviceName
    // is empty.
    s["stableId"] = id ? ojson(*id) : ojson(nullptr);
    s["connected"] = dev != nullptr;
    s["deviceName"] = dev ? dev->name : std::string();
    slots.push_back(std::move(s));
  }
  o["assignments"] = std::move(slots);
  o["pollIntervalMs"] = m.poll_interval_ms;
  return o;
}

std::optional<std::string> assign_judge_device(InputManager& m, std::size_t judge,
                                               const std::optional<std::string>& stable_id) {
  // Both refusals come before the first change, so a refused call leaves the manager as it was.
  if (judge >= kJudgeSlots) return std::string(texts::kOnlyTwoJudges);
  if (stable_id && !find_device(m, *stable_id)) return std::string(texts::kDeviceNotConnected);
  fit_judge_slots(m.assignments);
  if (stable_id) {
    // A controller serves one judge at a time: with slots [A, B], giving B to judge 0 leaves [B,
    // empty].
    for (std::size_t j = 0; j < kJudgeSlots; ++j)
      if (j != judge && m.assignments[j] == stable_id) m.assignments[j].reset();
    m.assignments[judge] = stable_id;
    if (m.assignments[0] && m.assignments[1]) m.auto_fill_suspended = false;
  } else {
    m.assignments[judge].reset();
    // Without this, the next keep_slots would refill the slot just cleared. Suspension ends once
    // an assignment leaves both slots filled.
    m.auto_fill_suspended = true;
  }
  return std::nullopt;
}

namespace {

const InputDeviceStatus* first_unheld(const InputManager& m) {
  for (const auto& d : m.devices)
    if (d.connected && !slot_of(m, d.stableId)) return &d;
  return nullptr;
}

}  // namespace

std::optional<InputDeviceStatus> take_spare_device(InputManager& m, std::size_t judge) {
  if (judge >= kJudgeSlots || !m.backend_ready) return std::nullopt;
  fit_judge_slots(m.assignments);
  // A controller held by this very slot counts as free for it.
  std::optional<std::string> own = std::move(m.assignments[judge]);
  // Moving from an optional leaves it engaged, so the slot must be reset before first_unheld looks
  // for holders.
  m.assignments[judge].reset();
  const InputDeviceStatus* spare = first_unheld(m);
  // With slots [A, B] and only those two listed, judge 0 finds A again, so the slot is restored
  // and nothing is reported. With B and C listed, it gets C.
  if (!spare || spare->stableId == own) {
    m.assignments[judge] = std::move(own);
    return std::nullopt;
  }
  // A copy, so the returned status does not depend on the device list.
  InputDeviceStatus chosen = *spare;
  (void)assign_judge_device(m, judge, chosen.stableId);
  return chosen;
}

bool keep_slots(InputManager& m) {
  if (m.auto_fill_suspended) return false;
  fit_judge_slots(m.assignments);
  // Taken after the fitting, so a mere change of length does not count as a changed slot.
  const JudgeSlots before = m.assignments;
  // Clears slots whose controller is no longer listed and, of two slots with the same controller,
  // the later one. A controller that still holds a slot therefore keeps it: with A and B listed,
  // [gone, B] becomes [A, B].
  for (std::size_t j = 0; j < kJudgeSlots; ++j) {
    auto& slot = m.assignments[j];
    if (!slot) continue;
    if (!find_device(m, *slot)) slot.reset();
    for (std::size_t k = 0; slot && k < j; ++k)
      if (m.assignments[k] == slot) slot.reset();
  }
  for (std::size_t j = 0; j < kJudgeSlots; ++j)
    if (!m.assignments[j])
      if (const InputDeviceStatus* d = first_unheld(m)) m.assignments[j] = d->stableId;
  return m.assignments != before;
}

// Keeps each code on one action within the learned table: if rojo_peto had learned 14, teaching 14
// to rojo_punio removes the rojo_peto entry. Clashes with defaults are settled in
// effective_mapping.
void learn_binding(InputManager& m, const std::string& stable_id, const std::string& action, std::uint16_t code) {
  auto& table = m.mappings[stable_id];
  std::erase_if(table, [&](const auto& e) { return e.second == code && e.first != action; });
  table[action] = code;
}

std::vector<std::pair<std::string, std::uint16_t>> effective_mapping(const InputManager& m,
                                                                     const InputDeviceStatus& device) {
  std::vector<std::pair<std::string, std::uint16_t>> out;
  for (const auto& a : kScoringActions)
    out.emplace_back(std::string(a.name), device.isGamepad ? a.gamepad_code : a.joystick_code);
  auto learned = m.mappings.find(device.stableId);
  if (learned == m.mappings.end()) return out;
  // Clears the clashing defaults before any learned binding is laid over. On a gamepad, rojo_punio
  // learned as 14 removes the default rojo_peto, which also has 14; rojo_punio then moves from 12
  // to 14, and 12 gives nothing.
  for (const auto& [action, code] : learned->second)
    std::erase_if(out, [&](const auto& e) { return e.second == code && e.first != action; });
  // A learned action whose default was removed, or which has none, goes to the end of the list.
  for (const auto& [action, code] : learned->second) {
    auto it = std::find_if(out.begin(), out.end(), [&](const auto& e) { return e.first == action; });
    if (it != out.end()) it->second = code;
    else out.emplace_back(action, code);
  }
  return out;
}

// The first binding with the code decides. If its action is not a scoring action, the result is
// null and later bindings are not tried.
const ScoringAction* action_for_code(const InputManager& m, const InputDeviceStatus& device, std::uint16_t code) {
  for (const auto& [action, bound] : effective_mapping(m, device))
    if (bound == code) return find_scoring_action(action);
  return nullptr;
}

// Appends one code per set bit, so a diagonal gives two: hat 1 with mask 3 gives 104 and 105.
void hat_codes(int hat, std::uint8_t mask, std::vector<std::uint16_t>& out) {
  for (int bit = 0; bit < 4; ++bit)
    if (mask & (1u << bit)) out.push_back(static_cast<std::uint16_t>(kHatCodeBase + 4 * hat + bit));
}

// Each axis has a code per direction: axis 2 gives 204 at -25000 and 205 at 25000. At exactly
// 19660 either way it gives none.
void axis_codes(int axis, std::int16_t value, std::vector<std::uint16_t>& out) {
  if (value < -kAxisThreshold) out.push_back(static_cast<std::uint16_t>(kAxisCodeBase + 2 * axis));
  else if (value > kAxisThreshold) out.push_back(static_cast<std::uint16_t>(kAxisCodeBase + 2 * axis + 1));
}

}  // namespace kavel::input
