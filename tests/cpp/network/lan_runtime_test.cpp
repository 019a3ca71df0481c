// The LAN at the runtime: the phones' messages applied by the consumer, the pairing key
// and the server info command.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <system_error>

#include <nlohmann/json.hpp>

#include "runtime/operator_fallback.hpp"
#include "commands/dispatcher.hpp"
#include "core/match_engine/clock.hpp"
#include "core/match_engine/new_match.hpp"
#include "network/pairing.hpp"
#include "network/server_info.hpp"
#include "network/texts.hpp"
#include "network/weigh_in.hpp"
#include "persistence/rows.hpp"
#include "runtime/async_runtime.hpp"
#include "runtime/engine_steps.hpp"
#include "runtime/judges.hpp"
#include "runtime/lan_inbound.hpp"
#include "runtime/publication.hpp"
#include "runtime/texts.hpp"
#include "runtime_fixture.hpp"
#include "test_deadline.hpp"

namespace kavel::network {
namespace {

namespace me = match_engine;
namespace rtm = runtime;
using json = nlohmann::json;
using rtm::consume_lan_input;
using rtm::consume_lan_inputs;
using rtm::start_lan;
using namespace std::chrono_literals;

// Gives a test a fresh runtime whose time stands still at t until the test moves it, with
// shorthands that feed phone messages straight into consume_lan_input, without a socket, and read
// back what the sink recorded.
class LanRuntime : public rtm::testing::RuntimeFixture {
 protected:
  std::shared_ptr<rtm::AppRuntime> rt;
  SteadyTime t = std::chrono::steady_clock::now();

  void SetUp() override {
    RuntimeFixture::SetUp();
    rt = create();
    // The lambda captures this, not a copy of t, so a later t += 7s is what the runtime sees at
    // its next reading. That ages phones without sleeping.
    rt->now = [this] { return t; };
  }
  void presence(const std::string& id, std::uint8_t judge) { consume_lan_input(*rt, LanJudgePresence{id, judge}); }
  void vote(std::uint8_t judge, bool azul = true, std::int32_t points = 3, const char* technique = "casco") {
    consume_lan_input(*rt, LanVote{technique, points, azul, judge});
  }
  std::vector<std::string> events(std::string_view name) { return sink->payloads(std::string(name)); }
  // Starts the pause in the engine itself, under engine_mutex as for every engine access in this
  // fixture. The reason text matters: it decides whether phone judges may lift the pause later.
  void pause(const std::string& reason) {
    std::lock_guard lock(rt->engine_mutex);
    me::start_safety_pause(rt->match_engine, reason);
  }
  std::size_t audit_count(std::string_view kind) {
    std::lock_guard lock(rt->engine_mutex);
    const auto& log = rt->match_engine.audit_events;
    return std::count_if(log.begin(), log.end(), [&](const auto& e) { return e.kind == kind; });
  }
};

TEST_F(LanRuntime, PhoneVotesGoToTheVoteWindowAsMobile) {
  // Subscribed before the votes, so that what they broadcast can be drained at the end.
  auto lan = rt->lan_broadcast->subscribe();
  presence("pad-1", 0);
  presence("pad-2", 1);
  vote(0);  // the clock is stopped: refused, nothing else happens
  EXPECT_TRUE(events(rtm::texts::kJudgeVoteEvent).empty());
  rtm::RuntimeEnvironment env(*rt);
  // With the clock running, the vote that judge 0 had refused above is now accepted when sent
  // again.
  ASSERT_TRUE(kavel::runtime::toggle_timer(rt->engine_mutex, rt->match_engine, env).ok());
  vote(0);
  vote(1);
  // Two matching votes of 3 points make one award, so the score is 3 and not 6. There is still one
  // event per accepted vote, and none for the refused one.
  EXPECT_EQ(rtm::snapshot_match_state(*rt).azul.score, 3);
  EXPECT_EQ(events(rtm::texts::kJudgeVoteEvent).size(), 2u);
  std::vector<std::string> sources;
  // Drains the ring until it is empty, keeping only the vote messages, since other traffic may
  // share the broadcast.
  while (auto m = lan.try_recv()) {
    const json j = json::parse(*m->message);
    if (j["comandoAccion"] == "VOTO_JUEZ_VISUAL") sources.push_back(j["source"]);
  }
  EXPECT_EQ(sources, (std::vector<std::string>{"mobile", "mobile"}));
}

TEST_F(LanRuntime, APhoneJudgeEndsTheOperatorFallbackIntoAOneJudgeRound) {
  kavel::runtime::raise_operator_fallback(*rt);
  presence("pad-2", 1);  // two required, J1 without input
  EXPECT_FALSE(rt->operator_fallback.active());
  {
    std::lock_guard lock(rt->judge_degradation.mutex);
    // One live judge of the two required ends the operator's control but does not restore the full
    // panel: degradation becomes active, with a round of one judge.
    EXPECT_TRUE(rt->judge_degradation.value.active);
    EXPECT_EQ(rt->judge_degradation.value.round, 1);
  }
  EXPECT_EQ(events(texts::kMobileJudgePresenceEvent), std::vector<std::string>{R"({"judge":1,"connected":true})"});
}

TEST_F(LanRuntime, PhoneJudgesLiftOnlyAJudgesMissingSafetyPause) {
  struct Case {
    std::string reason;
    bool lifted;
  };
  // The reason text is all that differs between the cases. The three about absent judges may be
  // lifted; a medical pause must survive any number of phones, and the lowercase spelling is not
  // recognised.
  const Case cases[] = {
      {"Sin jueces disponibles · reloj pausado · control por teclado/mouse habilitado", true},
      {"J2 desconectado", true},
      {"Pausa: ningún juez responde", true},
      {"Revisión médica", false},
      {"sin jueces", false},  // case matters
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reason);
    // Each case needs its own runtime, so the fixture is rebuilt by hand here and torn down at the
    // end of the loop. GoogleTest also makes its own calls around the test body, so both methods
    // must bear being repeated.
    SetUp();
    pause(c.reason);
    presence("pad-1", 0);  // one of two: not enough yet
    EXPECT_TRUE(rtm::snapshot_match_state(*rt).safetyPauseReason.has_value());
    // Counted after the first phone, so the comparison below measures only what the second one
    // publishes.
    const std::size_t published = events(rtm::texts::kMatchStateEvent).size();
    presence("pad-2", 1);
    const auto state = rtm::snapshot_match_state(*rt);
    EXPECT_EQ(!state.safetyPauseReason.has_value(), c.lifted);
    EXPECT_EQ(audit_count("safety_cleared"), c.lifted ? 1u : 0u);
    // Lifting the pause publishes the match state exactly once; a pause that stays publishes
    // nothing.
    EXPECT_EQ(events(rtm::texts::kMatchStateEvent).size(), published + (c.lifted ? 1 : 0));
    EXPECT_FALSE(state.running);  // the operator resumes
    TearDown();
  }
}

TEST_F(LanRuntime, ThePresenceTableFollowsRoleChangesAndForgetsSilentPhones) {
  presence("pad-1", 0);
  EXPECT_TRUE(rtm::phone_judge_live(*rt, 0));
  // The table holds one entry per phone id, so this message replaces the role of pad-1 instead of
  // adding a second judge.
  presence("pad-1", 1);  // the same phone now serves J2
  EXPECT_FALSE(rtm::phone_judge_live(*rt, 0));
  EXPECT_TRUE(rtm::phone_judge_live(*rt, 1));
  t += 7s;
  presence("pad-3", 0);
  EXPECT_EQ(rt->mobile_judge_pads.value.size(), 2u);  // exactly 7 s old: kept
  // The last message of pad-1 is now 8 s old, past the limit, while pad-3 spoke 1 s ago. The next
  // presence drops pad-1 and leaves one entry.
  t += 1s;
  presence("pad-3", 0);
  EXPECT_EQ(rt->mobile_judge_pads.value.size(), 1u);
  presence("fuera", 2);  // never queued by the hub; discarded here too
  EXPECT_EQ(rt->mobile_judge_pads.value.size(), 1u);
}

TEST_F(LanRuntime, AWeighInBecomesAnEventForTheDesktopPages) {
  const json record = {{"comandoAccion", "PESAJE_MOBILE"}, {"requestId", "r-1"}, {"pesoKg", 57.4}};
  consume_lan_input(*rt, LanWeighIn{record});
  const auto sent = events(texts::kWeighInMobileEvent);
  ASSERT_EQ(sent.size(), 1u);
  // Compared as parsed JSON, so the order of the keys and the spacing of the text do not matter.
  EXPECT_EQ(json::parse(sent[0]), record);
}

TEST_F(LanRuntime, AWeighInIsKeptInTheInboxUnderItsRequestId) {
  struct Case {
    const char* what;
    json record;
    std::optional<std::string> id;  // none: refused with `error`
    std::string_view error;
  };
  // A numeric requestId is kept as text, 17 becoming "17", while a missing id and an empty one
  // give the same error. In the last case nombre alone takes kWeighInBytes characters, so the
  // record with its other fields is longer than that.
  const Case cases[] = {
      {"text id", {{"comandoAccion", "PESAJE_MOBILE"}, {"requestId", "mw-1"}, {"nombre", "Ana"}}, "mw-1", ""},
      {"number id", {{"comandoAccion", "PESAJE_MOBILE"}, {"requestId", 17}}, "17", ""},
      {"no id", {{"comandoAccion", "PESAJE_MOBILE"}}, std::nullopt, texts::kWeighInWithoutId},
      {"empty id", {{"comandoAccion", "PESAJE_MOBILE"}, {"requestId", ""}}, std::nullopt, texts::kWeighInWithoutId},
      {"too large", {{"comandoAccion", "PESAJE_MOBILE"}, {"requestId", "mw-2"}, {"nombre", std::string(kWeighInBytes, 'x')}},
       std::nullopt, texts::kWeighInTooLarge},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Status st = keep_weigh_in(rt->db, c.record);
    // Asserted before the branch: past this line a case without an id is known to have failed, so
    // reading its error is valid.
    ASSERT_EQ(st.ok(), c.id.has_value());
    if (!c.id) {
      EXPECT_EQ(st.error(), c.error);
      continue;
    }
    const auto items = persistence::inbox_items(rt->db, persistence::kInboxWeighIn).value();
    ASSERT_FALSE(items.empty());
    // The cases share one database, so the inbox grows: after the second case it holds mw-1 and
    // 17, and the record just kept is expected last.
    EXPECT_EQ(items.back().id, *c.id);
    EXPECT_EQ(json::parse(items.back().payload), c.record);
  }
}

TEST_F(LanRuntime, TheConsumerTaskTakesTheQueueInOrder) {
  rtm::start_worker_pool(2);
  auto [tx, rx] = LanInputQueue::create();
  // The receiver moves into the consumer, which works on the pool's threads. The test keeps only
  // the sender, and has to poll for the results.
  consume_lan_inputs(rt, std::move(rx));
  tx.send(LanJudgePresence{"pad-1", 0});
  tx.send(LanWeighIn{json{{"n", 1}}});
  tx.send(LanJudgePresence{"pad-2", 1});
  // Waits for the second presence, which was sent last: with the order kept, the weigh-in before
  // it has been recorded too. The deadline turns a stuck consumer into a failed comparison instead
  // of a hang.
  for (auto until = std::chrono::steady_clock::now() + kavel::test_wait::scaled(5s);
       events(texts::kMobileJudgePresenceEvent).size() < 2 && std::chrono::steady_clock::now() < until;)
    std::this_thread::sleep_for(1ms);
  std::vector<std::string> names;
  {
    // The consumer's thread writes to the same sink, so its event list is walked under its lock.
    std::lock_guard l(sink->m);
    for (const auto& e : sink->events)
      if (e.name.starts_with("kavel:weigh") || e.name.starts_with("kavel:mobile")) names.push_back(e.name);
  }
  EXPECT_EQ(names, (std::vector<std::string>{"kavel:mobile-judge-presence", "kavel:weigh-in-mobile",
                                             "kavel:mobile-judge-presence"}));
}

TEST_F(LanRuntime, APortAlreadyTakenIsOneNetworkErrorAndTheRuntimeGoesOn) {
  rtm::start_worker_pool(2);
  const int taken = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // The port is still zero here, so the kernel picks a free one, and getsockname below reads it
  // back. The socket stays open until the end of the test to keep that port taken.
  ASSERT_EQ(::bind(taken, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(::listen(taken, 1), 0);
  socklen_t len = sizeof addr;
  ::getsockname(taken, reinterpret_cast<sockaddr*>(&addr), &len);
  start_lan(rt, "127.0.0.1", ntohs(addr.sin_port));
  for (auto until = std::chrono::steady_clock::now() + kavel::test_wait::scaled(5s);
       events(texts::kNetworkErrorEvent).empty() && std::chrono::steady_clock::now() < until;)
    std::this_thread::sleep_for(1ms);
  // The expected text is built from the system's own message for EADDRINUSE, so the test does not
  // depend on its wording.
  const std::string expected = json{{"error", std::system_category().message(EADDRINUSE)}}.dump();
  EXPECT_EQ(events(texts::kNetworkErrorEvent), std::vector<std::string>{expected});
  EXPECT_FALSE(rt->lan_listening->load());
  // The pairing keys are in place although the server could not listen, one for each role and
  // never the same.
  EXPECT_TRUE(valid_pairing_key(rt->lan_keys->value.judge));
  EXPECT_TRUE(valid_pairing_key(rt->lan_keys->value.weigh_in));
  EXPECT_NE(rt->lan_keys->value.judge, rt->lan_keys->value.weigh_in);
  presence("pad-1", 0);  // the inbound side works without the server
  EXPECT_EQ(events(texts::kMobileJudgePresenceEvent).size(), 1u);
  ::close(taken);
}

TEST_F(LanRuntime, ThePairingKeyIsMadeOnceAndKeptInTheMetadataRows) {
  auto first = load_or_make_pairing_key(rt->db);
  ASSERT_TRUE(first.ok());
  EXPECT_TRUE(valid_pairing_key(*first));
  EXPECT_EQ(*load_or_make_pairing_key(rt->db), *first);
  // Overwrites the row with a text that is not a valid key. The next load must make a new key and
  // store it, not hand out the bad one.
  ASSERT_TRUE(persistence::put_app_metadata(rt->db, texts::kPairingKeyRow, "corta").ok());
  auto remade = load_or_make_pairing_key(rt->db);
  EXPECT_TRUE(valid_pairing_key(*remade));
  EXPECT_NE(*remade, *first);
  EXPECT_EQ(**persistence::read_app_metadata(rt->db, texts::kPairingKeyRow), *remade);
}

TEST_F(LanRuntime, ServerInfoListsTheLinksInOrderWithThePairingKey) {
  const std::string key = "Ab3-_xYz09KLm";
  const std::string weigh_key = "Pq7_-wRt52HJn";
  const auto info = lan_server_info(5500, true, 2, false, {"192.168.1.20", "10.0.0.5"}, key, weigh_key);
  std::vector<std::string> keys;
  // The order is part of the check, so the answer must keep insertion order; a plain
  // nlohmann::json object would sort its keys and put clientCount first.
  for (const auto& [k, _] : info.items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"port", "listening", "clientCount", "viewersFull", "url", "mobileUrl",
                                            "weighInUrl", "publicUrl", "eventMobileUrl", "hosts"}));
  // Every link uses the first address of the list; the second appears in none of them.
  EXPECT_EQ(info["url"], "http://192.168.1.20:5500");
  EXPECT_EQ(info["mobileUrl"], "http://192.168.1.20:5500/mando-mobile.html#k=" + key);
  EXPECT_EQ(info["weighInUrl"], "http://192.168.1.20:5500/pesaje-mobile.html#k=" + weigh_key);
  EXPECT_EQ(info["publicUrl"], "http://192.168.1.20:5500/vista-publico.html");
  EXPECT_EQ(info["eventMobileUrl"], "http://192.168.1.20:5500/evento-mobile.html");
  // The longest phone link still fits the QR code's 62 bytes.
  const auto widest = lan_server_info(5500, false, 0, true, {"192.168.100.200"}, key, weigh_key);
  EXPECT_EQ(widest["weighInUrl"].get<std::string>().size(), 62u);

  // Known keys and a known count go into the runtime, so the command's answer can be foretold.
  rt->lan_keys->value = PairingKeys{key, weigh_key, 0};
  rt->lan_client_count->store(4);
  const commands::CommandSpec* command = commands::find_command("kavel_server_info");
  ASSERT_TRUE(command);
  commands::CommandContext ctx{"main", commands::Args{command->name, json::object()}, rt};
  auto answer = command->run(ctx);
  ASSERT_TRUE(answer.ok()) << answer.error();
  EXPECT_EQ((*answer)["port"], 5500);
  EXPECT_EQ((*answer)["listening"], false);
  EXPECT_EQ((*answer)["clientCount"], 4);
  EXPECT_EQ((*answer)["viewersFull"], false);
  // The command lists the addresses of the machine running the test, so the host is taken from the
  // answer.
  const std::string host = (*answer)["hosts"][0];
  EXPECT_EQ((*answer)["mobileUrl"], "http://" + host + ":5500/mando-mobile.html#k=" + key);
  EXPECT_EQ((*answer)["weighInUrl"], "http://" + host + ":5500/pesaje-mobile.html#k=" + weigh_key);
}

TEST_F(LanRuntime, RenewedKeysAreNewPerRoleStoredAndServedInTheLinks) {
  auto made = load_or_make_pairing_keys(rt->db);
  ASSERT_TRUE(made.ok());
  EXPECT_NE(made->judge, made->weigh_in);
  rt->lan_keys->value = *made;
  // The server's sessions share the runtime's book; a renewal closes those of the old keys.
  auto [tx, rx] = LanInputQueue::create();
  EXPECT_EQ(runtime::lan_server_state(*rt, std::move(tx)).peers, rt->lan_peers);
  // Set by the closer entered with the paired session below, which carries the old generation; it
  // turns true only if the renewal runs that closer.
  bool old_closed = false;
  (void)enter_paired(*rt->lan_peers, 1, "10.0.0.5", false, 2, made->generation, kPadsInAll, [&] { old_closed = true; });
  const commands::CommandSpec* renew = commands::find_command("kavel_renew_pairing_keys");
  ASSERT_TRUE(renew);
  commands::CommandContext ctx{"main", commands::Args{renew->name, json::object()}, rt};
  auto answer = renew->run(ctx);
  ASSERT_TRUE(answer.ok()) << answer.error();
  EXPECT_TRUE(old_closed);
  EXPECT_EQ(paired_count(*rt->lan_peers), 0u);
  const PairingKeys now = rt->lan_keys->value;
  // The generation rises by one, which is what tells sessions of the old keys from those of the
  // new.
  EXPECT_EQ(now.generation, made->generation + 1);
  EXPECT_TRUE(valid_pairing_key(now.judge) && valid_pairing_key(now.weigh_in));
  EXPECT_NE(now.judge, made->judge);
  EXPECT_NE(now.weigh_in, made->weigh_in);
  EXPECT_NE(now.judge, now.weigh_in);
  auto stored = load_or_make_pairing_keys(rt->db);  // what the next start reads
  EXPECT_EQ(stored->judge, now.judge);
  EXPECT_EQ(stored->weigh_in, now.weigh_in);
  const commands::CommandSpec* info = commands::find_command("kavel_server_info");
  commands::CommandContext info_ctx{"main", commands::Args{info->name, json::object()}, rt};
  // Asks again through the command: the links must carry the renewed keys at once, without a
  // restart.
  const json links = *info->run(info_ctx);
  EXPECT_TRUE(links["mobileUrl"].get<std::string>().ends_with("#k=" + now.judge));
  EXPECT_TRUE(links["weighInUrl"].get<std::string>().ends_with("#k=" + now.weigh_in));
}

}  // namespace
}  // namespace kavel::network
