#include "network/hub.hpp"

#include <algorithm>
#include <array>

#include "core/json/value.hpp"
#include "core/match_engine/records_json.hpp"
#include "core/match_engine/techniques.hpp"
#include "network/addresses.hpp"
#include "network/pairing.hpp"
#include "network/texts.hpp"
#include "network/weigh_in.hpp"

namespace kavel::network {

namespace {

using json = nlohmann::json;

std::string dump(const json& v) { return v.dump(-1, ' ', false, json::error_handler_t::replace); }

std::optional<std::int64_t> whole_number(const json& v) {
  if (v.is_number_unsigned()) {
    const auto u = v.get<std::uint64_t>();
    if (u > static_cast<std::uint64_t>(INT64_MAX)) return std::nullopt;
    return static_cast<std::int64_t>(u);
  }
  if (v.is_number_integer()) return v.get<std::int64_t>();
  return std::nullopt;
}

const json* field(const json& object, std::string_view key) {
  auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

std::optional<std::int64_t> whole_field(const json& object, std::string_view key) {
  const json* f = field(object, key);
  if (!f) return std::nullopt;
  return whole_number(*f);
}

std::optional<std::string_view> text_field(const json& object, std::string_view key) {
  const json* f = field(object, key);
  if (!f || !f->is_string()) return std::nullopt;
  return std::string_view(f->get_ref<const std::string&>());
}

bool is_presence_type(std::string_view type) {
  return type == texts::kClientHello || type == texts::kClientHeartbeat || type == texts::kClientRoleUpdate;
}

// A phone judge pad's presence: role "judge_mobile" and a judge index of 0 or 1.
std::optional<LanJudgePresence> phone_presence(const json& message) {
  if (text_field(message, "role") != texts::kRoleJudgeMobile) return std::nullopt;
  const auto judge = whole_field(message, "judgeIndex");
  if (!judge || *judge < 0 || *judge > 1) return std::nullopt;
  LanJudgePresence p;
  p.judge_index = static_cast<std::uint8_t>(*judge);
  const auto id = text_field(message, "clientInstanceId");
  const bool blank = !id || std::all_of(id->begin(), id->end(), [](char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
  });
  p.client_id = blank ? std::string(texts::kLegacyMobileJudge) + std::to_string(*judge + 1) : std::string(*id);
  return p;
}

json request_id(const json& message) {
  const json* id = field(message, "requestId");
  return id ? *id : json(nullptr);
}

// A pad of an address whose judge slot another pad holds: told so, and not a judge.
bool slot_refused(LanServerState& st, HubSession& s, const LanJudgePresence& p, SteadyTime now) {
  if (s.standing != Admission::JudgePad || s.loopback || s.peer.empty()) return false;
  if (hold_judge_slot(*st.peers, s.peer, s.id, p.client_id, now, kPhonePresenceLifetime)) return false;
  s.phone.reset();
  json refusal = json::object();
  refusal["comandoAccion"] = texts::kMobileJudgeRefused;
  refusal["judgeIndex"] = p.judge_index;
  refusal["clientInstanceId"] = p.client_id;
  refusal["__serverTime"] = st.unix_ms();
  s.replies.push_back(dump(refusal));
  return true;
}

void register_phone(LanServerState& st, HubSession& s, const LanJudgePresence& p, SteadyTime now) {
  s.phone = HubSession::Phone{p.client_id, p.judge_index, now};  // one slot: the latest announcement
  st.inbound.send(p);
  json ack = json::object();
  ack["comandoAccion"] = texts::kMobileJudgeAck;
  ack["judgeIndex"] = p.judge_index;
  ack["clientInstanceId"] = p.client_id;
  ack["connected"] = true;
  ack["__serverTime"] = st.unix_ms();
  s.replies.push_back(dump(ack));
}

bool phone_live(const HubSession& s, std::uint8_t judge, SteadyTime now) {
  return s.phone && s.phone->judge == judge && now - s.phone->last_seen <= kPhonePresenceLifetime;
}

// A vote for another slot than this session's last vote waits until that one is out of
// every vote window: one phone cannot confirm its own point as both judges.
bool switch_held(const HubSession& s, std::uint8_t judge, SteadyTime now) {
  return s.last_vote && s.last_vote->judge != judge && now - s.last_vote->at < kJudgeSwitchHold;
}

// The id's first sighting within its lifetime, counted against this session's share.
bool first_sighting(LanServerState& st, HubSession& s, const std::string& id, SteadyTime now) {
  std::lock_guard lock(st.lan_seen_msg_ids->mutex);
  auto& ids = st.lan_seen_msg_ids->value;
  prune_seen_msg_ids(ids, now);
  if (ids.contains(id)) return false;
  while (!s.recorded_ids.empty() && now - s.recorded_ids.front() >= kSeenIdLifetime) s.recorded_ids.pop_front();
  if (s.recorded_ids.size() >= kSeenIdsPerSession) return false;
  ids.emplace(id, now);
  s.recorded_ids.push_back(now);
  return true;
}

// One message of a paired session: from its own budget and its role's in all.
bool spend_paired_message(LanServerState& st, HubSession& s, SteadyTime now) {
  const bool form = s.standing == Admission::WeighInForm;
  if (!take_token(s.budget, form ? st.form_budget : st.paired_budget, now)) return false;
  if (spend_paired(*st.peers, static_cast<int>(s.standing), form ? st.forms_budget : st.pads_budget, now)) return true;
  s.budget.tokens += 1;  // not spent: the role's budget refused it
  return false;
}

// A form's weigh-in its budgets cannot pay is refused, not dropped: the phone keeps it and says
// so. It is read (within the weigh-in's bounds) only to find its request id, and the session's
// reads are held back for it as for a frame it cannot pay.
HubOutcome unpaid(LanServerState& st, HubSession& s, std::string_view text) {
  if (s.standing != Admission::WeighInForm || text.size() > kWeighInBytes) return HubOutcome::Dropped;
  auto read = kavel::json::read_tree(text, kClientMessageDepth);
  if (!read.ok() || !read.value.is_object() || text_field(read.value, "comandoAccion") != texts::kMobileWeighIn)
    return HubOutcome::Dropped;
  ++s.unpaid;
  s.replies.push_back(
      weigh_in_refusal(request_id(read.value), Status::failure(std::string(texts::kWeighInOverBudget)), st.unix_ms()));
  return HubOutcome::Handled;
}

HubOutcome take_vote(LanServerState& st, HubSession& s, const json& message) {
  auto vote = checked_vote(message);
  const SteadyTime now = st.now();
  if (!vote || !phone_live(s, vote->juez, now) || switch_held(s, vote->juez, now)) return HubOutcome::Dropped;
  if (const auto id = text_field(message, "__kavelMsgId"); id && !first_sighting(st, s, std::string(*id), now))
    return HubOutcome::Dropped;
  s.last_vote = HubSession::LastVote{vote->juez, now};
  st.inbound.send(std::move(*vote));
  return HubOutcome::Handled;
}

}  // namespace

Admission admit_client(std::optional<std::string_view> origin, std::string_view target, const PairingKeys& keys,
                       bool loopback_peer) {
  const OriginKind kind = classify_origin(origin);
  if (kind == OriginKind::Foreign) return Admission::Refused;
  // Any program can write our scheme's Origin: it counts only from this PC.
  if (kind == OriginKind::OwnScheme && loopback_peer) return Admission::OwnWindow;
  const std::string_view given = query_value(target, "k").value_or("");
  if (pairing_key_matches(keys.judge, given)) return Admission::JudgePad;
  if (pairing_key_matches(keys.weigh_in, given)) return Admission::WeighInForm;
  return Admission::Receiver;
}

std::string welcome_text(std::int64_t unix_ms, bool paired) {
  json w = json::object();
  w["comandoAccion"] = texts::kServerWelcome;
  w["message"] = texts::kWelcome;
  w["paired"] = paired;
  w["__serverTime"] = unix_ms;
  return dump(w);
}

void broadcast_to_lan(LanRing& ring, const json& message) { ring.send(SharedText(dump(message))); }

void broadcast_engine_state(LanRing& ring, const json& message) {
  ring.send(SharedText(dump(message), kEngineStateKind));
}

bool follows_engine(Admission standing, std::string_view target) {
  return standing == Admission::OwnWindow && query_value(target, "motor") == std::optional<std::string_view>("1");
}

void prune_seen_msg_ids(std::map<std::string, SteadyTime>& ids, SteadyTime now) {
  std::erase_if(ids, [&](const auto& e) { return now - e.second >= kSeenIdLifetime; });
}

std::optional<LanVote> checked_vote(const json& message) {
  if (!message.is_object()) return std::nullopt;
  const auto judge = whole_field(message, "juez");
  const auto points = whole_field(message, "cantidad");
  const auto side = text_field(message, "bando");
  const auto technique = text_field(message, "tipo");
  if (!judge || (*judge != 0 && *judge != 1)) return std::nullopt;
  const auto parsed_side = side ? match_engine::side_variant(*side) : Result<match_engine::Side>::failure("");
  if (!parsed_side.ok()) return std::nullopt;
  // A pad button sends its technique's own points: any other pair is malformed.
  const auto technique_points = technique ? match_engine::technique_points(*technique) : std::nullopt;
  if (!technique_points || !points || *points != *technique_points) return std::nullopt;
  return LanVote{std::string(*technique), static_cast<std::int32_t>(*points), *parsed_side == match_engine::Side::Azul,
                 static_cast<std::uint8_t>(*judge)};
}

bool spend_frame(LanServerState& st, HubSession& s) {
  if (s.standing == Admission::Receiver) return spend_unpaired(*st.peers, s.id, s.peer, st.now());
  return !paired(s.standing) || spend_paired_message(st, s, st.now());
}

HubOutcome handle_client_text(LanServerState& st, HubSession& s, std::string_view text) {
  if (paired(s.standing) && keys_generation(*st.keys) != s.key_generation) {
    s.closing = true;
    return HubOutcome::Dropped;
  }
  if (s.standing == Admission::Receiver && !spend_unpaired(*st.peers, s.id, s.peer, st.now()))
    return HubOutcome::Dropped;
  if (paired(s.standing) && !spend_paired_message(st, s, st.now())) return unpaid(st, s, text);
  const bool own_window = s.standing == Admission::OwnWindow;
  // Refused before it is read: deeper than such a message nests, or larger than the largest
  // type this session sends.
  const std::size_t largest = s.standing == Admission::WeighInForm ? kWeighInBytes : kClientMessageBytes;
  if (!own_window && text.size() > largest) return HubOutcome::Dropped;
  auto read = kavel::json::read_tree(text, own_window ? kavel::json::kMaxDepth : kClientMessageDepth);
  if (!read.ok()) return HubOutcome::Dropped;
  json& v = read.value;
  const std::string_view type = v.is_object() ? text_field(v, "comandoAccion").value_or("") : "";
  // Each type within what it needs, before it is written or relayed.
  if (type == texts::kMobileWeighIn ? text.size() > kWeighInBytes : !own_window && text.size() > kClientMessageBytes)
    return HubOutcome::Dropped;
  auto relay = [&](LanRing& ring) {
    broadcast_to_lan(ring, v);
    return HubOutcome::Relayed;
  };
  if (is_presence_type(type)) {
    // Who sent it, written by the hub alone.
    v["__kavelPeer"] = s.standing == Admission::OwnWindow ? texts::kPeerLocal
                       : paired(s.standing)                ? texts::kPeerPaired
                                                           : texts::kPeerUnpaired;
    const bool pad = s.standing == Admission::OwnWindow || s.standing == Admission::JudgePad;
    auto p = pad ? phone_presence(v) : std::nullopt;
    if (!p) return relay(s.standing == Admission::OwnWindow ? *st.lan_broadcast : *st.own_windows);
    const SteadyTime now = st.now();
    if (slot_refused(st, s, *p, now)) return HubOutcome::Handled;
    register_phone(st, s, *p, now);
    return relay(*st.lan_broadcast);
  }
  // Only this PC's windows answer them: a phone's or a stranger's reach no other device.
  if (type == texts::kPublicStateRequest || type == texts::kPresenceRequest)
    return relay(s.standing == Admission::OwnWindow ? *st.lan_broadcast : *st.own_windows);
  if (s.standing == Admission::Receiver) return HubOutcome::Dropped;
  const bool own = s.standing == Admission::OwnWindow;
  if (type == texts::kMobileVote && (own || s.standing == Admission::JudgePad)) return take_vote(st, s, v);
  if (type == texts::kMobileWeighIn && (own || s.standing == Admission::WeighInForm)) {
    json id = request_id(v);
    // Not kept: the phone alone is told so, and keeps the record as not received.
    if (Status kept = st.keep_weigh_in ? st.keep_weigh_in(v) : ok_status(); !kept) {
      s.replies.push_back(weigh_in_refusal(id, kept, st.unix_ms()));
      return HubOutcome::Handled;
    }
    if (!st.inbound.send(LanWeighIn{std::move(v)})) return HubOutcome::Dropped;
    json answer = json::object();
    answer["comandoAccion"] = texts::kWeighInReceived;
    answer["requestId"] = std::move(id);
    answer["__serverTime"] = st.unix_ms();
    s.replies.push_back(dump(answer));
    return HubOutcome::Handled;
  }
  if (type == texts::kEventMobileAction) {
    json answer = json::object();
    answer["comandoAccion"] = texts::kEventMobileActionRejected;
    answer["requestId"] = request_id(v);
    answer["message"] = texts::kEventMobileDisabled;
    s.replies.push_back(dump(answer));
    return HubOutcome::Handled;
  }
  // The desktop's own types (scoreboard states and effects) come from this PC only.
  if (!own || type == texts::kEventMobileSnapshot || type == texts::kEventMobileRequestSnapshot)
    return HubOutcome::Dropped;
  return relay(*st.lan_broadcast);
}

}  // namespace kavel::network
