/*
 * Runs the event and station commands through the runtime against a fake service, and checks their
 * results, the requests that went out and that tokens stay out of what is shown. Each test gets
 * its own runtime and fake. A reply has to be queued on the fake before the call that uses it.
 * Tests of the main PC first create an event, because calls such as listing the stations fail
 * without one, while the station test joins with a code and token. A shared helper makes the calls
 * and searches each result for the secrets.
 */
#include <gtest/gtest.h>

#include <string>

#include <nlohmann/json.hpp>

#include "commands/dispatcher.hpp"
#include "run_command.hpp"
#include "fake_service.hpp"
#include "runtime_fixture.hpp"
#include "tournament/multi_tatami/texts.hpp"

using namespace kavel::runtime::testing;
namespace cmd = kavel::commands;
namespace t = kavel::multi_tatami::texts;
using kavel::multi_tatami::testing::FakeService;
using njson = nlohmann::json;

namespace {

// The two tokens use different letters, so finding one in an output cannot be mistaken for the
// other.
const std::string kPublisher(64, 'b');
const std::string kStation(64, 'd');
const std::string kKey = "operator-creation-key-42";

class MultiTatamiCommands : public RuntimeFixture {
 protected:
  std::shared_ptr<kavel::runtime::AppRuntime> rt;
  FakeService fake;
  void SetUp() override {
    RuntimeFixture::SetUp();
    rt = create();
  }
  // Searches the value or the error text for the three secrets, so each test that uses it also
  // checks for leaks. The access-text command is left out because its result has to contain the
  // station token.
  kavel::Result<njson> call(std::string_view name, const njson& args = njson::object()) {
    auto r = kavel::runtime::testing::run_command(rt, name, args);
    const std::string shown = r.ok() ? r->dump() : r.error();
    if (name != "kavel_cloud_station_access_text") {
      for (const auto& secret : {kPublisher, kStation, kKey}) EXPECT_EQ(shown.find(secret), std::string::npos) << shown;
    }
    return r;
  }
  // Links the runtime to event EV42. The fake's reply carries the publisher token, which the
  // search in call() must not find in the command's result. Key version 0 comes without a station
  // token.
  void create_event() {
    fake.reply({201, njson{{"code", "EV42"}, {"publisherToken", kPublisher}, {"stationKeyVersion", 0}}.dump()});
    auto made = call("kavel_cloud_create_event", {{"baseUrl", fake.base()}, {"name", "TORNEO"}, {"creationKey", kKey}});
    ASSERT_TRUE(made.ok()) << made.error();
    // There are two levels of success: made.ok() says the command ran, and the "ok" field inside
    // reports on the service's answer.
    ASSERT_EQ((*made)["ok"], true) << made->dump();
  }
};

TEST_F(MultiTatamiCommands, ServiceCallsRunApartFromTheWorkerPool) {
  for (const char* name : {"kavel_cloud_create_event", "kavel_cloud_publish", "kavel_cloud_rotate_station_key",
                           "kavel_cloud_stations", "kavel_cloud_assign", "kavel_cloud_assignment_status",
                           "kavel_cloud_commands", "kavel_cloud_command_result", "kavel_station_join",
                           "kavel_station_heartbeat", "kavel_station_action"}) {
    // Looks the command up in the table without running it, so no replies are needed. The null
    // check has to be fatal because the next line reads through the pointer.
    const cmd::CommandSpec* c = cmd::find_command(name);
    ASSERT_NE(c, nullptr) << name;
    EXPECT_EQ(c->thread, cmd::Thread::Outside) << name;
  }
  // The store-only ones never wait for the service.
  for (const char* name : {"kavel_cloud_status", "kavel_cloud_station_access_text", "kavel_cloud_unlink",
                           "kavel_station_status", "kavel_station_leave"}) {
    const cmd::CommandSpec* c = cmd::find_command(name);
    ASSERT_NE(c, nullptr) << name;
    EXPECT_EQ(c->thread, cmd::Thread::Async) << name;
  }
}

TEST_F(MultiTatamiCommands, MainPcLifeCycle) {
  auto before = call("kavel_cloud_status");
  ASSERT_TRUE(before.ok());
  EXPECT_EQ((*before)["linked"], false);
  EXPECT_EQ((*before)["defaultBaseUrl"], "https://multitatami.kaveldorun.app");
  // The fake has no reply queued at this point; the missing event is what the error must name.
  EXPECT_EQ(call("kavel_cloud_stations").error(), t::kNoEvent);

  create_event();
  // Creating an event gives no station key. The text becomes available only after the rotation
  // that follows.
  EXPECT_EQ(call("kavel_cloud_station_access_text").error(), t::kNoStationKey);
  fake.reply({200, njson{{"stationToken", kStation}, {"stationKeyVersion", 1}}.dump()});
  // The service's own answer sits under "body", and it has lost nothing but must not show the new
  // token, which call() looks for.
  ASSERT_EQ((*call("kavel_cloud_rotate_station_key"))["body"]["stationKeyVersion"], 1);
  EXPECT_EQ((*call("kavel_cloud_station_access_text"))["text"], "KAVELPC:EV42:" + kStation);
  auto status = call("kavel_cloud_status");
  EXPECT_EQ((*status)["code"], "EV42");
  EXPECT_EQ((*status)["hasStationToken"], true);
  // Eight characters are enough to recognise the key, and too few for the search in call() to find
  // the full token.
  EXPECT_EQ((*status)["stationKeyPrefix"], kStation.substr(0, 8));

  fake.reply({200, R"({"commands":[],"lastSeq":0})"});
  ASSERT_EQ((*call("kavel_cloud_commands", {{"after", 12}}))["ok"], true);
  // The "after" argument must arrive in the query of the request, next to the code stored when the
  // event was created.
  EXPECT_EQ(fake.last().target, "/api/v1/events/EV42/commands?after=12");

  auto unlinked = call("kavel_cloud_unlink");
  ASSERT_TRUE(unlinked.ok());
  EXPECT_TRUE(unlinked->is_null());
  EXPECT_EQ((*call("kavel_cloud_status"))["linked"], false);
}

TEST_F(MultiTatamiCommands, BadArgumentsFailAtTheBridgeWithoutEchoingSecrets) {
  create_event();
  // Taken after create_event, so the request that made the event is not held against the refused
  // calls.
  const auto sent = fake.seen().size();
  struct Case {
    const char* name;
    njson args;
    // A fragment to look for, so the wording around it can change.
    std::string error_part;
  };
  // Several rows put a real secret in the argument that is refused, so the search in call() also
  // covers the error text. The long key is 24 + 500 = 524 characters against a limit of 512, and
  // the token inside an array has the wrong type. The large patch holds 4194304 characters before
  // the JSON around it is counted.
  const Case cases[] = {
      {"kavel_cloud_create_event", {{"baseUrl", ""}, {"name", "E"}, {"creationKey", kKey + std::string(500, 'x')}},
       "expected a text of at most 512 characters"},
      {"kavel_cloud_create_event", {{"baseUrl", "http://example.com"}, {"name", "E"}, {"creationKey", kKey}},
       std::string(t::kBaseUrlRefused)},
      {"kavel_station_join",
       {{"baseUrl", fake.base()}, {"code", "EV42"}, {"token", njson::array({kStation})}, {"stationId", "s"},
        {"name", "T"}, {"role", "TATAMI"}},
       "expected a text of at most 512 characters"},
      {"kavel_station_join",
       {{"baseUrl", fake.base()}, {"code", "EV-42"}, {"token", kStation}, {"stationId", "s"}, {"name", "T"},
        {"role", "TATAMI"}},
       std::string(t::kBadEventCode)},
      {"kavel_cloud_commands", {{"after", -1}}, "expected a non-negative integer"},
      {"kavel_cloud_commands", {{"after", 1.5}}, "invalid type"},
      {"kavel_cloud_command_result", {{"seq", -3}, {"ok", true}}, "expected a non-negative integer"},
      {"kavel_cloud_publish", {{"patch", "text"}}, "expected a map"},
      {"kavel_cloud_publish", {{"patch", {{"tournament", std::string(4u << 20, 'x')}}}}, "bytes, expected a value"},
      {"kavel_cloud_assignment_status", {{"stationId", "s"}, {"assignmentId", "a"}, {"status", "DONE"}},
       "unknown variant `DONE`"},
      {"kavel_station_action", {{"row", njson::array()}}, "expected a map"},
  };
  for (const auto& c : cases) {
    auto got = call(c.name, c.args);
    ASSERT_FALSE(got.ok()) << c.name << " " << got->dump();
    EXPECT_NE(got.error().find(c.error_part), std::string::npos) << got.error();
  }
  EXPECT_EQ(fake.seen().size(), sent) << "nothing sent for a refused call";
}

TEST_F(MultiTatamiCommands, MessagesAreCutTo180Characters) {
  create_event();
  fake.reply({200, R"({"assignment":{}})"});
  std::string long_message;
  // Each "ñ" takes two bytes in UTF-8, so the message is 190 characters and 380 bytes. Cut by
  // characters it keeps 180, or 360 bytes. Cut by bytes it would keep half of that.
  for (int i = 0; i < 190; ++i) long_message += "ñ";
  auto got = call("kavel_cloud_assignment_status",
                  {{"stationId", "s1"}, {"assignmentId", "a1"}, {"status", "REJECTED"}, {"message", long_message}});
  ASSERT_TRUE(got.ok()) << got.error();
  const njson body = njson::parse(fake.last().body);
  EXPECT_EQ(body["status"], "REJECTED");
  EXPECT_EQ(body["message"].get<std::string>().size(), 180u * 2);
}

TEST_F(MultiTatamiCommands, StationJoinsBeatsAndLeaves) {
  EXPECT_EQ((*call("kavel_station_status"))["joined"], false);
  // Before joining, a heartbeat fails with the no-station text.
  EXPECT_EQ(call("kavel_station_heartbeat").error(), t::kNoStation);
  fake.reply({200, R"({"state":{},"assignment":null,"mainOnline":false})"});
  auto joined = call("kavel_station_join", {{"baseUrl", fake.base()}, {"code", "EV42"}, {"token", kStation},
                                            {"stationId", "pc_9"}, {"name", "TATAMI 2"}, {"role", "TATAMI"}});
  ASSERT_TRUE(joined.ok()) << joined.error();
  EXPECT_EQ((*joined)["ok"], true);
  auto status = call("kavel_station_status");
  EXPECT_EQ((*status)["joined"], true);
  EXPECT_EQ((*status)["stationId"], "pc_9");
  fake.reply({200, R"({"queued":true})"});
  EXPECT_EQ((*call("kavel_station_action", {{"row", {{"actionId", "x"}}}}))["body"]["queued"], true);
  // After joining, the station's requests carry the token given at the join, so it was kept even
  // though no result shows it.
  EXPECT_EQ(fake.last().headers.at("authorization"), "Bearer " + kStation);
  ASSERT_TRUE(call("kavel_station_leave").ok());
  EXPECT_EQ((*call("kavel_station_status"))["joined"], false);
}

}  // namespace
