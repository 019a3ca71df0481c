/*
 * Checks how a PC is linked to an event service: the rules for addresses and codes, the file that
 * stores the links, and the calls made as main PC or as station. A typical service test prepares
 * links in a temporary folder, sets the fake server's reply, makes one call, and compares the
 * answer, the request the server saw and the links read back. Calls return two layers: the outer
 * result fails when the call is refused locally, while the answer inside it says what came of the
 * request. Answers are also searched for the secrets defined at the top. The last suite talks
 * HTTPS to a separate Node process.
 */
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <nlohmann/json.hpp>

#include "fake_service.hpp"
#include "network/http_client.hpp"
#include "node_standin.hpp"
#include "temp_folder.hpp"
#include "tournament/multi_tatami/rules.hpp"
#include "tournament/multi_tatami/service.hpp"
#include "tournament/multi_tatami/store.hpp"
#include "tournament/multi_tatami/texts.hpp"

namespace mt = kavel::multi_tatami;
namespace t = kavel::multi_tatami::texts;
using kavel::multi_tatami::testing::FakeService;
using kavel::multi_tatami::testing::Reply;
using njson = nlohmann::json;

namespace {

const std::string kPublisher(64, 'a');
const std::string kControl(64, 'c');
// Eight distinct characters plus 56 make 64, the length of the other tokens. Those first eight are
// what the rotation test expects as stationKeyPrefix.
const std::string kStation = "5a7b9c1d" + std::string(56, 'e');
const std::string kCreationKey = "creation-key-0123456789";

// Starts without a station key: empty token, version 0. The control token appears twice, as a
// field and inside the control URL, so hiding the field alone would still leak it.
mt::EventLink event_link(const std::string& base) {
  return {"ABC123", base, "TORNEO", kPublisher, kControl, "", 0, "https://x/c/ABC123#token=" + kControl,
          "2026-12-16T00:00:00+00:00"};
}
mt::StationLink station_link(const std::string& base) {
  return {"ABC123", base, kStation, "pc_1", "TATAMI 1", "TATAMI"};
}

// No secret anywhere in what a page would receive.
void expect_no_secret(const std::string& text) {
  // Looks for whole values, so the eight-character station key prefix may appear in an answer.
  for (const auto& secret : {kPublisher, kControl, kStation, kCreationKey})
    EXPECT_EQ(text.find(secret), std::string::npos) << text;
}

// GoogleTest builds a new fixture for each test, so no test sees a store left by another.
class Folder : public ::testing::Test {
 protected:
  kavel::persistence::testing::TempFolder temp;
  const std::filesystem::path& dir() const { return temp.path(); }
  // Bypasses write_links to plant text as it stands. The temporary stream closes at the end of the
  // statement, so the text is in the file before the next read.
  void write_raw(const std::string& text) { std::ofstream(dir() / mt::kStoreFileName) << text; }
};

// libcurl and its TLS stack come into the process at the first address read, not before
// (each test runs in a process of its own under CTest).
TEST(Library, LibcurlIsLoadedAtItsFirstUse) {
  // RTLD_NOLOAD only asks whether the library is already in the process; it does not load it.
  const bool loaded_before = ::dlopen("libcurl.so.4", RTLD_NOW | RTLD_NOLOAD) != nullptr;
  // Run alone (as CTest runs it), nothing has loaded it yet.
  if (::testing::FLAGS_gtest_filter.find("Library.") != std::string::npos) {
    EXPECT_FALSE(loaded_before) << "linked into the program instead of loaded when needed";
  }
  // The verdict is the lesser point here: checking an address is the first use that has to bring
  // the library in, as the next line confirms.
  EXPECT_TRUE(kavel::network::url_allowed("https://mt.example/api", false));
  EXPECT_NE(::dlopen("libcurl.so.4", RTLD_NOW | RTLD_NOLOAD), nullptr);
}

TEST(BaseAddress, HttpsAnywhereHttpOnlyToThisPc) {
  struct Case {
    const char* given;
    const char* normalised;  // nullptr: refused
  };
  const Case cases[] = {
      {"https://multitatami.kaveldorun.app/", "https://multitatami.kaveldorun.app"},
      {"  HTTPS://x.example/base//  ", "HTTPS://x.example/base"},
      {"http://127.0.0.1:8080/", "http://127.0.0.1:8080"},
      {"http://127.0.0.2", "http://127.0.0.2"},
      {"http://127.255.255.254:1", "http://127.255.255.254:1"},
      {"http://[::1]:9000", "http://[::1]:9000"},
      {"http://localhost:3000", "http://localhost:3000"},
      {"http://LOCALHOST", "http://LOCALHOST"},
      {"http://192.168.1.10", nullptr},
      {"http://128.0.0.1", nullptr},
      {"http://example.com", nullptr},
      {"http://127.0.0.1.example.com", nullptr},
      {"http://localhost.example.com", nullptr},
      {"http://[::2]", nullptr},
      {"http://[::ffff:127.0.0.1]", nullptr},
      {"ftp://127.0.0.1", nullptr},
      {"ws://localhost", nullptr},
      {"file:///etc/passwd", nullptr},
      {"javascript:alert(1)", nullptr},
      {"multitatami.kaveldorun.app", nullptr},
      {"https://", nullptr},
      {"", nullptr},
  };
  for (const auto& c : cases) {
    auto got = mt::normalize_base_url(c.given);
    if (c.normalised) {
      ASSERT_TRUE(got.ok()) << c.given << ": " << got.error();
      EXPECT_EQ(*got, c.normalised);
    } else {
      ASSERT_FALSE(got.ok()) << c.given << " -> " << *got;
      // Whatever the reason for refusing, the text is the same.
      EXPECT_EQ(got.error(), t::kBaseUrlRefused);
    }
  }
  // The updater's downloads never take the loopback exception.
  EXPECT_FALSE(kavel::network::url_allowed("http://127.0.0.1:8080/x", false));
  // The scheme decides, not the host: the address refused above passes once it is https.
  EXPECT_TRUE(kavel::network::url_allowed("https://127.0.0.1:8080/x", false));
}

TEST(EventCode, LettersAndDigitsUpToSixteen) {
  // The third code has exactly 16 characters, the longest allowed; the second bad one below adds a
  // 17th.
  for (const char* ok : {"ABC123", "a", "0123456789abcdef", "Zz9"}) EXPECT_TRUE(mt::valid_event_code(ok)) << ok;
  // The literal is split before "B" because a hex escape takes in every hex digit that follows,
  // and B is one. The two bytes are a single accented letter in UTF-8, so letters outside ASCII
  // are refused.
  for (const char* bad : {"", "0123456789abcdefg", "AB-12", "AB 12", "AB/..", "\xC3\x81" "B", "AB%2F", "AB\n"})
    EXPECT_FALSE(mt::valid_event_code(bad)) << bad;
  // event_path escapes instead of refusing: the slash in "a/b c" becomes %2F, so a code cannot add
  // a segment to the path.
  EXPECT_EQ(mt::event_path("AB12"), "/AB12");
  EXPECT_EQ(mt::event_path("a/b c"), "/a%2Fb%20c");
}

TEST_F(Folder, StoreRoundTripsInAPrivateFile) {
  // With no file yet, reading succeeds and gives neither part, which differs from a damaged file.
  auto none = mt::read_links(dir());
  ASSERT_TRUE(none.ok()) << none.error();
  EXPECT_FALSE(none->event || none->station);

  mt::Links links{event_link("https://x"), station_link("http://127.0.0.1:1")};
  // Moved away from the empty token and version 0 of event_link, so that the comparison below
  // shows these fields are really stored.
  links.event->station_token = kStation;
  links.event->station_key_version = 3;
  ASSERT_TRUE(mt::write_links(dir(), links).ok());
  struct stat st{};
  ASSERT_EQ(::stat((dir() / mt::kStoreFileName).c_str(), &st), 0);
  // The mask drops the file type bits; what remains must be read and write for the owner alone.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  for (const auto& entry : std::filesystem::directory_iterator(dir()))
    EXPECT_EQ(entry.path().filename(), mt::kStoreFileName) << "temporary file left behind";

  auto back = mt::read_links(dir());
  ASSERT_TRUE(back.ok()) << back.error();
  ASSERT_TRUE(back->event && back->station);
  EXPECT_EQ(back->event->publisher_token, kPublisher);
  EXPECT_EQ(back->event->station_token, kStation);
  EXPECT_EQ(back->event->station_key_version, 3);
  EXPECT_EQ(back->event->control_url, links.event->control_url);
  EXPECT_EQ(back->station->token, kStation);
  EXPECT_EQ(back->station->role, "TATAMI");
}

TEST_F(Folder, DamagedFileIsAnErrorThatShowsNoneOfIt) {
  // Left open on purpose: each case adds the missing version, or none, and then the closing
  // braces.
  const std::string good_event = "{\"code\":\"ABC\",\"baseUrl\":\"https://x\",\"eventName\":\"E\",\"publisherToken\":\"" +
                                 kPublisher + "\",\"controlToken\":\"\",\"stationToken\":\"\",\"controlUrl\":\"\",\"createdAt\":\"\"";
  // Besides broken syntax, these cover JSON that parses but breaks the store's rules: a list at
  // the top, a version that is absent, negative, written as 2.0 or a string, and a code with a
  // path in it. The last two are 2000 nested lists and a repeated key, refused even though both
  // its values are null. Several carry a token, which an error quoting its input would reveal.
  const std::string cases[] = {
      "not json " + kPublisher,
      "[\"" + kPublisher + "\"]",
      "{\"event\":" + good_event + "}}",                               // no stationKeyVersion
      "{\"event\":" + good_event + ",\"stationKeyVersion\":-1}}",
      "{\"event\":" + good_event + ",\"stationKeyVersion\":2.0}}",
      "{\"event\":" + good_event + ",\"stationKeyVersion\":\"" + kPublisher + "\"}}",
      "{\"station\":{\"code\":\"../x\",\"baseUrl\":\"\",\"token\":\"" + kStation +
          "\",\"stationId\":\"\",\"name\":\"\",\"role\":\"\"}}",
      "{\"station\":" + std::string(2000, '[') + std::string(2000, ']') + "}",
      "{\"event\":null,\"event\":null}",
  };
  for (const auto& text : cases) {
    write_raw(text);
    auto got = mt::read_links(dir());
    ASSERT_FALSE(got.ok()) << text;
    EXPECT_TRUE(got.error().starts_with(t::kStoreDamaged)) << got.error();
    expect_no_secret(got.error());
    // Nothing is changed over a damaged file, except by forgetting a part.
    EXPECT_FALSE(mt::change_links(dir(), [](mt::Links&) {}).ok());
  }
  // The same event text with a valid version is accepted, so the version was what failed in the
  // cases above.
  write_raw("{\"event\":" + good_event + ",\"stationKeyVersion\":0,\"extra\":1},\"other\":true}");
  EXPECT_TRUE(mt::read_links(dir()).ok()) << "unknown keys are skipped";
}

TEST_F(Folder, UnlinkAndLeaveForgetOnlyTheirPart) {
  ASSERT_TRUE(mt::write_links(dir(), {event_link("https://x"), station_link("https://y")}).ok());
  // Clears the event and leaves the station; leave_station then removes what remains.
  ASSERT_TRUE(mt::unlink_event(dir()).ok());
  auto after = mt::read_links(dir());
  ASSERT_TRUE(after.ok());
  EXPECT_FALSE(after->event);
  ASSERT_TRUE(after->station);
  ASSERT_TRUE(mt::leave_station(dir()).ok());
  after = mt::read_links(dir());
  EXPECT_FALSE(after->event || after->station);

  // Over a damaged file the old one is kept aside and the store starts again.
  write_raw("{broken");
  // Unlinking succeeds where change_links is refused, because it needs nothing from the old
  // contents.
  ASSERT_TRUE(mt::unlink_event(dir()).ok());
  EXPECT_TRUE(mt::read_links(dir()).ok());
  // Each comparison adds 0 or 1, so the total is the number of files set aside.
  int aside = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir()))
    aside += entry.path().filename().string().starts_with("multi-tatami-damaged-");
  EXPECT_EQ(aside, 1);
}

// Each test has its own server on its own port, so requests and replies cannot mix between tests.
class Service : public Folder {
 protected:
  FakeService fake;
  mt::ServiceOptions options;
  // Writes the whole store directly, with no station part and no request to the server. A failed
  // ASSERT here leaves only this helper, not the test that called it.
  void link_event(std::string station_token = "") {
    auto e = event_link(fake.base());
    e.station_token = std::move(station_token);
    ASSERT_TRUE(mt::write_links(dir(), {e, std::nullopt}).ok());
  }
};

TEST_F(Service, PublisherCallsAndTheirAnswers) {
  link_event();
  // One row is one call: what to send, what the server replies, and what the caller must get. A
  // nullptr in answer_body is JSON null, meaning that nothing of the reply's body is handed on.
  struct Case {
    const char* what;
    const char* method;
    const char* suffix;
    std::optional<njson> body;
    Reply reply;
    bool ok;
    long status;
    std::string error;  // "*": starts with the no-connection text
    njson answer_body;
  };
  const njson patch = {{"tournament", {{"summary", {{"competitors", 3}}}}}};
  // In these rows the service's own error text gets through for 409 and 400, with stored secrets
  // starred out. For 401, 403, 307 and the 5xx rows it is replaced by a fixed text and the body is
  // null. A success status is not enough either: the body must be a JSON object, so 200 with "[]"
  // fails but keeps its status.
  const Case cases[] = {
      {"publish", "PUT", "", patch, {200, R"({"ok":true})"}, true, 200, "", {{"ok", true}}},
      {"stations", "GET", "/stations", std::nullopt, {200, R"({"stations":[]})"}, true, 200, "", {{"stations", njson::array()}}},
      {"commands", "GET", "/commands?after=7", std::nullopt, {200, R"({"commands":[],"lastSeq":7})"}, true, 200, "",
       {{"commands", njson::array()}, {"lastSeq", 7}}},
      {"busy", "POST", "/tatami-assignment", njson{{"stationId", "s"}}, {409, R"({"error":"TATAMI_STATION_BUSY"})"},
       false, 409, "TATAMI_STATION_BUSY", {{"error", "TATAMI_STATION_BUSY"}}},
      // A failing service is named as such; nothing it echoes (a key typed by hand) is passed on.
      {"500 without body", "POST", "/command-result", njson{{"seq", 1}}, {500, ""}, false, 500,
       std::string(t::kServiceFailed) + "HTTP 500", nullptr},
      {"not json", "GET", "/stations", std::nullopt, {502, "<html>"}, false, 502, std::string(t::kServiceFailed) + "HTTP 502",
       nullptr},
      {"500 echoes the creation key", "GET", "/stations", std::nullopt,
       {500, R"({"error":"INTERNAL_ERROR creating with )" + kCreationKey + R"("})"}, false, 500,
       std::string(t::kServiceFailed) + "HTTP 500", nullptr},
      {"refused token", "GET", "/stations", std::nullopt, {401, R"({"error":"UNAUTHORIZED )" + kCreationKey + R"("})"},
       false, 401, std::string(t::kAccessRefused), nullptr},
      {"forbidden", "GET", "/stations", std::nullopt, {403, ""}, false, 403, std::string(t::kAccessRefused), nullptr},
      // A redirect is not followed, and where it points is not passed on.
      {"redirect", "GET", "/stations", std::nullopt, {307, R"({"error":"MOVED https://elsewhere.example"})"}, false, 307,
       std::string(t::kRedirectRefused) + "HTTP 307", nullptr},
      {"error echoes the token", "GET", "/stations", std::nullopt, {400, R"({"error":"bad )" + kPublisher + R"("})"},
       false, 400, "bad ***", {{"error", "bad ***"}}},
      {"dropped", "PUT", "", patch, {200, "", true}, false, 0, "*", nullptr},
      // A 2xx that is not the service's JSON object (a captive portal, a proxy) is a failure.
      {"portal page", "GET", "/commands?after=0", std::nullopt, {200, "<html>no soy JSON {{{"}, false, 200,
       std::string(t::kAnswerNotJson), nullptr},
      {"empty 200", "PUT", "", patch, {200, ""}, false, 200, std::string(t::kAnswerNotJson), nullptr},
      {"array", "GET", "/stations", std::nullopt, {200, "[]"}, false, 200, std::string(t::kAnswerNotJson), nullptr},
      {"text", "GET", "/stations", std::nullopt, {204, R"("ok")"}, false, 204, std::string(t::kAnswerNotJson), nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fake.reply(c.reply);
    auto got = mt::event_call(options, dir(), c.method, c.suffix, c.body);
    // Holds even for the dropped connection: once a call may be sent, its failure is described
    // inside the answer.
    ASSERT_TRUE(got.ok()) << got.error();
    EXPECT_EQ(got->ok, c.ok);
    EXPECT_EQ(got->status, c.status);
    if (c.error == "*") {
      EXPECT_TRUE(got->error.starts_with(t::kNoConnection)) << got->error;
    } else {
      EXPECT_EQ(got->error, c.error);
    }
    EXPECT_EQ(got->body, c.answer_body);
    expect_no_secret(mt::answer_value(*got).dump());
    // The fake records a request before dropping it, so in the "dropped" row too this is the
    // current request and not the previous row's.
    const auto seen = fake.last();
    EXPECT_EQ(seen.method, c.method);
    EXPECT_EQ(seen.target, std::string("/api/v1/events/ABC123") + c.suffix);
    // at() throws when a header is absent, which fails the test. The names are in lower case
    // because the fake stores them so.
    EXPECT_EQ(seen.headers.at("authorization"), "Bearer " + kPublisher);
    EXPECT_EQ(seen.headers.at("cache-control"), "no-cache");
    if (c.body) {
      EXPECT_EQ(seen.headers.at("content-type"), "application/json");
      // Compared as parsed values, so key order and spacing in the sent text do not matter.
      EXPECT_EQ(njson::parse(seen.body), *c.body);
    } else {
      EXPECT_EQ(seen.body, "");
    }
  }
}

TEST_F(Service, EveryStoredSecretIsStrippedAndErrorsAreCut) {
  link_event(kStation);
  // Adds the station beside the event just written, so that the store holds publisher, control and
  // station tokens at once.
  ASSERT_TRUE(mt::change_links(dir(), [&](mt::Links& l) { l.station = station_link(fake.base()); }).ok());
  // The control and station tokens, one of them written with JSON escapes, in keys and texts.
  std::string escaped;
  // Written as escapes, the token is not in the raw answer and appears only once the JSON is
  // parsed. Replacing text in the received bytes would miss it.
  for (std::size_t i = 0; i < kControl.size(); ++i) escaped += "\\u0063";  // kControl is all "c"
  const std::string echo = R"({"stations":[{"stationId":"s1","token":")" + kStation + R"(","note":"x)" + escaped +
                           R"(y"}],")" + kPublisher + R"(":1})";
  fake.reply({200, echo});
  auto got = mt::event_call(options, dir(), "GET", "/stations", std::nullopt);
  ASSERT_TRUE(got.ok() && got->ok) << got->error;
  expect_no_secret(mt::answer_value(*got).dump());
  // A value that is nothing but the token becomes just the stars, while in the note below only the
  // token's part is replaced.
  EXPECT_EQ(got->body["stations"][0]["token"], "***");
  EXPECT_EQ(got->body["stations"][0]["note"], "x***y");
  // The publisher token was used as an object key, so keys have to be cleaned as well as values.
  EXPECT_TRUE(got->body.contains("***"));

  // A long error: cut to 180 characters (not bytes), the secrets gone, in both places.
  const std::string long_error = "ñ" + kControl + std::string(5000, 'z');
  // Both ways of calling are tried, since one works from the station link and the other from the
  // event link.
  for (bool station : {false, true}) {
    SCOPED_TRACE(station ? "station" : "main PC");
    fake.reply({400, njson{{"error", long_error}}.dump()});
    auto failed = station ? mt::station_heartbeat(options, dir()) : mt::event_call(options, dir(), "GET", "/stations", std::nullopt);
    ASSERT_TRUE(failed.ok());
    EXPECT_FALSE(failed->ok);
    expect_no_secret(mt::answer_value(*failed).dump());
    // One "ñ", three stars and 176 "z" make 180 characters, though "ñ" takes two bytes. It also
    // shows that secrets go before the cut: cutting first would keep "ñ", 64 token characters and
    // 115 "z", which shrink to 119 once the token is starred.
    EXPECT_EQ(failed->error, "ñ***" + std::string(176, 'z'));
    // The body repeats the error, so it must carry the shortened text too.
    EXPECT_EQ(failed->body["error"], failed->error);
  }
}

TEST_F(Service, AnOversizedAnswerOrAClosedPortIsAFailure) {
  link_event();
  // The reply is 13 + 100 + 2 = 115 bytes of valid JSON, so its size is the only reason to fail.
  options.max_answer_bytes = 64;
  fake.reply({200, R"({"stations":[)" + std::string(100, ' ') + "]}"});
  auto big = mt::event_call(options, dir(), "GET", "/stations", std::nullopt);
  ASSERT_TRUE(big.ok());
  EXPECT_FALSE(big->ok);
  EXPECT_EQ(big->error, t::kAnswerTooLarge);
  EXPECT_TRUE(big->body.is_null());

  // A port nobody listens on (the fake's own, once it is gone).
  std::string closed_base;
  {
    // The server's port is free again at the end of this block, so a connection to it is refused.
    FakeService gone;
    closed_base = gone.base();
  }
  auto refused = mt::call_service(options, closed_base, "GET", "/X/stations", kPublisher, std::nullopt);
  ASSERT_TRUE(refused.ok());
  // Status 0 means that no HTTP answer arrived at all.
  EXPECT_EQ(refused->status, 0);
  EXPECT_TRUE(refused->error.starts_with(t::kNoConnection)) << refused->error;
}

TEST_F(Service, NothingIsSentWithoutALinkOrToAForbiddenBase) {
  // With an empty store these calls fail in the outer result, each naming the link it lacks.
  auto none = mt::event_call(options, dir(), "GET", "/stations", std::nullopt);
  EXPECT_EQ(none.error(), t::kNoEvent);
  EXPECT_EQ(mt::station_heartbeat(options, dir()).error(), t::kNoStation);
  EXPECT_EQ(mt::station_access_text(dir()).error(), t::kNoEvent);
  // Keeps the fake's port but names a host that is not loopback. write_links takes it as it is, so
  // the base is checked again when a call is made, not only when a link is created.
  auto far = event_link("http://192.0.2.1:" + fake.base().substr(fake.base().rfind(':') + 1));
  ASSERT_TRUE(mt::write_links(dir(), {far, std::nullopt}).ok());
  EXPECT_EQ(mt::event_call(options, dir(), "GET", "/stations", std::nullopt).error(), t::kBaseUrlRefused);
  EXPECT_EQ(mt::create_event(options, dir(), "http://example.com", "E", kCreationKey, "now").error(),
            t::kBaseUrlRefused);
  EXPECT_TRUE(fake.seen().empty());
}

TEST_F(Service, CreatingStoresTheTokensAndAnswersWithoutThem) {
  // The reply carries the control token twice, on its own and inside controlUrl, and the answer
  // may show neither.
  fake.reply({201, njson{{"code", "QW12ER"},
                         {"publisherToken", kPublisher},
                         {"controlToken", kControl},
                         {"stationKeyVersion", 0},
                         {"publicUrl", "https://x/e/QW12ER"},
                         {"controlUrl", "https://x/c/QW12ER#token=" + kControl},
                         {"apiUrl", "https://x/api/v1/events/QW12ER"}}
                       .dump()});
  // The trailing slash is there to be removed: the stored base further down must equal fake.base()
  // without it.
  auto made = mt::create_event(options, dir(), fake.base() + "/", "TORNEO X", kCreationKey, "2026-12-16T01:00:00+00:00");
  ASSERT_TRUE(made.ok()) << made.error();
  EXPECT_TRUE(made->ok);
  EXPECT_EQ(made->status, 201);
  expect_no_secret(mt::answer_value(*made).dump());
  EXPECT_EQ(made->body["code"], "QW12ER");
  EXPECT_EQ(made->body["publicUrl"], "https://x/e/QW12ER");
  // The URL contains the control token, so it is left out, and a yes or no takes the place of each
  // token.
  EXPECT_FALSE(made->body.contains("controlUrl"));
  EXPECT_EQ(made->body["hasControlToken"], true);
  EXPECT_EQ(made->body["hasStationToken"], false);
  // Empty because creating an event gives no station key; that comes with the first rotation.
  EXPECT_EQ(made->body["stationKeyPrefix"], "");
  const auto sent = fake.last();
  EXPECT_EQ(sent.method, "POST");
  EXPECT_EQ(sent.target, "/api/v1/events");
  // The creation key authorises this call, since the event's own tokens exist only once it is
  // answered.
  EXPECT_EQ(sent.headers.at("authorization"), "Bearer " + kCreationKey);
  EXPECT_EQ(njson::parse(sent.body), (njson{{"name", "TORNEO X"}}));

  auto stored = mt::read_links(dir());
  ASSERT_TRUE(stored.ok() && stored->event);
  EXPECT_EQ(stored->event->code, "QW12ER");
  EXPECT_EQ(stored->event->base_url, fake.base());
  EXPECT_EQ(stored->event->publisher_token, kPublisher);
  EXPECT_EQ(stored->event->control_token, kControl);
  EXPECT_EQ(stored->event->created_at, "2026-12-16T01:00:00+00:00");
  std::ifstream file(dir() / mt::kStoreFileName);
  // The extra parentheses around the first iterator keep this from being read as a function
  // declaration.
  const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text.find(kCreationKey), std::string::npos) << "the creation key is never stored";

  // The second argument comes back as defaultBaseUrl and does not replace the stored base.
  auto status = mt::event_status(dir(), "https://default");
  ASSERT_TRUE(status.ok());
  expect_no_secret(status->dump());
  EXPECT_EQ((*status)["linked"], true);
  EXPECT_EQ((*status)["hasPublisherToken"], true);
  EXPECT_EQ((*status)["defaultBaseUrl"], "https://default");
}

TEST_F(Service, ACreationAnswerWithoutCodeOrKeyLinksNothing) {
  // One body lacks the key, one lacks the code, and one has both but a code that valid_event_code
  // would refuse. Each arrives with 201, so the status alone must not create a link.
  for (const njson& body : {njson{{"code", "QW12ER"}}, njson{{"publisherToken", kPublisher}},
                            njson{{"code", "../x"}, {"publisherToken", kPublisher}}}) {
    fake.reply({201, body.dump()});
    auto made = mt::create_event(options, dir(), fake.base(), "E", kCreationKey, "now");
    ASSERT_TRUE(made.ok());
    EXPECT_FALSE(made->ok);
    EXPECT_EQ(made->error, t::kNoCodeOrKey);
    expect_no_secret(mt::answer_value(*made).dump());
    EXPECT_FALSE(mt::read_links(dir())->event);
  }
  // On creation a 401 is about the key that was typed, so it has its own text instead of
  // kAccessRefused.
  fake.reply({401, R"({"error":"CREATION_KEY_INVALID"})"});
  auto refused = mt::create_event(options, dir(), fake.base(), "E", kCreationKey, "now");
  EXPECT_EQ(refused->error, t::kCreationKeyRefused);
  EXPECT_FALSE(mt::read_links(dir())->event);

  // A short key typed by hand leaves the answer as it came.
  fake.reply({201, njson{{"code", "AB1"}, {"publisherToken", kPublisher}}.dump()});
  // With "a" as the key, starring out every occurrence would destroy the publisher token, which is
  // 64 times "a", and the stars would be stored in its place.
  auto short_key = mt::create_event(options, dir(), fake.base(), "E", "a", "now");
  ASSERT_TRUE(short_key.ok() && short_key->ok) << short_key->error;
  EXPECT_EQ(short_key->body["code"], "AB1");
  EXPECT_EQ(mt::read_links(dir())->event->publisher_token, kPublisher);
}

TEST_F(Service, RotatingTheStationKeyKeepsItHere) {
  link_event();
  // The event is linked but has no station key yet, which is a different error from having no
  // event.
  EXPECT_EQ(mt::station_access_text(dir()).error(), t::kNoStationKey);
  fake.reply({200, njson{{"stationToken", kStation}, {"stationKeyVersion", 1}}.dump()});
  auto rotated = mt::rotate_station_key(options, dir());
  ASSERT_TRUE(rotated.ok() && rotated->ok) << rotated->error;
  // The answer shows the version and the first eight characters; the full token goes only to the
  // store.
  EXPECT_EQ(rotated->body, (njson{{"stationKeyVersion", 1}, {"stationKeyPrefix", "5a7b9c1d"}}));
  EXPECT_EQ(fake.last().target, "/api/v1/events/ABC123/station-key");
  EXPECT_EQ(fake.last().headers.at("authorization"), "Bearer " + kPublisher);
  // The text joins a fixed word, the event code and the token with colons, so unlike the answers
  // it carries the secret in full.
  EXPECT_EQ(*mt::station_access_text(dir()), "KAVELPC:ABC123:" + kStation);
  EXPECT_EQ(mt::read_links(dir())->event->station_key_version, 1);

  // A success without stationToken is a failure, and it must not overwrite the key from the first
  // rotation, which would leave the PC without one.
  fake.reply({200, R"({"stationKeyVersion":2})"});
  rotated = mt::rotate_station_key(options, dir());
  EXPECT_FALSE(rotated->ok);
  EXPECT_EQ(rotated->error, t::kNoStationToken);
  EXPECT_EQ(mt::read_links(dir())->event->station_token, kStation) << "the old key stays";
}

TEST_F(Service, AStationIsStoredOnlyWhenItsFirstHeartbeatSucceeds) {
  auto link = station_link(fake.base() + "/");
  fake.reply({401, R"({"error":"UNAUTHORIZED"})"});
  // Joining sends a heartbeat first and stores the link only if that succeeds, so a refused token
  // leaves no station behind.
  auto refused = mt::join_station(options, dir(), link);
  ASSERT_TRUE(refused.ok());
  EXPECT_EQ(refused->error, t::kAccessRefused);
  EXPECT_FALSE(mt::read_links(dir())->station);

  // A bad code is an error of the outer result, unlike the 401 above, which came as an answer.
  link.code = "AB-1";
  EXPECT_EQ(mt::join_station(options, dir(), link).error(), t::kBadEventCode);
  link.code = "ABC123";

  // The two fields a heartbeat must have, in their smallest form: an empty state and a null
  // assignment.
  fake.reply({200, R"({"state":{},"assignment":null,"mainOnline":true})"});
  auto joined = mt::join_station(options, dir(), link);
  ASSERT_TRUE(joined.ok() && joined->ok) << joined->error;
  EXPECT_EQ(joined->body["mainOnline"], true);
  auto stored = mt::read_links(dir());
  ASSERT_TRUE(stored->station);
  EXPECT_EQ(stored->station->base_url, fake.base());
  auto status = mt::station_status(dir(), "https://default");
  expect_no_secret(status->dump());
  EXPECT_EQ((*status)["joined"], true);

  const njson row = {{"actionId", "a1"}, {"action", "TATAMI_RESULT"}};
  const njson presence = {{"stationId", "pc_1"}, {"name", "TATAMI 1"}, {"role", "TATAMI"}};
  // The reply set for joining is still in force and serves both calls.
  for (bool action : {false, true}) {
    auto got = action ? mt::station_action(options, dir(), row) : mt::station_heartbeat(options, dir());
    ASSERT_TRUE(got.ok() && got->ok);
    const auto seen = fake.last();
    EXPECT_EQ(seen.method, "POST");
    EXPECT_EQ(seen.target, std::string("/api/v1/events/ABC123/") + (action ? "station-action" : "station-heartbeat"));
    // Station calls carry the station token, not the publisher token that the main PC uses.
    EXPECT_EQ(seen.headers.at("authorization"), "Bearer " + kStation);
    // An action is sent just as it was given, while the heartbeat builds its body from the stored
    // id, name and role.
    EXPECT_EQ(njson::parse(seen.body), action ? row : presence);
  }
}

// The station keeps its copy unless the answer has what it reads: an object `state` and an
// `assignment` that is null or an object.
TEST_F(Service, AHeartbeatAnswerWithoutItsFieldsIsAFailure) {
  auto link = station_link(fake.base());
  // Each body is valid JSON sent with status 200, so only the check of the fields can refuse it.
  // The last holds 7 << 20 = 7,340,032 filler characters and must still be called malformed, not
  // too large, so the default size limit has to stay above that.
  const struct {
    const char* what;
    std::string body;
  } malformed[] = {
      {"empty object", "{}"},
      {"wrong types", R"({"state":5,"assignment":"x"})"},
      {"no assignment key", R"({"state":{},"mainOnline":true})"},
      {"state null", R"({"state":null,"assignment":null})"},
      {"assignment a list", R"({"state":{},"assignment":[]})"},
      {"a large object of something else", R"({"junk":")" + std::string(7u << 20, 'x') + R"("})"},
  };
  // Joining comes first because it needs an empty store; the good reply at the end of that round
  // creates the station that the heartbeat round works with.
  for (bool joined : {false, true}) {
    for (const auto& c : malformed) {
      SCOPED_TRACE(std::string(joined ? "heartbeat: " : "join: ") + c.what);
      fake.reply({200, c.body});
      auto got = joined ? mt::station_heartbeat(options, dir()) : mt::join_station(options, dir(), link);
      ASSERT_TRUE(got.ok()) << got.error();
      EXPECT_FALSE(got->ok);
      EXPECT_EQ(got->status, 200);
      EXPECT_EQ(got->error, t::kAnswerMalformed);
      // Nothing of a wrong answer is handed on, so a caller cannot take it for a state.
      EXPECT_TRUE(got->body.is_null());
      if (!joined) {
        EXPECT_FALSE(mt::read_links(dir())->station) << "not joined on a wrong answer";
      }
    }
    if (!joined) {
      // Here the assignment is an object, the other form allowed besides null.
      fake.reply({200, R"({"state":{"event":{"name":"COPA"}},"assignment":{"assignmentId":"a1"}})"});
      auto good = mt::join_station(options, dir(), link);
      ASSERT_TRUE(good.ok() && good->ok) << good->error;
    }
  }
}

// The stand-in service over HTTPS, its CA trusted: a certificate that fails the check is said
// so; only a call that met no server reads as a lost connection.
class OverHttps : public Folder {
 protected:
  // Static, so that one process serves the whole suite; info keeps the JSON it gives at start,
  // from which the test takes the address, the CA file and the creation key.
  static inline kavel::testing::NodeStandin process;
  static inline njson info;
  static void SetUpTestSuite() {
    info = process.start(std::string(KAVEL_SOURCE_DIR) + "/tests/multi_tatami_standin/main.mjs");
    ASSERT_TRUE(info.is_object()) << "stand-in did not start";
  }
  static void TearDownTestSuite() { process.stop(); }
};

TEST_F(OverHttps, ACertificateFailureIsNotALostConnection) {
  const std::string url = info["url"];
  // The same server by a name its certificate (for 127.0.0.1 only) does not carry.
  std::string other_name = url;
  other_name.replace(other_name.find("127.0.0.1"), 9, "localhost");
  std::string closed_base;
  {
    FakeService gone;
    closed_base = gone.base();
  }
  struct Case {
    const char* what;
    std::string base;
    bool ok;
    std::string error;  // in our own words, nothing of curl's
    bool certificate;
  };
  // Errors are compared in full, the kind of failure followed by its reason, so any wording added
  // by curl would break the match.
  const Case cases[] = {
      {"its certificate's name", url, true, "", false},
      {"another name", other_name, false, std::string(t::kCertificate) + std::string(t::kCertificateName), true},
      {"nobody listens", closed_base, false, std::string(t::kNoConnection) + std::string(t::kReasonRefused), false},
  };
  mt::ServiceOptions options;
  options.ca_file = info["caFile"];
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // An empty path with POST addresses the events themselves and creates one, which is why the
    // creation key is the bearer.
    auto got = mt::call_service(options, c.base, "POST", "", info["creationKey"].get<std::string>(), njson{{"name", "TORNEO"}});
    ASSERT_TRUE(got.ok()) << got.error();
    EXPECT_EQ(got->ok, c.ok) << got->error;
    EXPECT_EQ(got->error, c.error);
    if (!c.ok) {
      // A failed handshake yields no HTTP status, just like a closed port, so status 0 cannot tell
      // the two apart.
      EXPECT_EQ(got->status, 0);
    }
    // This flag makes the difference: true for the wrong name, false both for success and for a
    // refused connection.
    EXPECT_EQ(mt::answer_value(*got)["certificate"], c.certificate);
  }
  // A station is not joined over a failing certificate.
  auto joined = mt::join_station(options, dir(), station_link(other_name));
  // The certificate failure comes back as an answer, so its text is read from the answer's error
  // field.
  ASSERT_TRUE(joined.ok()) << joined.error();
  EXPECT_TRUE(joined->error.starts_with(t::kCertificate)) << joined->error;
  EXPECT_FALSE(mt::read_links(dir())->station);
}

}  // namespace
