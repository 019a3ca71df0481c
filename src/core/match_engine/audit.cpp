/*
 * Keeps a log of match events in which each record carries the hash of the one before it.
 * Appending updates the match state, fills a record from it, links it to the current head, hashes
 * it and trims an overlong log. Verification rebuilds the same joined text, so changing the field
 * order or separators in audit_hash_input makes stored hashes stop matching.
 */
#include "core/match_engine/audit.hpp"

#include <sodium.h>

#include <iterator>

namespace kavel::match_engine {

std::string audit_actor(std::string_view kind) {
  // The prefix is tested first, so "judge_score" yields "judge" although it also contains "score".
  if (kind.substr(0, 6) == "judge_") return "judge";
  for (std::string_view word : {"score", "gamjeom", "time_adjusted", "round_reopened"}) {
    if (kind.find(word) != std::string_view::npos) return "operator";
  }
  return "system";
}

std::string audit_hash_input(const MatchEventRecord& e) {
  std::string s;
  s.reserve(160 + e.detail.size());
  s.append(e.eventId).push_back('|');
  s.append(e.matchId).push_back('|');
  s.append(std::to_string(e.sequence)).push_back('|');
  s.append(std::to_string(static_cast<unsigned>(e.round))).push_back('|');
  s.append(e.kind).push_back('|');
  s.append(e.detail).push_back('|');
  s.append(e.actor).push_back('|');
  s.append(e.rulePackId).push_back('|');
  s.append(e.previousHash).push_back('|');
  s.append(e.utc);
  return s;
}

std::string sha256_hex(std::string_view text) {
  unsigned char digest[crypto_hash_sha256_BYTES];
  constexpr unsigned int len = crypto_hash_sha256_BYTES;
  crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(text.data()), text.size());
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(len * 2);
  for (unsigned int i = 0; i < len; ++i) {
    out.push_back(kHex[digest[i] >> 4]);
    out.push_back(kHex[digest[i] & 0xF]);
  }
  return out;
}

void append_audit_event(MatchEngine& engine, std::string_view kind, std::string_view detail) {
  // Must come before the record is filled, so that sequence and utc carry the new values.
  touch_match_state(engine, true);
  const MatchState& s = engine.live_state;

  MatchEventRecord e;
  e.eventId = uuid_to_string(engine.uuids->next_v4());
  e.matchId = uuid_to_string(s.matchId);
  e.sequence = s.sequence;
  e.round = s.currentRound;
  e.kind = std::string(kind);
  e.detail = std::string(detail);
  e.actor = audit_actor(kind);
  e.rulePackId = s.rules.rulePackId;
  e.previousHash = audit_head(engine.audit_events);
  e.utc = s.updatedUtc;
  // Every field in the joined text, previousHash included, must be set by now. monotonicNs is not
  // part of that text and can follow.
  e.eventHash = sha256_hex(audit_hash_input(e));
  e.monotonicNs = engine_elapsed_ns(engine);

  auto& log = engine.audit_events;
  // The size is taken before the push: a log of 5000 grows to 5001, then loses its oldest 1001.
  // Trimming in bulk keeps most appends from shifting the whole vector.
  const bool trim = log.size() >= kAuditLogMax;
  log.push_back(std::move(e));
  if (trim) log.erase(log.begin(), log.end() - static_cast<std::ptrdiff_t>(kAuditLogKeep));
}

std::string audit_head(const std::vector<MatchEventRecord>& events) {
  return events.empty() ? std::string() : events.back().eventHash;
}

std::optional<std::size_t> first_broken_link(const std::vector<MatchEventRecord>& events) {
  for (std::size_t i = 0; i < events.size(); ++i) {
    // An edited record is reported at its own index. If its hash was recomputed as well, the next
    // record's previousHash no longer matches, and that later index is returned.
    if (sha256_hex(audit_hash_input(events[i])) != events[i].eventHash) return i;
    if (i > 0 && events[i].previousHash != events[i - 1].eventHash) return i;
  }
  return std::nullopt;
}

}  // namespace kavel::match_engine
