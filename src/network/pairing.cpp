/*
 * Makes, stores, renews and compares the keys that phones carry. Keys are drawn from libsodium's
 * random source and kept as metadata rows in the database; loading reads a row back or fills it
 * anew. Renewal writes the rows first and then changes the shared keys under their mutex, raising
 * the generation by which a session can tell that its keys are out of date.
 */
#include "network/pairing.hpp"

#include <sodium.h>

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
  // Runs once, before the first draw. sodium_init answers 0, or 1 when it was already initialised,
  // and -1 on failure; a failure holds until the process ends.
  static const bool ready = sodium_init() >= 0;
  if (!ready) return std::nullopt;
  randombytes_buf(bytes.data(), bytes.size());
  std::string key;
  for (unsigned char b : bytes) key += kAlphabet[b & 63];  // 256 is a multiple of 64: uniform
  return key;
}

bool pairing_key_matches(std::string_view expected, std::string_view given) {
  // sodium_memcmp reads expected.size() bytes from both sides, so unequal lengths have to be
  // turned away first.
  if (expected.empty() || expected.size() != given.size()) return false;
  return sodium_memcmp(expected.data(), given.data(), expected.size()) == 0;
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
    // The first pair of that name wins. "?k" gives an empty value and "?k=a=b" gives "a=b". The
    // result is a view into target and must not outlive it.
    if (pair.substr(0, eq) == name) return eq == std::string_view::npos ? std::string_view{} : pair.substr(eq + 1);
    if (amp == std::string_view::npos) break;
    query.remove_prefix(amp + 1);
  }
  return std::nullopt;
}

namespace {

Result<std::string> load_or_make_key(persistence::Database& db, std::string_view row) {
  auto stored = persistence::read_app_metadata(db, row);
  // A stored value of the wrong length or alphabet counts as missing and is replaced below.
  if (stored.ok() && stored.value() && valid_pairing_key(**stored)) return **stored;
  auto key = make_pairing_key();
  if (!key) return Result<std::string>::failure(std::string(texts::kNoPairingKey));
  // A row that could not be read is not overwritten: the key then serves this run only.
  if (stored.ok()) (void)persistence::put_app_metadata(db, row, *key);
  return *key;
}

}  // namespace

Result<std::string> load_or_make_pairing_key(persistence::Database& db) {
  return load_or_make_key(db, texts::kPairingKeyRow);
}

Result<PairingKeys> load_or_make_pairing_keys(persistence::Database& db) {
  auto judge = load_or_make_key(db, texts::kPairingKeyRow);
  if (!judge.ok()) return Result<PairingKeys>::failure(judge.error());
  auto weigh_in = load_or_make_key(db, texts::kWeighInKeyRow);
  if (!weigh_in.ok()) return Result<PairingKeys>::failure(weigh_in.error());
  return PairingKeys{*judge, *weigh_in, 0};
}

Status renew_pairing_keys(persistence::Database& db, LanKeys& keys) {
  auto judge = make_pairing_key();
  auto weigh_in = make_pairing_key();
  // Both keys are drawn before either row is written, so a failing random source changes nothing.
  if (!judge || !weigh_in) return Status::failure(std::string(texts::kNoPairingKey));
  const Status judge_stored = persistence::put_app_metadata(db, texts::kPairingKeyRow, *judge);
  const Status weigh_in_stored = persistence::put_app_metadata(db, texts::kWeighInKeyRow, *weigh_in);
  {
    // Keys and generation change under one lock, so a reader holding it cannot pair a new key with
    // the old generation. One stored row is enough to raise the generation, and it then rises for
    // both roles.
    std::lock_guard lock(keys.mutex);
    if (judge_stored.ok()) keys.value.judge = *judge;
    if (weigh_in_stored.ok()) keys.value.weigh_in = *weigh_in;
    if (judge_stored.ok() || weigh_in_stored.ok()) ++keys.value.generation;
  }
  // When both writes fail, the judge row's error is the one told.
  if (!judge_stored.ok()) return judge_stored;
  return weigh_in_stored;
}

std::uint64_t keys_generation(LanKeys& keys) {
  std::lock_guard lock(keys.mutex);
  return keys.value.generation;
}

}  // namespace kavel::network
