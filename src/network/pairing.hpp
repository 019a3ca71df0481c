#pragma once
// The console's pairing keys, one per role: phones that carry one may act as that role
// through the hub.
#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "network/lan_state.hpp"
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

// The stored judge pads' key, or a new one that is stored for the next start. A key that
// could not be stored still serves this run.
Result<std::string> load_or_make_pairing_key(persistence::Database& db);
// Both roles' keys, each as load_or_make_pairing_key does it.
Result<PairingKeys> load_or_make_pairing_keys(persistence::Database& db);
// New keys for both roles, stored. Each key is replaced in `keys` only once its row is
// written; the error names what could not be stored.
Status renew_pairing_keys(persistence::Database& db, LanKeys& keys);
// The keys' current generation.
std::uint64_t keys_generation(LanKeys& keys);

}  // namespace kavel::network
