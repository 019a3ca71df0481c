#pragma once
// Argument lookup by key for the commands, with the error texts the pages receive.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/json/value.hpp"
#include "core/match_engine/records.hpp"
#include "core/result.hpp"

namespace kavel::commands {

using json = nlohmann::json;

// What an argument may hold. No real name, club, technique, reason, label or file name comes
// near the text bound; a configuration the match keeps stays within what the store reads back:
// the state is read with the strict reader, and the configuration sits in it at most three
// levels down (the backup file's "state", the resolution snapshot, its sourceContext).
namespace limits {
inline constexpr std::size_t kTextChars = 200;
inline constexpr std::size_t kKeptValueDepth = kavel::json::kMaxDepth - 3;
inline constexpr std::size_t kKeptValueBytes = 64 * 1024;
}  // namespace limits

// The arguments of one call, as the dispatcher sees them.
struct Args {
  std::string_view command;
  const json& object;  // always a JSON object
};

std::string arg_error(std::string_view command, std::string_view key, std::string_view detail);
std::string missing_key_error(std::string_view command, std::string_view key);
std::string not_found_error(std::string_view command);

Result<match_engine::Side> arg_side(const Args& a, std::string_view key);
Result<std::int32_t> arg_i32(const Args& a, std::string_view key);
Result<std::uint32_t> arg_u32(const Args& a, std::string_view key);
Result<std::uint8_t> arg_judge(const Args& a, std::string_view key);
Result<std::int64_t> arg_i64(const Args& a, std::string_view key);
// Missing or null: none.
Result<std::optional<std::int64_t>> arg_opt_i64(const Args& a, std::string_view key);
Result<bool> arg_bool(const Args& a, std::string_view key);
// Texts of at most limits::kTextChars characters.
Result<std::string> arg_text(const Args& a, std::string_view key);
// Texts of at most max_chars characters.
Result<std::string> arg_text_up_to(const Args& a, std::string_view key, std::size_t max_chars);
// A token or key: as arg_text_up_to, but no error text ever shows the value.
Result<std::string> arg_secret(const Args& a, std::string_view key, std::size_t max_chars);
Result<std::optional<std::string>> arg_opt_text(const Args& a, std::string_view key);
// A text of any length (the content of a generated file).
Result<std::string> arg_long_text(const Args& a, std::string_view key);
Result<std::optional<bool>> arg_opt_bool(const Args& a, std::string_view key);
Result<json> arg_value(const Args& a, std::string_view key);
// The same value where it lies in the arguments (a long list is not copied).
Result<const json*> arg_ref(const Args& a, std::string_view key);
// A JSON object of at most max_bytes as JSON text.
Result<json> arg_object(const Args& a, std::string_view key, std::size_t max_bytes);
// A JSON value the match keeps (a configuration): nested at most limits::kKeptValueDepth
// levels, at most limits::kKeptValueBytes as JSON text, every text and key within the text bound.
Result<json> arg_kept_value(const Args& a, std::string_view key);

}  // namespace kavel::commands
