#pragma once
// Reading one message of the command bridge ({"cmd": name, "args": {...}} as JSON text) and the
// window permissions the bridge applies. No GTK here.
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/result.hpp"

namespace kavel::shell {

struct BridgeMessage {
  std::string name;
  nlohmann::json args;  // always an object
};

// Refuses text nested deeper than the strict reader's limit before anything recursive reads it,
// then text that is not a message. Never throws.
Result<BridgeMessage> read_bridge_message(std::string_view text);

// True when the label is one of `patterns` or matches a "prefix-*" pattern among them.
bool window_permitted(const std::vector<std::string>& patterns, const std::string& label);

}  // namespace kavel::shell
