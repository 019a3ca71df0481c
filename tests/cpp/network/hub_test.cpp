#include <gtest/gtest.h>

#include <array>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "network/hub.hpp"
#include "network/texts.hpp"
#include "network/weigh_in.hpp"
#include "persistence/texts.hpp"

namespace kavel::network {
namespace {

using json = nlohmann::json;
using namespace std::chrono_literals;

constexpr const char* kKey = "Ab3-_xYz09KLm";
constexpr const char* kWeighKey = "Pq7_-wRt52HJn";

// The hub's shared values with a hand-moved clock, the broadcasts and the queue observed.
struct HubRig {
  SteadyTime clock = SteadyTime{} + 1h;
  LanServerState st;
  LanRing::Receiver out;
  LanRing::Receiver own;  // what only this PC's windows receive
  std::optional<LanInputQueue::Receiver> inputs;

  HubRig() {
    auto [tx, rx] = LanInputQueue::create();
    st.lan_broadcast = std::make_shared<LanRing>(256);
    st.lan_client_count = std::make_shared<std::atomic<std::uint64_t>>(0);
    st.lan_listening = std::make_shared<std::atomic<bool>>(false);
    st.lan_seen_msg_ids = std::make_shared<SeenMessageIds>();
    st.inbound = std::move(tx);
    st.keys->value = PairingKeys{kKey, kWeighKey, 0};
    st.now = [this] { return clock; };
    st.unix_ms = [] { return std::int64_t{1700000000000}; };
    out = st.lan_broadcast->subscribe();
    own = st.own_windows->subscribe();
    inputs = std::move(rx);
  }
  HubOutcome send(HubSession& s, const std::string& text) { return handle_client_text(st, s, text); }
  std::vector<json> broadcasts() {
    std::vector<json> all;
    while (auto r = out.try_recv())
      if (r->message) all.push_back(json::parse(*r->message));
    return all;
  }
  std::vector<json> own_windows() {
    std::vector<json> all;
    while (auto r = own.try_recv())
      if (r->message) all.push_back(json::parse(*r->message));
    return all;
  }
  std::vector<std::string> broadcast_types() {
    std::vector<std::string> types;
    for (const auto& m : broadcasts())
      types.push_back(m.is_object() && m.contains("comandoAccion") && m["comandoAccion"].is_string()
                          ? m["comandoAccion"].get<std::string>()
                          : "(otro)");
    return types;
  }
  std::vector<LanInput> queued() {
    std::vector<LanInput> all;
    while (auto i = inputs->try_recv()) all.push_back(std::move(*i));
    return all;
  }
};

std::string hello(const char* type, int judge, const char* id = "pad-1") {
  return json{{"comandoAccion", type}, {"role", "judge_mobile"}, {"judgeIndex", judge}, {"clientInstanceId", id}}.dump();
}
std::string vote(int judge, const char* side = "rojo", int points = 2, const char* technique = "peto") {
  return json{{"comandoAccion", "VOTO_MOBILE"}, {"juez", judge}, {"bando", side}, {"cantidad", points}, {"tipo", technique}}
      .dump();
}
std::string with_id(const std::string& message, const char* id) {
  json m = json::parse(message);
  m["__kavelMsgId"] = id;
  return m.dump();
}

enum class Queued { Nothing, Vote, WeighIn, Presence };
Queued kind_of(const std::vector<LanInput>& q) {
  if (q.empty()) return Queued::Nothing;
  if (std::holds_alternative<LanVote>(q[0])) return Queued::Vote;
  if (std::holds_alternative<LanWeighIn>(q[0])) return Queued::WeighIn;
  return Queued::Presence;
}

TEST(Hub, WhoMaySendWhatByOriginAndKey) {
  struct Door {
    std::optional<std::string_view> origin;
    std::string target;
    Admission admission;
    bool loopback = true;  // the peer's address is 127.0.0.0/8 or ::1
  };
  const std::string with_key = std::string("/ws?k=") + kKey;
  const std::string with_weigh_key = std::string("/ws?k=") + kWeighKey;
  const auto Pad = Admission::JudgePad, Form = Admission::WeighInForm, Own = Admission::OwnWindow;
  const Door doors[] = {
      {std::nullopt, "/ws", Admission::Receiver},
      {std::nullopt, with_key, Pad},
      {std::nullopt, with_weigh_key, Form},
      {std::nullopt, "/ws?k=Ab3-_xYz09KLn", Admission::Receiver},
      {std::nullopt, std::string("/ws?x=1&k=") + kKey, Pad},
      {"kavel://localhost", "/ws", Own},
      {"kavel://localhost", "/ws", Admission::Receiver, false},  // any program can write that header
      {"kavel://localhost", with_key, Pad, false},
      {std::nullopt, with_key, Pad, false},
      {"http://192.168.1.20:5500", "/ws", Admission::Receiver, false},
      {"null", "/ws", Admission::Receiver},
      {"null", with_key, Pad},
      {"http://192.168.1.20:5500", "/ws", Admission::Receiver},
      {"http://192.168.1.20:5500", with_key, Pad},
      {"http://192.168.1.20:5500", with_weigh_key, Form, false},
      {"http://localhost:5500", with_key, Pad},
      {"https://evil.example", "/ws", Admission::Refused},
      {"https://evil.example", with_key, Admission::Refused},
      {"http://8.8.8.8", with_key, Admission::Refused},
  };

  // Outcomes in the order receiver, judge pad, weigh-in form, own window; what is queued,
  // broadcast to every client and answered to the sender alone when the outcome is not
  // Dropped; `own_only`: relayed to this PC's windows only.
  struct Message {
    const char* name;
    std::string text;
    bool presence_first;  // the session announced judge J1 before
    std::array<HubOutcome, 4> outcome;
    Queued queued;
    std::vector<std::string> broadcast;
    std::array<bool, 4> own_only = {false, false, false, false};
    std::vector<std::string> replied = {};
  };
  const auto R = HubOutcome::Relayed, H = HubOutcome::Handled, D = HubOutcome::Dropped;
  const std::array<bool, 4> unpaired_only = {true, false, true, false};
  const Message messages[] = {
      {"hello de juez", hello("CLIENT_HELLO", 0), false, {R, R, R, R}, Queued::Presence, {"CLIENT_HELLO"},
       unpaired_only, {"MOBILE_JUDGE_ACK"}},
      {"latido de juez", hello("CLIENT_HEARTBEAT", 1), false, {R, R, R, R}, Queued::Presence, {"CLIENT_HEARTBEAT"},
       unpaired_only, {"MOBILE_JUDGE_ACK"}},
      {"cambio de juez", hello("CLIENT_ROLE_UPDATE", 1), false, {R, R, R, R}, Queued::Presence,
       {"CLIENT_ROLE_UPDATE"}, unpaired_only, {"MOBILE_JUDGE_ACK"}},
      {"hello de operador", json{{"comandoAccion", "CLIENT_HELLO"}, {"role", "operator"}}.dump(), false, {R, R, R, R},
       Queued::Nothing, {"CLIENT_HELLO"}, {true, true, true, false}},
      {"pedido de estado", R"({"comandoAccion":"PUBLIC_STATE_REQUEST"})", false, {R, R, R, R}, Queued::Nothing,
       {"PUBLIC_STATE_REQUEST"}, {true, true, true, false}},
      {"pedido de presencia", R"({"comandoAccion":"PRESENCE_REQUEST"})", false, {R, R, R, R}, Queued::Nothing,
       {"PRESENCE_REQUEST"}, {true, true, true, false}},
      {"estado público", R"({"comandoAccion":"ESTADO_COMBATE_PUBLICO","ptsRojo":3,"sequence":1e12})", false,
       {D, D, D, R}, Queued::Nothing, {"ESTADO_COMBATE_PUBLICO"}},
      {"voto visual", R"({"comandoAccion":"VOTO_JUEZ_VISUAL","juez":0})", false, {D, D, D, R}, Queued::Nothing,
       {"VOTO_JUEZ_VISUAL"}},
      {"audio", R"({"comandoAccion":"REPRODUCIR_AUDIO","tipoAudio":"victoria"})", false, {D, D, D, R},
       Queued::Nothing, {"REPRODUCIR_AUDIO"}},
      {"voto del móvil", vote(0), true, {D, H, D, H}, Queued::Vote, {}},
      {"pesaje", R"({"comandoAccion":"PESAJE_MOBILE","requestId":"r1"})", false, {D, D, H, H}, Queued::WeighIn,
       {}, {}, {"PESAJE_RECIBIDO"}},
      {"evento móvil", R"({"comandoAccion":"EVENT_MOBILE_ACTION"})", false, {D, H, H, H}, Queued::Nothing,
       {}, {}, {"EVENT_MOBILE_ACTION_REJECTED"}},
      {"foto de evento", R"({"comandoAccion":"EVENT_MOBILE_SNAPSHOT"})", false, {D, D, D, D}, Queued::Nothing, {}},
      {"pedido de foto", R"({"comandoAccion":"EVENT_MOBILE_REQUEST_SNAPSHOT"})", false, {D, D, D, D},
       Queued::Nothing, {}},
      {"tipo desconocido", R"({"comandoAccion":"OTRO"})", false, {D, D, D, R}, Queued::Nothing, {"OTRO"}},
      {"tipo en minúsculas", R"({"comandoAccion":"voto_mobile"})", false, {D, D, D, R}, Queued::Nothing,
       {"voto_mobile"}},
      {"tipo no texto", R"({"comandoAccion":5})", false, {D, D, D, R}, Queued::Nothing, {"(otro)"}},
      {"lista", "[1,2]", false, {D, D, D, R}, Queued::Nothing, {"(otro)"}},
      {"número", "7", false, {D, D, D, R}, Queued::Nothing, {"(otro)"}},
      {"no JSON", "hola", false, {D, D, D, D}, Queued::Nothing, {}},
  };

  for (const Door& door : doors) {
    const Admission a = admit_client(door.origin, door.target, PairingKeys{kKey, kWeighKey, 0}, door.loopback);
    SCOPED_TRACE(std::string(door.origin.value_or("(sin Origin)")) + " " + door.target +
                 (door.loopback ? " desde loopback" : " desde la red"));
    ASSERT_EQ(a, door.admission);
    if (a == Admission::Refused) continue;
    const std::size_t column = static_cast<std::size_t>(a) - 1;
    for (const Message& m : messages) {
      SCOPED_TRACE(m.name);
      HubRig rig;
      HubSession session;
      session.standing = a;
      if (m.presence_first) rig.send(session, hello("CLIENT_HELLO", 0));
      rig.broadcasts();
      rig.own_windows();
      rig.queued();
      session.replies.clear();
      const HubOutcome outcome = rig.send(session, m.text);
      EXPECT_EQ(outcome, m.outcome[column]);
      const auto queued = rig.queued();
      const auto sent = rig.broadcast_types();
      const auto own = rig.own_windows();
      std::vector<std::string> replied;
      for (const auto& r : session.replies) replied.push_back(json::parse(r)["comandoAccion"].get<std::string>());
      if (outcome == D) {
        EXPECT_TRUE(queued.empty());
        EXPECT_TRUE(sent.empty());
        EXPECT_TRUE(replied.empty());
      } else if (m.own_only[column]) {
        EXPECT_TRUE(queued.empty());  // not a judge
        EXPECT_TRUE(sent.empty());
        EXPECT_TRUE(replied.empty());
        ASSERT_EQ(own.size(), 1u);
        EXPECT_EQ(own[0]["comandoAccion"], m.broadcast.back());
        if (m.broadcast.back().starts_with("CLIENT_")) {  // presence names its sender
          EXPECT_EQ(own[0]["__kavelPeer"], a == Admission::Receiver ? "unpaired" : "paired");
        }
      } else {
        EXPECT_EQ(kind_of(queued), m.queued);
        EXPECT_EQ(sent, m.broadcast);
        EXPECT_EQ(replied, m.replied);
        EXPECT_TRUE(own.empty());
      }
    }
  }
}

TEST(Hub, RelayedPresenceNamesItsSenderAndRenewedKeysEndTheSession) {
  HubRig rig;
  HubSession pad, desk;
  pad.standing = Admission::JudgePad;
  desk.standing = Admission::OwnWindow;
  json forged = json::parse(hello("CLIENT_HELLO", 0));
  forged["__kavelPeer"] = "local";
  rig.send(pad, forged.dump());
  const auto sent = rig.broadcasts();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0]["__kavelPeer"], "paired");
  rig.send(desk, json{{"comandoAccion", "CLIENT_HELLO"}, {"role", "public_display"}}.dump());
  EXPECT_EQ(rig.broadcasts().at(0)["__kavelPeer"], "local");

  rig.st.keys->value.generation = 1;  // renewed
  EXPECT_EQ(rig.send(pad, vote(0)), HubOutcome::Dropped);
  EXPECT_TRUE(pad.closing);
  EXPECT_TRUE(rig.queued().size() == 1u);  // only the first hello's presence
  EXPECT_EQ(rig.send(desk, vote(0)), HubOutcome::Dropped);  // own windows hold no key (and no live J1)
  EXPECT_FALSE(desk.closing);
}

TEST(Hub, AVoteMustBeWellFormedAndFromTheSessionsLiveJudge) {
  struct Case {
    const char* name;
    std::string message;
    bool queued;
  };
  const Case cases[] = {
      {"J1 rojo 2 peto", vote(0), true},
      {"J1 azul 6 cascogiro", vote(0, "azul", 6, "cascogiro"), true},
      {"J1 1 punio", vote(0, "rojo", 1, "punio"), true},
      {"J1 3 casco", vote(0, "rojo", 3, "casco"), true},
      {"J1 4 petogiro", vote(0, "rojo", 4, "petogiro"), true},
      {"juez de otro móvil", vote(1), false},
      {"juez 7", vote(7), false},
      {"juez -1", vote(-1), false},
      {"juez en texto", R"({"comandoAccion":"VOTO_MOBILE","juez":"0","bando":"rojo","cantidad":2,"tipo":"peto"})", false},
      {"juez fraccionario", R"({"comandoAccion":"VOTO_MOBILE","juez":0.0,"bando":"rojo","cantidad":2,"tipo":"peto"})",
       false},
      {"bando AZUL", vote(0, "AZUL"), false},
      {"sin bando", R"({"comandoAccion":"VOTO_MOBILE","juez":0,"cantidad":2,"tipo":"peto"})", false},
      {"cantidad negativa", vote(0, "rojo", -4), false},
      {"cantidad 0", vote(0, "rojo", 0), false},
      {"cantidad 5", vote(0, "rojo", 5), false},
      {"cantidad 2.5", R"({"comandoAccion":"VOTO_MOBILE","juez":0,"bando":"rojo","cantidad":2.5,"tipo":"peto"})", false},
      {"sin cantidad", R"({"comandoAccion":"VOTO_MOBILE","juez":0,"bando":"rojo","tipo":"peto"})", false},
      {"sin tipo", R"({"comandoAccion":"VOTO_MOBILE","juez":0,"bando":"rojo","cantidad":2})", false},
      {"tipo desconocido", vote(0, "rojo", 2, "patada"), false},
      {"punio por 6", vote(0, "rojo", 6, "punio"), false},
      {"casco por 1", vote(0, "rojo", 1, "casco"), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HubRig rig;
    HubSession s;
    s.standing = Admission::JudgePad;
    rig.send(s, hello("CLIENT_HELLO", 0));
    rig.queued();
    rig.broadcasts();
    rig.send(s, c.message);
    const auto q = rig.queued();
    ASSERT_EQ(q.size(), c.queued ? 1u : 0u);
    if (c.queued) {
      const auto expected = checked_vote(json::parse(c.message));
      const auto& v = std::get<LanVote>(q[0]);
      EXPECT_EQ(v.juez, expected->juez);
      EXPECT_EQ(v.azul, expected->azul);
      EXPECT_EQ(v.cantidad, expected->cantidad);
      EXPECT_EQ(v.tipo, expected->tipo);
    }
    EXPECT_TRUE(rig.broadcasts().empty());  // votes are never relayed
  }
}

// Every technique of the shared table with every point count a pad could send: only the
// technique's own points are a vote ({punio, 6} or {casco, 1} are refused).
TEST(Hub, APhoneVoteCarriesItsTechniquesOwnPoints) {
  std::ifstream in(KAVEL_TECHNIQUE_TABLE);
  ASSERT_TRUE(in.good()) << KAVEL_TECHNIQUE_TABLE;
  std::stringstream text;
  text << in.rdbuf();
  const json table = json::parse(text.str()).at("techniques");
  ASSERT_EQ(table.size(), 5u);
  for (const auto& row : table) {
    const std::string tipo = row.at("tipo");
    for (int points = 1; points <= 6; ++points) {
      SCOPED_TRACE(tipo + " " + std::to_string(points));
      HubRig rig;
      HubSession s;
      s.standing = Admission::JudgePad;
      rig.send(s, hello("CLIENT_HELLO", 0));
      rig.queued();
      const bool own = points == row.at("points").get<int>();
      EXPECT_EQ(rig.send(s, vote(0, "azul", points, tipo.c_str())), own ? HubOutcome::Handled : HubOutcome::Dropped);
      EXPECT_EQ(rig.queued().size(), own ? 1u : 0u);
    }
  }
}

TEST(Hub, AJudgesPresenceLastsSevenSecondsAndFollowsTheRoleChange) {
  HubRig rig;
  HubSession s;
  s.standing = Admission::JudgePad;
  rig.send(s, hello("CLIENT_HELLO", 0));
  rig.clock += 7s;
  EXPECT_EQ(rig.send(s, vote(0)), HubOutcome::Handled);  // exactly 7 s: still live
  rig.clock += 1ms;
  EXPECT_EQ(rig.send(s, vote(0)), HubOutcome::Dropped);
  rig.send(s, hello("CLIENT_HEARTBEAT", 0));
  EXPECT_EQ(rig.send(s, vote(0)), HubOutcome::Handled);
  rig.send(s, hello("CLIENT_ROLE_UPDATE", 1));  // the same pad now serves J2
  EXPECT_EQ(rig.send(s, vote(0)), HubOutcome::Dropped);
  EXPECT_EQ(rig.send(s, vote(1)), HubOutcome::Dropped);  // its J1 vote may still be in a window
  rig.clock += kJudgeSwitchHold;
  EXPECT_EQ(rig.send(s, vote(1)), HubOutcome::Handled);
  HubSession other;  // presence belongs to the session that announced it
  other.standing = Admission::JudgePad;
  EXPECT_EQ(rig.send(other, vote(1)), HubOutcome::Dropped);
}

TEST(Hub, OneSessionHoldsOneJudgeSlotAndCannotConfirmItsOwnVote) {
  HubRig rig;
  HubSession s;
  s.standing = Admission::JudgePad;
  rig.send(s, hello("CLIENT_HELLO", 0, "a"));
  rig.send(s, hello("CLIENT_HELLO", 1, "b"));  // a second instance id: the slot moves to J2
  EXPECT_EQ(rig.send(s, vote(0)), HubOutcome::Dropped);
  EXPECT_EQ(rig.send(s, vote(1)), HubOutcome::Handled);
  rig.send(s, hello("CLIENT_HEARTBEAT", 0, "a"));
  rig.clock += kJudgeSwitchHold - 1ms;
  EXPECT_EQ(rig.send(s, vote(0)), HubOutcome::Dropped);  // J2's vote of this pad is still open
  EXPECT_EQ(rig.send(s, vote(1)), HubOutcome::Dropped);
  rig.clock += 1ms;
  EXPECT_EQ(rig.send(s, vote(0)), HubOutcome::Handled);
  const auto q = rig.queued();
  EXPECT_EQ(std::count_if(q.begin(), q.end(), [](const LanInput& i) { return std::holds_alternative<LanVote>(i); }), 2);
}

TEST(Hub, UnpairedAndPairedSessionsAreRelayedAtBoundedRatesThisPcsNot) {
  HubRig rig;
  HubSession stranger, desk, pad, form, other_pad;
  desk.standing = Admission::OwnWindow;
  pad.standing = other_pad.standing = Admission::JudgePad;
  form.standing = Admission::WeighInForm;
  const std::string h = json{{"comandoAccion", "CLIENT_HELLO"}, {"role", "screen"}, {"clientInstanceId", "x"}}.dump();
  const std::string request = R"({"comandoAccion":"PUBLIC_STATE_REQUEST"})";
  const auto relayed = [&](HubSession& s, const std::string& text) {
    int n = 0;
    for (int i = 0; i < 1000; ++i) n += rig.send(s, text) == HubOutcome::Relayed;
    return n;
  };
  EXPECT_EQ(relayed(stranger, h), static_cast<int>(kUntrustedBurst));
  EXPECT_EQ(relayed(pad, request), static_cast<int>(kPairedBudget.burst));
  EXPECT_EQ(relayed(form, request), static_cast<int>(kFormBudget.burst));
  EXPECT_EQ(relayed(other_pad, request), static_cast<int>(kPairedBudget.burst));  // each session its own
  // Each role has a budget in all: the pads' is spent by the two, the forms' by many forms.
  static_assert(kPadsInAllBudget.burst == 2 * kPairedBudget.burst);
  HubSession third_pad;
  third_pad.standing = Admission::JudgePad;
  EXPECT_EQ(relayed(third_pad, request), 0);
  std::vector<HubSession> forms(2 * static_cast<std::size_t>(kFormsInAllBudget.burst / kFormBudget.burst));
  int by_forms = static_cast<int>(kFormBudget.burst);
  for (auto& f : forms) {
    f.standing = Admission::WeighInForm;
    by_forms += relayed(f, request);
  }
  EXPECT_EQ(by_forms, static_cast<int>(kFormsInAllBudget.burst));
  EXPECT_EQ(relayed(stranger, h), 0);
  rig.clock += 1s;
  EXPECT_EQ(relayed(stranger, h), static_cast<int>(kUntrustedPerSecond));
  EXPECT_EQ(relayed(pad, request), static_cast<int>(kPairedBudget.per_second));
  EXPECT_EQ(relayed(forms[0], request), static_cast<int>(kFormBudget.per_second));
  EXPECT_EQ(relayed(desk, h), 1000);
  // A pad at its busiest (a presence a second, a vote every 180 ms) never meets its budget.
  HubSession judge;
  judge.standing = Admission::JudgePad;
  int votes = 0;
  for (int ms = 0; ms < 60'000; ms += 180) {
    rig.clock += 180ms;
    if (ms % 900 == 0) rig.send(judge, hello("CLIENT_HEARTBEAT", 0));
    votes += rig.send(judge, vote(0)) == HubOutcome::Handled;
  }
  EXPECT_EQ(votes, 60'000 / 180 + 1);
}

TEST(Hub, RepeatedVoteIdsAreDroppedForEightSeconds) {
  HubRig rig;
  HubSession s;
  s.standing = Admission::JudgePad;
  rig.send(s, hello("CLIENT_HELLO", 0));
  const std::string v = with_id(vote(0), "mobile_1_a");
  EXPECT_EQ(rig.send(s, v), HubOutcome::Handled);
  rig.clock += 3s;
  rig.send(s, hello("CLIENT_HEARTBEAT", 0));
  EXPECT_EQ(rig.send(s, v), HubOutcome::Dropped);
  HubSession reconnected;  // ids outlive sessions
  reconnected.standing = Admission::JudgePad;
  rig.send(reconnected, hello("CLIENT_HELLO", 0));
  EXPECT_EQ(rig.send(reconnected, v), HubOutcome::Dropped);
  rig.clock += 6s;  // 9 s after the first
  rig.send(s, hello("CLIENT_HEARTBEAT", 0));
  EXPECT_EQ(rig.send(s, v), HubOutcome::Handled);
  EXPECT_EQ(rig.send(s, vote(0)), HubOutcome::Handled);  // no id: not de-duplicated
  EXPECT_EQ(rig.send(s, vote(0)), HubOutcome::Handled);
  const auto q = rig.queued();
  EXPECT_EQ(std::count_if(q.begin(), q.end(), [](const LanInput& i) { return std::holds_alternative<LanVote>(i); }), 4);
}

TEST(Hub, OneSessionCannotFillTheIdTableForTheOthers) {
  HubRig rig;
  rig.st.paired_budget = rig.st.pads_budget = {1e9, 1e9};  // the share holds whatever the message budget
  HubSession greedy, other;
  greedy.standing = other.standing = Admission::JudgePad;
  rig.send(greedy, hello("CLIENT_HELLO", 0, "a"));
  rig.send(other, hello("CLIENT_HELLO", 1, "b"));
  const std::string base = vote(0);
  for (std::size_t i = 0; i < kSeenIdsPerSession; ++i)
    ASSERT_EQ(rig.send(greedy, with_id(base, ("g" + std::to_string(i)).c_str())), HubOutcome::Handled);
  EXPECT_EQ(rig.send(greedy, with_id(base, "g-extra")), HubOutcome::Dropped);
  EXPECT_EQ(rig.send(other, with_id(vote(1), "o1")), HubOutcome::Handled);
  rig.clock += kSeenIdLifetime;  // the greedy session's ids age out
  rig.send(greedy, hello("CLIENT_HEARTBEAT", 0, "a"));
  EXPECT_EQ(rig.send(greedy, with_id(base, "g-extra")), HubOutcome::Handled);
  std::lock_guard lock(rig.st.lan_seen_msg_ids->mutex);
  EXPECT_EQ(rig.st.lan_seen_msg_ids->value.size(), 1u);
}

TEST(Hub, PhonePresenceIdsAndAcknowledgements) {
  struct Case {
    const char* name;
    json message;
    std::optional<std::string> client;  // none: relayed only
  };
  const Case cases[] = {
      {"id propio", json::parse(hello("CLIENT_HELLO", 0, "pad-7")), "pad-7"},
      {"id en blanco", json{{"comandoAccion", "CLIENT_HELLO"}, {"role", "judge_mobile"}, {"judgeIndex", 1},
                            {"clientInstanceId", "  "}},
       "legacy-mobile-j2"},
      {"sin id", json{{"comandoAccion", "CLIENT_HELLO"}, {"role", "judge_mobile"}, {"judgeIndex", 0}}, "legacy-mobile-j1"},
      {"juez 2", json::parse(hello("CLIENT_HELLO", 2)), std::nullopt},
      {"juez -1", json::parse(hello("CLIENT_HELLO", -1)), std::nullopt},
      {"juez 1.0", json::parse(R"({"comandoAccion":"CLIENT_HELLO","role":"judge_mobile","judgeIndex":1.0})"), std::nullopt},
      {"juez en texto", json::parse(R"({"comandoAccion":"CLIENT_HELLO","role":"judge_mobile","judgeIndex":"1"})"),
       std::nullopt},
      {"sin juez", json{{"comandoAccion", "CLIENT_HELLO"}, {"role", "judge_mobile"}}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HubRig rig;
    HubSession s;
    s.standing = Admission::JudgePad;
    EXPECT_EQ(rig.send(s, c.message.dump()), HubOutcome::Relayed);
    const auto q = rig.queued();
    const auto sent = rig.broadcasts();
    json relayed = c.message;
    relayed["__kavelPeer"] = "paired";
    if (!c.client) {  // not a judge: relayed to this PC's windows only
      EXPECT_TRUE(q.empty());
      EXPECT_TRUE(sent.empty());
      EXPECT_EQ(rig.own_windows(), std::vector<json>{relayed});
      continue;
    }
    ASSERT_EQ(q.size(), 1u);
    const auto& p = std::get<LanJudgePresence>(q[0]);
    EXPECT_EQ(p.client_id, *c.client);
    // The acknowledgement is for the pad alone; the presence goes to every client.
    ASSERT_EQ(s.replies.size(), 1u);
    EXPECT_EQ(json::parse(s.replies[0]),
              (json{{"comandoAccion", "MOBILE_JUDGE_ACK"}, {"judgeIndex", p.judge_index},
                    {"clientInstanceId", *c.client}, {"connected", true}, {"__serverTime", 1700000000000}}));
    EXPECT_EQ(sent, std::vector<json>{relayed});
  }
}

TEST(Hub, WeighInIsAcknowledgedOnlyOnceQueued) {
  HubRig rig;
  HubSession s;
  s.standing = Admission::WeighInForm;
  const json record = {{"comandoAccion", "PESAJE_MOBILE"}, {"atleta", "Ana"}, {"peso", 57.4}};
  EXPECT_EQ(rig.send(s, record.dump()), HubOutcome::Handled);
  auto q = rig.queued();
  ASSERT_EQ(q.size(), 1u);
  EXPECT_EQ(std::get<LanWeighIn>(q[0]).payload, record);
  EXPECT_TRUE(rig.broadcasts().empty());  // the answer is the form's alone
  ASSERT_EQ(s.replies.size(), 1u);
  EXPECT_EQ(json::parse(s.replies[0]),
            (json{{"comandoAccion", "PESAJE_RECIBIDO"}, {"requestId", nullptr}, {"__serverTime", 1700000000000}}));
  rig.inputs.reset();  // the consumer is gone: nobody holds the record
  EXPECT_EQ(rig.send(s, record.dump()), HubOutcome::Dropped);
  EXPECT_EQ(s.replies.size(), 1u);
}

TEST(Hub, AWeighInIsAcknowledgedOnlyOnceKeptAndNotQueuedWhenItCouldNotBe) {
  HubRig rig;
  HubSession s;
  s.standing = Admission::WeighInForm;
  std::vector<json> kept;
  Status answer = ok_status();
  rig.st.keep_weigh_in = [&](const json& record) {
    kept.push_back(record);
    return answer;
  };
  const json record = {{"comandoAccion", "PESAJE_MOBILE"}, {"requestId", "mw-1"}};
  // Not kept: no acknowledgement, the sender alone told why (the phone keeps the record).
  const struct {
    const char* why;
    std::string_view motivo;
  } refusals[] = {{"database or disk is full", texts::kWeighInRefusedNotKept},
                  {persistence::texts::kInboxFull, texts::kWeighInRefusedFull}};
  for (const auto& r : refusals) {
    answer = Status::failure(r.why);
    EXPECT_EQ(rig.send(s, record.dump()), HubOutcome::Handled) << r.why;
    EXPECT_TRUE(rig.broadcasts().empty()) << r.why;
    EXPECT_TRUE(rig.queued().empty()) << r.why;
    ASSERT_EQ(s.replies.size(), 1u) << r.why;
    EXPECT_EQ(json::parse(s.replies[0]), (json{{"comandoAccion", "PESAJE_RECHAZADO"}, {"requestId", "mw-1"},
                                               {"motivo", r.motivo}, {"__serverTime", 1700000000000}}))
        << r.why;
    s.replies.clear();
  }
  answer = ok_status();
  EXPECT_EQ(rig.send(s, record.dump()), HubOutcome::Handled);
  EXPECT_EQ(kept, (std::vector<json>{record, record, record}));
  EXPECT_EQ(rig.queued().size(), 1u);
  EXPECT_TRUE(rig.broadcasts().empty());
  ASSERT_EQ(s.replies.size(), 1u);
  EXPECT_EQ(json::parse(s.replies[0]),
            (json{{"comandoAccion", "PESAJE_RECIBIDO"}, {"requestId", "mw-1"}, {"__serverTime", 1700000000000}}));
}

// A form's weigh-in is answered whatever spent its budgets (pings, fragments, saves in a
// burst): refused with why when they cannot pay it.
TEST(Hub, AFormsWeighInIsNeverLeftUnanswered) {
  HubRig rig;
  const json record = {{"comandoAccion", "PESAJE_MOBILE"}, {"requestId", "mw-7"}};
  const json refused = {{"comandoAccion", "PESAJE_RECHAZADO"}, {"requestId", "mw-7"},
                        {"motivo", texts::kWeighInRefusedNotKept}, {"__serverTime", 1700000000000}};
  const json received = {{"comandoAccion", "PESAJE_RECIBIDO"}, {"requestId", "mw-7"}, {"__serverTime", 1700000000000}};
  struct Case {
    const char* name;
    int pings;  // frames paid from the session's budget before the weigh-in
    json answer;
  };
  const Case cases[] = {
      {"nueve pings", static_cast<int>(kFormBudget.burst) - 1, received},
      {"veinte pings", 20, refused},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HubSession form;
    form.standing = Admission::WeighInForm;
    for (int i = 0; i < c.pings; ++i) spend_frame(rig.st, form);
    EXPECT_EQ(rig.send(form, record.dump()), HubOutcome::Handled);
    ASSERT_EQ(form.replies.size(), 1u);
    EXPECT_EQ(json::parse(form.replies[0]), c.answer);
    EXPECT_FALSE(form.closing);
    rig.queued();
    rig.clock += 1min;  // the role's budget refills
  }
  // Other messages past the budget are dropped unread, as any client's; a refusal read unpaid
  // holds the session's reads back.
  HubSession form;
  form.standing = Admission::WeighInForm;
  for (int i = 0; i < 20; ++i) spend_frame(rig.st, form);
  EXPECT_EQ(rig.send(form, R"({"comandoAccion":"PUBLIC_STATE_REQUEST"})"), HubOutcome::Dropped);
  EXPECT_EQ(form.unpaid, 0u);
  EXPECT_EQ(rig.send(form, record.dump()), HubOutcome::Handled);
  EXPECT_EQ(form.unpaid, 1u);
}

TEST(Hub, TheEventConsoleIsRefusedAndTheWelcomeNamesTheConsole) {
  HubRig rig;
  HubSession s;
  s.standing = Admission::JudgePad;
  rig.send(s, R"({"comandoAccion":"EVENT_MOBILE_ACTION","requestId":42})");
  EXPECT_TRUE(rig.broadcasts().empty());  // no page reads another's rejection
  ASSERT_EQ(s.replies.size(), 1u);
  EXPECT_EQ(json::parse(s.replies[0]), (json{{"comandoAccion", "EVENT_MOBILE_ACTION_REJECTED"},
                                             {"requestId", 42},
                                             {"message", texts::kEventMobileDisabled}}));
  const json w = json::parse(welcome_text(1700000000123, true));
  EXPECT_EQ(w["comandoAccion"], "SERVER_WELCOME");
  EXPECT_EQ(w["paired"], true);
  EXPECT_EQ(json::parse(welcome_text(1, false))["paired"], false);
  EXPECT_EQ(w["__serverTime"], 1700000000123);
  EXPECT_EQ(w["message"].get<std::string>().rfind("Conectado a KAVEL DORUN ", 0), 0u);
}

}  // namespace
}  // namespace kavel::network
