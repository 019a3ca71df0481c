#include "shell/bridge_message.hpp"

#include "core/json/value.hpp"
#include "shell/shell_texts.hpp"

namespace kavel::shell {

Result<BridgeMessage> read_bridge_message(std::string_view text) {
  using R = Result<BridgeMessage>;
  if (json::nested_deeper_than(text, json::kMaxDepth)) return R::failure(texts::kBridgeTooDeep);
  nlohmann::json msg = nlohmann::json::parse(text, nullptr, false);
  if (msg.is_discarded() || !msg.is_object()) return R::failure(texts::kBridgeMalformed);
  auto cmd = msg.find("cmd");
  if (cmd == msg.end() || !cmd->is_string()) return R::failure(texts::kBridgeMalformed);
  BridgeMessage out;
  out.name = cmd->get<std::string>();
  auto args = msg.find("args");
  out.args = args != msg.end() && args->is_object() ? std::move(*args) : nlohmann::json::object();
  return out;
}

bool window_permitted(const std::vector<std::string>& patterns, const std::string& label) {
  if (label.empty()) return false;
  for (const auto& p : patterns) {
    if (!p.empty() && p.back() == '*') {
      const std::string_view prefix(p.data(), p.size() - 1);
      if (label.size() > prefix.size() && std::string_view(label).substr(0, prefix.size()) == prefix) return true;
    } else if (p == label) {
      return true;
    }
  }
  return false;
}

}  // namespace kavel::shell
