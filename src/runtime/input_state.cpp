#include "runtime/input_state.hpp"

#include <limits>

namespace kavel::runtime {

using json = nlohmann::json;
using ojson = nlohmann::ordered_json;

std::optional<PersistedInputConfig> parse_input_config(std::string_view text) {
  json v = json::parse(text, nullptr, false);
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
    auto& table = out.mappings[device];
    for (const auto& [action, code] : actions.items()) {
      if (!code.is_number_unsigned() || code.get<std::uint64_t>() > std::numeric_limits<std::uint16_t>::max())
        return std::nullopt;
      table[action] = static_cast<std::uint16_t>(code.get<std::uint64_t>());
    }
  }
  return out;
}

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
  return o.dump();
}

void fit_judge_slots(std::vector<std::optional<std::string>>& slots) { slots.resize(kJudgeSlots); }

InputManager input_manager_from(const std::optional<PersistedInputConfig>& saved) {
  InputManager m;
  if (saved) {
    m.assignments = saved->assignments;
    m.mappings = saved->mappings;
  }
  fit_judge_slots(m.assignments);
  return m;
}

namespace {

ojson device_json(const InputDeviceStatus& d) {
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

}  // namespace

ojson input_status(const InputManager& m) {
  ojson o;
  o["backend"] = m.backend;
  o["backendReady"] = m.backend_ready;
  o["backendMessage"] = m.backend_message;
  ojson devices = ojson::array();
  for (const auto& d : m.devices) devices.push_back(device_json(d));
  o["devices"] = std::move(devices);
  ojson slots = ojson::array();
  for (std::size_t j = 0; j < kJudgeSlots; ++j) {
    const auto& id = j < m.assignments.size() ? m.assignments[j] : std::optional<std::string>();
    const InputDeviceStatus* dev = nullptr;
    if (id)
      for (const auto& d : m.devices)
        if (d.stableId == *id) dev = &d;
    ojson s;
    s["judge"] = j;
    s["stableId"] = id ? ojson(*id) : ojson(nullptr);
    s["connected"] = dev != nullptr;
    s["deviceName"] = dev ? dev->name : std::string();
    slots.push_back(std::move(s));
  }
  o["assignments"] = std::move(slots);
  o["pollIntervalMs"] = m.poll_interval_ms;
  return o;
}

}  // namespace kavel::runtime
