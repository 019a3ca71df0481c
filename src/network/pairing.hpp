#pragma once
// The console's pairing key: phones that carry it may act on the match through the hub.
#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "persistence/database.hpp"

namespace kavel::network {

inline constexpr std::size_t kPairingKeyLength = 13;

// 13 characters of the base64url alphabet.
bool valid_pairing_key(std::string_view key);
// A new random key; none when the system's random source fails.
std::optional<std::string> make_pairing_key();
// Compares in constant time; an empty expected key matches nothing.
bool pairing_key_matches(std::string_view expected, std::string_view given);

// The value of `name` in the query string of a request target, as written.
std::optional<std::string_view> query_value(std::string_view target, std::string_view name);

// The stored key, or a new one that is stored for the next start. A key that could not be
// stored still serves this run.
Result<std::string> load_or_make_pairing_key(persistence::Database& db);

}  // namespace kavel::network
