/*
 * Reads a draw request from JSON, builds the first round and writes it back out as JSON. The
 * competitors are sorted into ranks 1 to n, the size is rounded up to a power of two, and
 * seed_order says which rank stands at which position. Ranks above n have no competitor, and that
 * is where byes come from. Nothing is kept between calls.
 */
#include "tournament/bracket.hpp"

#include <algorithm>
#include <limits>

#include "core/json/fields.hpp"
#include "core/match_engine/unicode_text.hpp"
#include "tournament/texts.hpp"

namespace kavel::tournament {
namespace {

// The fields are read into a local and moved out at the end, so a failure leaves `out` untouched.
Status read_competitor(const json::Value& v, TournamentCompetitor& out) {
  if (v.kind != json::Kind::Object) return Status::failure(json::invalid_type(v, "struct TournamentCompetitor"));
  TournamentCompetitor c;
  json::ObjectReader r(v, "struct TournamentCompetitor");
  r.required("id", c.id).required("name", c.name).optional("club", c.club).optional("country", c.country).optional("seed", c.seed);
  if (!r.ok()) return r.status();
  out = std::move(c);
  return ok_status();
}

// Smallest power of two not below v (v >= 1 and v <= 2^63).
std::uint64_t power_of_two_at_least(std::uint64_t v) {
  // For example 5 gives 8, and 8 stays 8.
  std::uint64_t p = 1;
  while (p < v) p <<= 1;
  return p;
}

// A null competitor becomes a named placeholder without id or seed. The bye flag is set on both
// sides of such a bout: on the empty place itself and, through other_empty, on the competitor
// facing it.
BracketSlot slot_of(const TournamentCompetitor* c, bool other_empty) {
  if (!c) return BracketSlot{std::nullopt, std::string(texts::kByeName), std::nullopt, true};
  return BracketSlot{c->id, c->name, c->seed, other_empty};
}

// An absent id or seed is written as null, so the keys are the same for filled and empty places.
nlohmann::json slot_value(const BracketSlot& s) {
  nlohmann::json v = nlohmann::json::object();
  v["competitorId"] = s.competitor_id ? nlohmann::json(*s.competitor_id) : nlohmann::json(nullptr);
  v["name"] = s.name;
  v["seed"] = s.seed ? nlohmann::json(*s.seed) : nlohmann::json(nullptr);
  v["bye"] = s.bye;
  return v;
}

}  // namespace

Result<BracketRequest> read_bracket_request(const json::Value& v) {
  if (v.kind != json::Kind::Object) return Result<BracketRequest>::failure(json::invalid_type(v, "struct BracketRequest"));
  BracketRequest req;
  json::ObjectReader r(v, "struct BracketRequest");
  r.required_with("competitors", req.competitors, [](const json::Value& list, std::vector<TournamentCompetitor>& out) {
    if (list.kind != json::Kind::Array) return Status::failure(json::invalid_type(list, "a sequence"));
    std::vector<TournamentCompetitor> items(list.items.size());
    for (std::size_t i = 0; i < items.size(); ++i) {
      Status st = read_competitor(list.items[i], items[i]);
      if (!st.ok()) return st;
    }
    out = std::move(items);
    return ok_status();
  });
  r.optional("requestedSlots", req.requested_slots);
  if (!r.ok()) return Result<BracketRequest>::failure(r.status().error());
  return req;
}

// Each pass doubles the list by putting after every rank x its opponent 2l+1-x, so neighbours add
// up to 2l+1. From 1, 2 comes 1, 4, 2, 3 and then 1, 8, 4, 5, 2, 7, 3, 6. The length is right for
// powers of two from 2 up; asking for 6 would return 8.
std::vector<std::uint32_t> seed_order(std::uint32_t slots) {
  std::vector<std::uint32_t> order{1, 2};
  while (order.size() < slots) {
    const auto l = static_cast<std::uint32_t>(order.size());
    std::vector<std::uint32_t> next;
    next.reserve(order.size() * 2);
    for (std::uint32_t x : order) {
      next.push_back(x);
      next.push_back(2 * l + 1 - x);
    }
    order = std::move(next);
  }
  return order;
}

Result<BracketResult> generate_bracket(const BracketRequest& request) {
  const std::size_t n = request.competitors.size();
  if (n < 2) return Result<BracketResult>::failure(std::string(texts::kTooFew));
  if (n > kMaxBracketSlots) return Result<BracketResult>::failure(std::string(texts::kTooMany));

  struct Keyed {
    const TournamentCompetitor* c;
    std::uint32_t seed;
    std::string lower;
  };
  std::vector<Keyed> keyed;
  keyed.reserve(n);
  // A missing seed counts as the largest 32-bit number, which puts unseeded competitors last.
  // Names are lower-cased once here, not in each comparison. The pointers refer into the request,
  // which must stay unchanged while they are in use.
  for (const auto& c : request.competitors)
    keyed.push_back({&c, c.seed.value_or(std::numeric_limits<std::uint32_t>::max()), match_engine::to_lower_unicode(c.name)});
  // std::string compares bytes as unsigned char: UTF-8 byte order, a prefix first.
  std::stable_sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) {
    if (a.seed != b.seed) return a.seed < b.seed;
    if (a.lower != b.lower) return a.lower < b.lower;
    return a.c->id < b.c->id;
  });

  const std::uint64_t base = power_of_two_at_least(n);
  const std::uint64_t wanted = request.requested_slots.value_or(base);
  constexpr std::uint64_t kTop = std::uint64_t{1} << 63;
  std::uint64_t slots = 0;
  // Above 2^63 the doubling would overflow to 0 and not end, so slots stays 0 and the next check
  // refuses the request. With 10 competitors the base is 16: asking for 4 gives 16, 20 gives 32,
  // and 1000 is capped at 256.
  if (wanted <= kTop) slots = std::min<std::uint64_t>(power_of_two_at_least(std::max(wanted, base)), kMaxBracketSlots);
  if (slots < n) return Result<BracketResult>::failure(std::string(texts::kMoreThanSlots));

  BracketResult out;
  out.slots = static_cast<std::uint32_t>(slots);
  out.competitor_count = n;
  while ((std::uint64_t{1} << out.rounds) < slots) ++out.rounds;
  // Asking for 10 places gets 16 and a warning; without a requested size there is nothing to warn
  // about.
  if (request.requested_slots && wanted != slots) {
    out.warnings.push_back(std::string(texts::kSizeWarningHead) + std::to_string(wanted) + std::string(texts::kSizeWarningMid) +
                           std::to_string(slots) + std::string(texts::kSizeWarningTail));
  }
  const auto order = seed_order(out.slots);
  // Ranks count from 1 and the sorted list from 0. Six competitors in eight places meet as 1-8,
  // 4-5, 2-7 and 3-6, so ranks 1 and 2 have byes.
  auto at = [&](std::size_t i) -> const TournamentCompetitor* { return order[i] <= n ? keyed[order[i] - 1].c : nullptr; };
  for (std::uint32_t k = 1; k <= out.slots / 2; ++k) {
    const TournamentCompetitor* hong = at(2 * k - 2);
    const TournamentCompetitor* chong = at(2 * k - 1);
    // The bout id counts from 1 and the position from 0: the first bout is R1-M1 at position 0.
    out.first_round.push_back(BracketBout{"R1-M" + std::to_string(k), 1, k - 1, slot_of(hong, chong == nullptr),
                                          slot_of(chong, hong == nullptr)});
  }
  return out;
}

nlohmann::json bracket_result_to_value(const BracketResult& r) {
  nlohmann::json bouts = nlohmann::json::array();
  for (const auto& b : r.first_round) {
    bouts.push_back({{"boutId", b.bout_id}, {"round", b.round}, {"position", b.position}, {"hong", slot_value(b.hong)},
                     {"chong", slot_value(b.chong)}});
  }
  return {{"slots", r.slots}, {"competitorCount", r.competitor_count}, {"rounds", r.rounds}, {"firstRound", bouts},
          {"warnings", r.warnings}};
}

}  // namespace kavel::tournament
