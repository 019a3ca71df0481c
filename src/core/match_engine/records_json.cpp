// JSON forms of the match records. Each record's fields are listed once (the
// describe_* functions, in declaration order) and walked by three visitors:
// the text writer, the value-tree builder and the reader.
#include "core/match_engine/records_json.hpp"

#include <limits>

#include "core/json/fields.hpp"
#include "core/match_engine/texts.hpp"

namespace kavel::match_engine {

using json::Kind;
using json::ObjectReader;
using json::Value;
using json::Writer;

// ---- enumerations ----------------------------------------------------------

namespace {
// side_text indexes this table with the numeric value of the enum, so the order must follow Side:
// "rojo" at 0, "azul" at 1. The entries come from string literals, so data() is null-terminated
// and can be handed out as a C string.
constexpr std::string_view kSideTexts[] = {"rojo", "azul"};
// The order is tied to MatchPhase in both directions: phase_text indexes by the enum value and
// phase_variant casts the index back. "pelea" sits at index 2, so reading it gives
// static_cast<MatchPhase>(2). An entry added or moved here without the same change in the enum
// would shift the meaning of stored texts.
constexpr std::string_view kPhaseTexts[] = {"configuring", "ready", "pelea", "descanso", "kyeshi", "finished"};
}  // namespace

const char* side_text(Side side) { return kSideTexts[static_cast<int>(side)].data(); }

const char* side_label(Side side) {
  return side == Side::Rojo ? texts::kSideLabelRojo.data() : texts::kSideLabelAzul.data();
}

// The comparison is exact and case-sensitive: "rojo" is accepted, while the label form "Rojo" ends
// in the failure.
Result<Side> side_variant(std::string_view text) {
  if (text == kSideTexts[0]) return Side::Rojo;
  if (text == kSideTexts[1]) return Side::Azul;
  return Result<Side>::failure("unknown variant `" + std::string(text) + "`, expected `rojo` or `azul`");
}

const char* phase_text(MatchPhase phase) { return kPhaseTexts[static_cast<int>(phase)].data(); }

// Searches the table from the front and turns the matching index into the enum value; a text that
// matches nothing falls through to the message below.
Result<MatchPhase> phase_variant(std::string_view text) {
  for (std::size_t i = 0; i < std::size(kPhaseTexts); ++i) {
    if (text == kPhaseTexts[i]) return static_cast<MatchPhase>(i);
  }
  // The list of expected names is built from the table, so a phase added there shows up in the
  // message too.
  std::string msg = "unknown variant `" + std::string(text) + "`, expected one of ";
  for (std::size_t i = 0; i < std::size(kPhaseTexts); ++i) {
    if (i) msg += ", ";
    msg += "`" + std::string(kPhaseTexts[i]) + "`";
  }
  return Result<MatchPhase>::failure(msg);
}

// ---- field lists -------------------------------------------------------------

namespace {

// The constraint strips const from R, so one field list serves both directions: the writers pass a
// const record, the reader a mutable one. It also leaves just one describe viable for each record
// type. The order of the calls is the key order of the text form.
template <class R, class V>
void describe(R& r, V& v) requires std::is_same_v<std::remove_const_t<R>, ScoreBreakdown> {
  v.required("punio", r.punio);
  v.required("peto", r.peto);
  v.required("casco", r.casco);
  v.required("petogiro", r.petogiro);
  v.required("cascogiro", r.cascogiro);
  // required and optional differ only when reading. Both writers treat them alike, so moving a
  // field from one to the other changes which input is accepted, not what is written.
  v.optional("gamjeomPoints", r.gamjeomPoints);
  v.optional("pssImpacts", r.pssImpacts);
}

template <class R, class V>
void describe(R& r, V& v) requires std::is_same_v<std::remove_const_t<R>, GamjeomEntry> {
  v.required("pointsAwarded", r.pointsAwarded);
  v.required("reason", r.reason);
  v.required("round", r.round);
  v.required("remainingMs", r.remainingMs);
  v.required("utc", r.utc);
}

template <class R, class V>
void describe(R& r, V& v) requires std::is_same_v<std::remove_const_t<R>, CompetitorState> {
  v.required("name", r.name);
  v.required("club", r.club);
  v.required("country", r.country);
  v.required("score", r.score);
  v.required("gamjeoms", r.gamjeoms);
  v.optional("totalGamjeoms", r.totalGamjeoms);
  // The element type has its own describe, so each history entry is written as a nested object by
  // the vector overloads.
  v.optional("gamjeomHistory", r.gamjeomHistory);
  v.required("roundsWon", r.roundsWon);
  v.required("breakdown", r.breakdown);
}

template <class R, class V>
void describe(R& r, V& v) requires std::is_same_v<std::remove_const_t<R>, MatchRules> {
  v.optional("rulesProfileId", r.rulesProfileId);
  v.optional("rulePackId", r.rulePackId);
  v.optional("rulePackEffectiveDate", r.rulePackEffectiveDate);
  v.optional("rulePackSource", r.rulePackSource);
  v.optional("passiveLast10DoublePoint", r.passiveLast10DoublePoint);
  v.required("sistema", r.sistema);
  v.required("roundDurationMs", r.roundDurationMs);
  v.required("restDurationMs", r.restDurationMs);
  v.required("medicalDurationMs", r.medicalDurationMs);
  v.optional("medicalMaxDurationMs", r.medicalMaxDurationMs);
  v.required("goldenDurationMs", r.goldenDurationMs);
  v.required("roundsToWin", r.roundsToWin);
  v.required("coincidencesRequired", r.coincidencesRequired);
  v.required("voteWindowMs", r.voteWindowMs);
  v.required("pointGapEnabled", r.pointGapEnabled);
  v.required("pointGapPoints", r.pointGapPoints);
  v.required("gamjeomLimitEnabled", r.gamjeomLimitEnabled);
  v.required("gamjeomMax", r.gamjeomMax);
  v.optional("gamjeomMatchMax", r.gamjeomMatchMax);
  v.optional("competitionStage", r.competitionStage);
  v.optional("ageDivision", r.ageDivision);
  v.optional("pointGapSeniorMedalRoundExempt", r.pointGapSeniorMedalRoundExempt);
}

template <class R, class V>
void describe(R& r, V& v) requires std::is_same_v<std::remove_const_t<R>, MatchState> {
  v.required("matchId", r.matchId);
  v.optional("sourceContext", r.sourceContext);
  // This field holds another MatchState, and its key disappears when it is empty, so it needs its
  // own visitor call in place of optional, which would write null.
  v.snapshot("resolutionSnapshot", r.resolutionSnapshot);
  v.optional("medicalElapsedMs", r.medicalElapsedMs);
  v.optional("correctionPending", r.correctionPending);
  v.required("sequence", r.sequence);
  v.required("rules", r.rules);
  v.required("phase", r.phase);
  v.required("currentRound", r.currentRound);
  v.required("remainingMs", r.remainingMs);
  v.required("running", r.running);
  // Nested records pass back through put, tree or read_value for their own type, which runs that
  // type's describe in turn.
  v.required("rojo", r.rojo);
  v.required("azul", r.azul);
  v.optional("winner", r.winner);
  v.optional("finishReason", r.finishReason);
  v.optional("safetyPauseReason", r.safetyPauseReason);
  v.optional("suspendedFightMs", r.suspendedFightMs);
  v.optional("roundStartScoreRojo", r.roundStartScoreRojo);
  v.optional("roundStartScoreAzul", r.roundStartScoreAzul);
  v.optional("roundStartGamjeomsRojo", r.roundStartGamjeomsRojo);
  v.optional("roundStartGamjeomsAzul", r.roundStartGamjeomsAzul);
  v.optional("roundStartBreakdownRojo", r.roundStartBreakdownRojo);
  v.optional("roundStartBreakdownAzul", r.roundStartBreakdownAzul);
  v.optional("pendingSuperiority", r.pendingSuperiority);
  v.optional("superiorityReason", r.superiorityReason);
  v.required("updatedUtc", r.updatedUtc);
}

template <class R, class V>
void describe(R& r, V& v) requires std::is_same_v<std::remove_const_t<R>, MatchEventRecord> {
  v.required("eventId", r.eventId);
  v.required("matchId", r.matchId);
  v.required("sequence", r.sequence);
  v.required("round", r.round);
  v.required("kind", r.kind);
  v.required("detail", r.detail);
  v.required("actor", r.actor);
  v.required("rulePackId", r.rulePackId);
  v.required("previousHash", r.previousHash);
  v.required("eventHash", r.eventHash);
  v.required("monotonicNs", r.monotonicNs);
  v.required("utc", r.utc);
}

template <class R, class V>
void describe(R& r, V& v) requires std::is_same_v<std::remove_const_t<R>, JudgeVote> {
  v.required("judge", r.judge);
  v.required("side", r.side);
  v.required("points", r.points);
  v.required("action", r.action);
  v.required("timestampNs", r.timestampNs);
}

// Limits the record templates to types that have a describe above. A new record needs an entry
// here, a describe overload and a branch in struct_name.
template <class T>
concept Described = std::is_same_v<T, ScoreBreakdown> || std::is_same_v<T, GamjeomEntry> ||
                    std::is_same_v<T, CompetitorState> || std::is_same_v<T, MatchRules> ||
                    std::is_same_v<T, MatchState> || std::is_same_v<T, MatchEventRecord> ||
                    std::is_same_v<T, JudgeVote>;

// ---- text form -----------------------------------------------------------------

void put(Writer& w, bool v) { w.boolean(v); }
void put(Writer& w, const std::string& v) { w.string(v); }
void put(Writer& w, std::uint8_t v) { w.unsigned_integer(static_cast<std::uint64_t>(v)); }
void put(Writer& w, std::uint32_t v) { w.unsigned_integer(static_cast<std::uint64_t>(v)); }
void put(Writer& w, std::uint64_t v) { w.unsigned_integer(v); }
void put(Writer& w, std::int32_t v) { w.signed_integer(v); }
// The count is passed on at its full 128-bit width, unlike in the tree overload further down,
// which has to cap it.
void put(Writer& w, u128 v) { w.unsigned_integer(v); }
void put(Writer& w, const nlohmann::json& v) { w.tree(v); }
void put(Writer& w, const Uuid& v) { w.string(uuid_to_string(v)); }
void put(Writer& w, Side v) { w.string(side_text(v)); }
void put(Writer& w, MatchPhase v) { w.string(phase_text(v)); }
// Declared ahead of the optional and vector templates because their inner put calls must be able
// to see it. Argument-dependent lookup does not reach into an unnamed namespace, so a definition
// that only comes later would not be found.
template <Described T>
void put(Writer& w, const T& record);
template <class T>
void put(Writer& w, const std::optional<T>& v) {
  if (v) put(w, *v);
  else w.null();
}
template <class T>
void put(Writer& w, const std::vector<T>& v) {
  w.begin_array();
  for (const T& item : v) put(w, item);
  w.end_array();
}

// Writes straight into the Writer as describe calls it, holding no state of its own; the
// surrounding braces come from put for the record.
struct TextVisitor {
  Writer& w;
  template <class T>
  void required(std::string_view key, const T& v) {
    w.key(key);
    put(w, v);
  }
  // An empty optional still gets its key, since put for std::optional writes null for the value.
  template <class T>
  void optional(std::string_view key, const T& v) {
    required(key, v);
  }
  // Goes back through put for MatchState, so the inner state is a complete object. The recursion
  // ends at a state whose own snapshot is empty; capture_resolution_snapshot clears that inner
  // field before storing a copy, so what it stores nests one level deep.
  void snapshot(std::string_view key, const OptionalBox<MatchState>& v) {
    if (!v) return;  // left out entirely when empty
    w.key(key);
    put(w, *v);
  }
};

// The begin and end calls must enclose describe, which emits the key and value pairs between them.
// Control runs from put to describe to the visitor and back to put for each field.
template <Described T>
void put(Writer& w, const T& record) {
  w.begin_object();
  TextVisitor visitor{w};
  describe(record, visitor);
  w.end_object();
}

// ---- value form ----------------------------------------------------------------

nlohmann::json tree(bool v) { return v; }
nlohmann::json tree(const std::string& v) { return v; }
nlohmann::json tree(std::uint8_t v) { return static_cast<std::uint64_t>(v); }
nlohmann::json tree(std::uint32_t v) { return static_cast<std::uint64_t>(v); }
nlohmann::json tree(std::uint64_t v) { return v; }
nlohmann::json tree(std::int32_t v) { return static_cast<std::int64_t>(v); }
nlohmann::json tree(u128 v) {
  constexpr auto kMax = std::numeric_limits<std::uint64_t>::max();
  // The comparison is made at 128 bits, before the narrowing. Casting first would wrap: 2^64 would
  // turn into 0 instead of the cap.
  return v > kMax ? kMax : static_cast<std::uint64_t>(v);
}
nlohmann::json tree(const nlohmann::json& v) { return v; }
nlohmann::json tree(const Uuid& v) { return uuid_to_string(v); }
nlohmann::json tree(Side v) { return side_text(v); }
nlohmann::json tree(MatchPhase v) { return phase_text(v); }
// Needed ahead of the optional and vector overloads for the same lookup reason as the put
// declaration.
template <Described T>
nlohmann::json tree(const T& record);
template <class T>
nlohmann::json tree(const std::optional<T>& v) {
  return v ? tree(*v) : nlohmann::json(nullptr);
}
template <class T>
nlohmann::json tree(const std::vector<T>& v) {
  // Starts as an explicit array, because a default-constructed json is null and an empty vector
  // must come out as [].
  nlohmann::json arr = nlohmann::json::array();
  for (const T& item : v) arr.push_back(tree(item));
  return arr;
}

struct TreeVisitor {
  nlohmann::json& obj;
  template <class T>
  void required(std::string_view key, const T& v) {
    obj[std::string(key)] = tree(v);
  }
  template <class T>
  void optional(std::string_view key, const T& v) {
    required(key, v);
  }
  void snapshot(std::string_view key, const OptionalBox<MatchState>& v) {
    // Assigning through operator[] inserts the key, so the test has to come first for the key to
    // stay absent.
    if (v) obj[std::string(key)] = tree(*v);
  }
};

template <Described T>
nlohmann::json tree(const T& record) {
  // Must be an object from the start, since the visitor only adds members to it.
  nlohmann::json obj = nlohmann::json::object();
  TreeVisitor visitor{obj};
  describe(record, visitor);
  return obj;
}

}  // namespace

// ---- reading (found by argument-dependent lookup from the json field readers) --

Status read_value(const Value& v, Uuid& out) {
  // Two failures are kept apart: a value that is not a string is a type error, while a string that
  // does not parse as a UUID is a value error. The output is assigned only after both checks pass,
  // and the Side and MatchPhase readers below keep the same rule.
  if (v.kind != Kind::String) return Status::failure(json::invalid_type(v, "a UUID string"));
  Result<Uuid> id = uuid_from_string(v.text);
  if (!id.ok()) return Status::failure(json::invalid_value(v, "a UUID string"));
  out = id.value();
  return ok_status();
}

Status read_value(const Value& v, Side& out) {
  if (v.kind != Kind::String) return Status::failure(json::invalid_type(v, "a side text"));
  Result<Side> s = side_variant(v.text);
  // The message made by side_variant is dropped in favour of one built from v, the parsed value,
  // so the error can be tied to its place in the document.
  if (!s.ok()) return Status::failure(json::unknown_variant(v, {kSideTexts[0], kSideTexts[1]}));
  out = s.value();
  return ok_status();
}

Status read_value(const Value& v, MatchPhase& out) {
  if (v.kind != Kind::String) return Status::failure(json::invalid_type(v, "a phase text"));
  Result<MatchPhase> p = phase_variant(v.text);
  if (!p.ok()) {
    return Status::failure(json::unknown_variant(v, {std::begin(kPhaseTexts), std::end(kPhaseTexts)}));
  }
  out = p.value();
  return ok_status();
}

namespace {

// The name is passed to ObjectReader together with the value. The last branch takes whatever is
// not listed before it, so a new record type without its own branch would go by the JudgeVote
// name.
template <class T>
constexpr std::string_view struct_name() {
  if constexpr (std::is_same_v<T, ScoreBreakdown>) return "struct ScoreBreakdown";
  else if constexpr (std::is_same_v<T, GamjeomEntry>) return "struct GamjeomEntry";
  else if constexpr (std::is_same_v<T, CompetitorState>) return "struct CompetitorState";
  else if constexpr (std::is_same_v<T, MatchRules>) return "struct MatchRules";
  else if constexpr (std::is_same_v<T, MatchState>) return "struct MatchState";
  else if constexpr (std::is_same_v<T, MatchEventRecord>) return "struct MatchEventRecord";
  else return "struct JudgeVote";
}

// The field calls return nothing. Errors gather in the shared ObjectReader, and read_record asks
// for its status once, after the last field.
struct ReadVisitor {
  ObjectReader& r;
  template <class T>
  void required(std::string_view key, T& v) {
    r.required(key, v);
  }
  template <class T>
  void optional(std::string_view key, T& v) {
    r.optional(key, v);
  }
  // Only declared here because its body needs read_record, which in turn needs this type to be
  // complete.
  void snapshot(std::string_view key, OptionalBox<MatchState>& v);
};

// Fills a local record and moves it to the output only when the reader reports success, so a
// failure halfway through leaves the caller's object as it was.
template <Described T>
Status read_record(const Value& v, T& out) {
  ObjectReader reader(v, struct_name<T>());
  // The braces give scalar members without a default of their own a zero, so a field that no key
  // fills is not left indeterminate.
  T record{};
  ReadVisitor visitor{reader};
  describe(record, visitor);
  if (!reader.ok()) return reader.status();
  out = std::move(record);
  return ok_status();
}

// The callback captures nothing; the box arrives as its second argument. Nested states go through
// read_record directly, which is why MatchState has no read_value overload.
void ReadVisitor::snapshot(std::string_view key, OptionalBox<MatchState>& v) {
  r.optional_with(key, v, [](const Value& val, OptionalBox<MatchState>& box) -> Status {
    // The text and value writers leave the key out when empty, but an explicit null is accepted as
    // well and means the same.
    if (val.kind == Kind::Null) {
      box.reset();
      return ok_status();
    }
    MatchState inner;
    Status st = read_record(val, inner);
    // Returned before emplace, so a broken inner state never ends up in the box.
    if (!st.ok()) return st;
    box.emplace(std::move(inner));
    return ok_status();
  });
}

template <Described T>
Result<T> record_from_document(const Value& doc) {
  T out{};
  Status st = read_record(doc, out);
  if (!st.ok()) return Result<T>::failure(st.error());
  return out;
}

template <Described T>
Result<T> record_from_text(std::string_view text) {
  Result<Value> doc = json::parse(text);
  if (!doc.ok()) return Result<T>::failure(doc.error());
  return record_from_document<T>(doc.value());
}

// The tree is first converted to the same Value form that the parser yields, so one set of field
// readers serves both inputs. A failed conversion ends here, before any field is read.
template <Described T>
Result<T> record_from_tree(const nlohmann::json& value) {
  Result<Value> doc = json::from_tree(value);
  if (!doc.ok()) return Result<T>::failure(doc.error());
  return record_from_document<T>(doc.value());
}

template <Described T>
std::string record_text(const T& record) {
  Writer w;
  put(w, record);
  return w.take();
}

}  // namespace

// These overloads let a record appear as a field or list element of another record. They stand
// outside the unnamed namespace because argument-dependent lookup would not find them inside it.
// Only the four types that describe lists as nested fields need one.
Status read_value(const Value& v, ScoreBreakdown& out) { return read_record(v, out); }
Status read_value(const Value& v, GamjeomEntry& out) { return read_record(v, out); }
Status read_value(const Value& v, CompetitorState& out) { return read_record(v, out); }
Status read_value(const Value& v, MatchRules& out) { return read_record(v, out); }

// ---- public entry points ----------------------------------------------------------

std::string write_match_state_json(const MatchState& state) { return record_text(state); }
nlohmann::json match_state_to_value(const MatchState& state) { return tree(state); }
Result<MatchState> match_state_from_json(std::string_view text) { return record_from_text<MatchState>(text); }
Result<MatchState> match_state_from_value(const nlohmann::json& value) {
  return record_from_tree<MatchState>(value);
}
Result<MatchState> match_state_from_document(const Value& doc) { return record_from_document<MatchState>(doc); }

std::string write_match_event_json(const MatchEventRecord& event) { return record_text(event); }
nlohmann::json match_event_to_value(const MatchEventRecord& event) { return tree(event); }
Result<MatchEventRecord> match_event_from_json(std::string_view text) {
  return record_from_text<MatchEventRecord>(text);
}
Result<MatchEventRecord> match_event_from_value(const nlohmann::json& value) {
  return record_from_tree<MatchEventRecord>(value);
}
Result<MatchEventRecord> match_event_from_document(const Value& doc) {
  return record_from_document<MatchEventRecord>(doc);
}
// An empty log gives [], not null.
nlohmann::json match_events_to_value(const std::vector<MatchEventRecord>& events) { return tree(events); }

std::string write_match_rules_json(const MatchRules& rules) { return record_text(rules); }
nlohmann::json match_rules_to_value(const MatchRules& rules) { return tree(rules); }
Result<MatchRules> match_rules_from_value(const nlohmann::json& value) {
  return record_from_tree<MatchRules>(value);
}

// Appends to a Writer the caller already has open, so a vote can be placed inside a larger text;
// the caller writes whatever surrounds it.
void write_judge_vote(Writer& w, const JudgeVote& vote) { put(w, vote); }
std::string write_judge_vote_json(const JudgeVote& vote) { return record_text(vote); }
nlohmann::json judge_vote_to_value(const JudgeVote& vote) { return tree(vote); }

}  // namespace kavel::match_engine
