#pragma once
// Argument lookup by key for the commands, with the error texts the pages receive.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/result.hpp"

namespace kavel::commands {

using json = nlohmann::json;

// The arguments of one call, as the dispatcher sees them.
struct Args {
  std::string_view command;
  const json& object;  // always a JSON object
};

std::string arg_error(std::string_view command, std::string_view key, std::string_view detail);
std::string missing_key_error(std::string_view command, std::string_view key);
std::string not_found_error(std::string_view command);

Result<std::string> arg_side(const Args& a, std::string_view key);
Result<std::int32_t> arg_i32(const Args& a, std::string_view key);
Result<std::uint32_t> arg_u32(const Args& a, std::string_view key);
Result<std::uint8_t> arg_judge(const Args& a, std::string_view key);
Result<std::int64_t> arg_i64(const Args& a, std::string_view key);
Result<bool> arg_bool(const Args& a, std::string_view key);
Result<std::string> arg_text(const Args& a, std::string_view key);
Result<std::optional<std::string>> arg_opt_text(const Args& a, std::string_view key);
Result<std::optional<bool>> arg_opt_bool(const Args& a, std::string_view key);
Result<json> arg_value(const Args& a, std::string_view key);

}  // namespace kavel::commands
