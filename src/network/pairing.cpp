#include "network/pairing.hpp"

#include <openssl/crypto.h>
#include <openssl/rand.h>

#include <algorithm>
#include <array>

#include "network/texts.hpp"
#include "persistence/rows.hpp"

namespace kavel::network {

namespace {

constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

}  // namespace

bool valid_pairing_key(std::string_view key) {
  return key.size() == kPairingKeyLength &&
         std::all_of(key.begin(), key.end(), [](char c) { return kAlphabet.find(c) != std::string_view::npos; });
}

std::optional<std::string> make_pairing_key() {
  std::array<unsigned char, kPairingKeyLength> bytes{};
  if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1) return std::nullopt;
  std::string key;
  for (unsigned char b : bytes) key += kAlphabet[b & 63];  // 256 is a multiple of 64: uniform
  return key;
}

bool pairing_key_matches(std::string_view expected, std::string_view given) {
  if (expected.empty() || expected.size() != given.size()) return false;
  return CRYPTO_memcmp(expected.data(), given.data(), expected.size()) == 0;
}

std::optional<std::string_view> query_value(std::string_view target, std::string_view name) {
  const std::size_t q = target.find('?');
  if (q == std::string_view::npos) return std::nullopt;
  std::string_view query = target.substr(q + 1);
  query = query.substr(0, query.find('#'));
  while (!query.empty()) {
    const std::size_t amp = query.find('&');
    const std::string_view pair = query.substr(0, amp);
    const std::size_t eq = pair.find('=');
    if (pair.substr(0, eq) == name) return eq == std::string_view::npos ? std::string_view{} : pair.substr(eq + 1);
    if (amp == std::string_view::npos) break;
    query.remove_prefix(amp + 1);
  }
  return std::nullopt;
}

Result<std::string> load_or_make_pairing_key(persistence::Database& db) {
  auto stored = persistence::read_app_metadata(db, texts::kPairingKeyRow);
  if (stored.ok() && stored.value() && valid_pairing_key(**stored)) return **stored;
  auto key = make_pairing_key();
  if (!key) return Result<std::string>::failure(std::string(texts::kNoPairingKey));
  // A row that could not be read is not overwritten: the key then serves this run only.
  if (stored.ok()) (void)persistence::put_app_metadata(db, texts::kPairingKeyRow, *key);
  return *key;
}

}  // namespace kavel::network
