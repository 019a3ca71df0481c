// The server on 127.0.0.1 and an ephemeral port, with real WebSocket and HTTP clients.
#include <gtest/gtest.h>

#include <dirent.h>
#include <arpa/inet.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <map>
#include <numeric>
#include <set>
#include <mutex>
#include <thread>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

#include "core/json/value.hpp"
#include "network/frames.hpp"
#include "network/hub.hpp"
#include "network/lan_server.hpp"
#include "network/texts.hpp"
#include "network/weigh_in.hpp"
#include "test_deadline.hpp"

namespace kavel::network {
namespace {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = net::ip::tcp;
using json = nlohmann::json;
using boost::system::error_code;
using namespace std::chrono_literals;
using test_wait::scaled;

constexpr const char* kKey = "Ab3-_xYz09KLm";
constexpr const char* kWeighKey = "Pq7_-wRt52HJn";

PageSource memory_pages() {
  static const std::map<std::string, std::string> files = {{"index.html", "<p>inicio</p>"}};
  return [](const std::string& path) -> std::optional<std::string> {
    auto it = files.find(path);
    if (it == files.end()) return std::nullopt;
    return it->second;
  };
}

// A server on its own pool of two threads.
struct ServerRig {
  net::io_context io;
  net::executor_work_guard<net::io_context::executor_type> work = net::make_work_guard(io);
  std::vector<std::thread> threads;
  LanServerState st;
  std::optional<LanInputQueue::Receiver> inputs;
  std::optional<LanServer> server;
  std::mutex m;
  std::vector<std::string> reported;

  explicit ServerRig(std::uint16_t port = 0, std::shared_ptr<LanRing> ring = std::make_shared<LanRing>(256),
                     const std::function<void(LanServerState&)>& tune = {}) {
    auto [tx, rx] = LanInputQueue::create();
    st.lan_broadcast = std::move(ring);
    st.lan_client_count = std::make_shared<std::atomic<std::uint64_t>>(0);
    st.lan_listening = std::make_shared<std::atomic<bool>>(false);
    st.lan_seen_msg_ids = std::make_shared<SeenMessageIds>();
    st.bind_address = "127.0.0.1";
    st.lan_port = port;
    st.inbound = std::move(tx);
    st.keys->value = PairingKeys{kKey, kWeighKey, 0};
    st.place_descriptors = kBookDescriptors;
    inputs = std::move(rx);
    if (tune) tune(st);
    auto started = run_lan_server(io, st, memory_pages(), [this](const std::string& e) {
      std::lock_guard l(m);
      reported.push_back(e);
    });
    if (started.ok()) server = started.value();
    for (int i = 0; i < 2; ++i) threads.emplace_back([this] { io.run(); });
  }
  ~ServerRig() {
    if (server) server->stop();
    work.reset();
    io.stop();
    for (auto& t : threads) t.join();
  }
  std::uint16_t port() const { return server->port(); }
  std::vector<std::string> reports() {
    std::lock_guard l(m);
    return reported;
  }
};

// A WebSocket client; reads wait at most the given time (a frame that must come: the
// scaled bound).
struct Client {
  net::io_context ioc;
  websocket::stream<beast::tcp_stream> ws{ioc};
  beast::flat_buffer buffer;
  bool pending = false;
  std::optional<error_code> done;
  std::vector<std::string> pongs;
  websocket::response_type response;

  error_code open(std::uint16_t port, const std::string& target = "/ws",
                  std::optional<std::string> origin = std::nullopt, int receive_buffer = 0, const char* from = nullptr) {
    error_code ec;
    auto& socket = beast::get_lowest_layer(ws).socket();
    socket.open(tcp::v4(), ec);
    if (receive_buffer) socket.set_option(net::socket_base::receive_buffer_size(receive_buffer), ec);
    if (from) socket.bind(tcp::endpoint(net::ip::make_address_v4(from), 0), ec);
    socket.connect(tcp::endpoint(net::ip::make_address_v4("127.0.0.1"), port), ec);
    if (ec) return ec;
    ws.set_option(websocket::stream_base::decorator([origin](websocket::request_type& r) {
      if (origin) r.set(http::field::origin, *origin);
    }));
    ws.read_message_max(64 * 1024 * 1024);
    ws.control_callback([this](websocket::frame_type kind, beast::string_view payload) {
      if (kind == websocket::frame_type::pong) pongs.emplace_back(payload);
    });
    ws.handshake(response, "127.0.0.1", target, ec);
    return ec;
  }
  // The next text, or none on timeout or a closed connection.
  std::optional<std::string> next(std::chrono::milliseconds wait = scaled(5000ms)) {
    if (!pending) {
      pending = true;
      done.reset();
      ws.async_read(buffer, [this](error_code ec, std::size_t) {
        pending = false;
        done = ec;
      });
    }
    ioc.restart();
    ioc.run_for(wait);
    if (pending || *done) return std::nullopt;
    std::string text = beast::buffers_to_string(buffer.data());
    buffer.consume(buffer.size());
    return text;
  }
  json next_json() {
    auto t = next();
    return t ? json::parse(*t) : json("(nada)");
  }
  bool closed() {
    next(scaled(2000ms));
    return !pending && done && *done;
  }
  void send(const std::string& text, bool binary = false) {
    ws.binary(binary);
    ws.write(net::buffer(text));
  }
};

http::response<http::string_body> http_call(std::uint16_t port, http::verb verb, const std::string& target) {
  net::io_context ioc;
  beast::tcp_stream stream(ioc);
  stream.connect(tcp::endpoint(net::ip::make_address_v4("127.0.0.1"), port));
  http::request<http::string_body> req{verb, target, 11};
  req.set(http::field::host, "127.0.0.1");
  if (verb == http::verb::post) req.body() = "x=1";
  req.prepare_payload();
  http::write(stream, req);
  beast::flat_buffer buffer;
  http::response_parser<http::string_body> parser;
  parser.skip(verb == http::verb::head);
  http::read(stream, buffer, parser);
  return parser.release();
}

// The status line's code of the answer to raw request bytes; 0 when none came.
int raw_status(std::uint16_t port, const std::string& request) {
  net::io_context ioc;
  tcp::socket socket(ioc);
  socket.connect(tcp::endpoint(net::ip::make_address_v4("127.0.0.1"), port));
  error_code ec;
  net::write(socket, net::buffer(request), ec);
  std::string answer;
  char chunk[4096];
  while (answer.find("\r\n") == std::string::npos) {
    const std::size_t n = socket.read_some(net::buffer(chunk), ec);
    if (ec) break;
    answer.append(chunk, n);
  }
  return answer.rfind("HTTP/1.1 ", 0) == 0 ? std::atoi(answer.c_str() + 9) : 0;
}

// A raw connection from a source address of 127/8 (a stranger's, where the rig says so).
struct Raw {
  net::io_context ioc;
  tcp::socket socket{ioc};
  std::chrono::steady_clock::time_point opened;
  std::string received;
  bool ended = false;

  Raw(std::uint16_t port, const char* from) {
    socket.open(tcp::v4());
    socket.bind(tcp::endpoint(net::ip::make_address_v4(from), 0));
    socket.connect(tcp::endpoint(net::ip::make_address_v4("127.0.0.1"), port));
    opened = std::chrono::steady_clock::now();
  }
  void send(std::string_view bytes) {
    error_code ec;
    net::write(socket, net::buffer(bytes), ec);
  }
  // Reads until `done` or the connection's end, for at most `wait`.
  void read_until(std::chrono::milliseconds wait, const std::function<bool()>& done) {
    const auto until = std::chrono::steady_clock::now() + wait;
    char chunk[4096];
    while (!ended && !done() && std::chrono::steady_clock::now() < until) {
      socket.async_read_some(net::buffer(chunk), [&](error_code ec, std::size_t n) {
        if (ec && ec != net::error::operation_aborted) ended = true;
        received.append(chunk, n);
      });
      ioc.restart();
      ioc.run_until(until);
      if (!ioc.stopped()) {
        socket.cancel();
        ioc.restart();
        ioc.run();
      }
    }
  }
  // True once the server has closed the connection.
  bool closed_within(std::chrono::milliseconds wait) {
    read_until(wait, [] { return false; });
    return ended;
  }
  // True once the page has come `times` times.
  bool served(int times = 1) {
    read_until(scaled(2s), [&] {
      int n = 0;
      for (auto at = received.find("inicio"); at != std::string::npos; at = received.find("inicio", at + 1)) ++n;
      return n >= times;
    });
    return !ended;
  }
  // Without waiting: the server has not closed it (what it sent is left unread).
  bool still_open() {
    if (ended) return false;
    char c;
    const ssize_t n = ::recv(socket.native_handle(), &c, 1, MSG_PEEK | MSG_DONTWAIT);
    return n > 0 || (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK));
  }
  std::chrono::milliseconds age() const {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - opened);
  }
};

// Waits until the book holds `n` strangers' HTTP connections.
// Only 127.0.0.1 is this PC: other addresses of 127/8 are strangers on the LAN.
void strangers_beside(LanServerState& st) {
  st.is_this_pc = [](const std::string& a) { return a == "127.0.0.1"; };
}

bool book_holds(PeerBook& book, std::size_t n) {
  const auto until = std::chrono::steady_clock::now() + scaled(2s);
  while (http_count(book) != n && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(1ms);
  return http_count(book) == n;
}

std::string hello(int judge) {
  return json{{"comandoAccion", "CLIENT_HELLO"}, {"role", "judge_mobile"}, {"judgeIndex", judge},
              {"clientInstanceId", "pad-" + std::to_string(judge)}}
      .dump();
}
std::string vote(int judge) {
  return json{{"comandoAccion", "VOTO_MOBILE"}, {"juez", judge}, {"bando", "azul"}, {"cantidad", 3}, {"tipo", "casco"}}
      .dump();
}

TEST(LanServer, WelcomeFirstThenEveryRelayAndOnlyPairedPhonesVote) {
  ServerRig rig;
  ASSERT_TRUE(rig.server);
  EXPECT_TRUE(rig.st.lan_listening->load());
  Client desk, display, phone;
  ASSERT_FALSE(desk.open(rig.port(), "/ws", "kavel://localhost"));
  ASSERT_FALSE(display.open(rig.port(), "/ws", "http://192.168.1.30:5500"));
  ASSERT_FALSE(phone.open(rig.port(), std::string("/ws?k=") + kKey, "http://192.168.1.20:5500"));
  for (Client* c : {&desk, &display, &phone}) {
    const json w = c->next_json();
    EXPECT_EQ(w["comandoAccion"], "SERVER_WELCOME");
    EXPECT_EQ(w["paired"], c != &display);
  }
  EXPECT_EQ(rig.st.lan_client_count->load(), 3u);

  const json state = {{"comandoAccion", "ESTADO_COMBATE_PUBLICO"}, {"ptsRojo", 3}, {"ptsAzul", 1}};
  desk.send(state.dump());
  for (Client* c : {&desk, &display, &phone}) EXPECT_EQ(c->next_json(), state);

  // The display may not drive the scoreboard nor vote; its own requests are relayed.
  display.send(R"({"comandoAccion":"ESTADO_COMBATE_PUBLICO","ptsRojo":99})");
  display.send(hello(1));
  display.send(vote(1));
  display.send(R"({"comandoAccion":"PUBLIC_STATE_REQUEST"})");
  // Its presence reaches this PC's windows only (their own ring: its order against the
  // request's is not kept).
  std::set<std::string> got;
  for (int i = 0; i < 2; ++i) got.insert(desk.next_json()["comandoAccion"].get<std::string>());
  EXPECT_EQ(got, (std::set<std::string>{"CLIENT_HELLO", "PUBLIC_STATE_REQUEST"}));

  // The pad's key votes but sends no weigh-in; the form's key does.
  Client form;
  ASSERT_FALSE(form.open(rig.port(), std::string("/ws?k=") + kWeighKey, "http://192.168.1.20:5500"));
  EXPECT_EQ(form.next_json()["paired"], true);
  phone.send(hello(0));
  phone.send(vote(0));
  phone.send(R"({"comandoAccion":"PESAJE_MOBILE","requestId":"p0"})");
  // Its acknowledgement is the pad's alone; its presence goes to every client.
  EXPECT_EQ(phone.next_json()["comandoAccion"], "MOBILE_JUDGE_ACK");
  EXPECT_EQ(desk.next_json()["comandoAccion"], "CLIENT_HELLO");
  phone.send(R"({"comandoAccion":"PUBLIC_STATE_REQUEST"})");  // back once the phone's frames were handled
  EXPECT_EQ(desk.next_json()["comandoAccion"], "PUBLIC_STATE_REQUEST");
  form.send(R"({"comandoAccion":"PESAJE_MOBILE","requestId":"p1"})");
  json answer;
  do answer = form.next_json();
  while (answer.is_object() && answer["comandoAccion"] == "CLIENT_HELLO");  // the pad's, relayed
  EXPECT_EQ(answer["comandoAccion"], "PESAJE_RECIBIDO");
  EXPECT_EQ(answer["requestId"], "p1");
  for (Client* c : {&desk, &display})
    while (auto t = c->next(scaled(300ms))) {
      const std::string type = json::parse(*t).value("comandoAccion", "");
      EXPECT_TRUE(type != "PESAJE_RECIBIDO" && type != "MOBILE_JUDGE_ACK") << *t;
    }
  auto first = rig.inputs->recv_for(scaled(5s));
  auto second = rig.inputs->recv_for(scaled(5s));
  auto third = rig.inputs->recv_for(scaled(5s));
  ASSERT_TRUE(first && second && third);
  EXPECT_EQ(std::get<LanJudgePresence>(*first).client_id, "pad-0");
  EXPECT_EQ(std::get<LanVote>(*second).juez, 0);
  EXPECT_TRUE(std::get<LanVote>(*second).azul);
  EXPECT_TRUE(std::holds_alternative<LanWeighIn>(*third));
  EXPECT_FALSE(rig.inputs->try_recv());
}

// A window of this PC that follows the engine's events asks (?motor=1) not to be sent the
// engine's LAN states; it still gets everything else, in order. Another device cannot ask it.
TEST(LanServer, AWindowFollowingTheEngineIsSentAllButTheEnginesStates) {
  ServerRig rig;
  ASSERT_TRUE(rig.server);
  Client combat, window, display;
  ASSERT_FALSE(combat.open(rig.port(), "/ws?motor=1", "kavel://localhost"));
  ASSERT_FALSE(window.open(rig.port(), "/ws", "kavel://localhost"));
  ASSERT_FALSE(display.open(rig.port(), "/ws?motor=1", "http://192.168.1.30:5500"));
  for (Client* c : {&combat, &window, &display}) ASSERT_TRUE(c->next());
  const json engine = {{"comandoAccion", "ESTADO_COMBATE_PUBLICO"}, {"nativeCore", true}, {"sequence", 4}};
  const json page = {{"comandoAccion", "ESTADO_COMBATE_PUBLICO"}, {"sequence", 4}, {"rankRojo", "1"}};
  for (int i = 0; i < 3; ++i) broadcast_engine_state(*rig.st.lan_broadcast, engine);
  combat.send(page.dump());
  EXPECT_EQ(combat.next_json(), page);  // its own, relayed after the three above
  broadcast_engine_state(*rig.st.lan_broadcast, engine);
  broadcast_to_lan(*rig.st.lan_broadcast, json{{"comandoAccion", "SIGUE"}});
  EXPECT_EQ(combat.next_json()["comandoAccion"], "SIGUE");
  for (Client* c : {&window, &display}) {
    for (int i = 0; i < 3; ++i) EXPECT_EQ(c->next_json(), engine);
    EXPECT_EQ(c->next_json(), page);
    EXPECT_EQ(c->next_json(), engine);
    EXPECT_EQ(c->next_json()["comandoAccion"], "SIGUE");
  }
}

TEST(LanServer, AViewerPastTheBoundIsToldOrTakesTheIdlestPlaceOfTheAddressHoldingTheMost) {
  ServerRig rig(0, std::make_shared<LanRing>(256), strangers_beside);
  Client desk, pad;
  ASSERT_FALSE(desk.open(rig.port(), "/ws", "kavel://localhost"));
  ASSERT_FALSE(pad.open(rig.port(), std::string("/ws?k=") + kKey));
  desk.next();
  pad.next();
  // Unpaired clients up to the bound in all, 32 from each of 8 addresses; more from one of
  // those are told why and closed at once.
  const auto from = [](std::size_t i) { return "127.0.5." + std::to_string(1 + i / kUnpairedPerAddress); };
  std::vector<std::unique_ptr<Client>> viewers;
  for (std::size_t i = 0; i < kBookPlaces.viewers; ++i) {
    viewers.push_back(std::make_unique<Client>());
    ASSERT_FALSE(viewers.back()->open(rig.port(), "/ws", std::nullopt, 0, from(i).c_str()));
    ASSERT_TRUE(viewers.back()->next());  // in the book once welcomed
  }
  for (int i = 0; i < 3; ++i) {
    Client late;
    ASSERT_FALSE(late.open(rig.port(), "/ws", std::nullopt, 0, from(100).c_str()));
    EXPECT_FALSE(late.next());
    EXPECT_EQ(late.done, websocket::error::closed);
    EXPECT_EQ(late.ws.reason().code, kServerFullCloseCode);
    EXPECT_EQ(std::string(late.ws.reason().reason.data(), late.ws.reason().reason.size()), texts::kViewersFull);
  }
  EXPECT_TRUE(viewers_full(*rig.st.peers));
  // This PC's own are not counted: let in, nobody closed for it.
  Client own;
  ASSERT_FALSE(own.open(rig.port()));
  EXPECT_EQ(own.next_json()["comandoAccion"], "SERVER_WELCOME");
  EXPECT_EQ(unpaired_count(*rig.st.peers), kBookPlaces.viewers);
  // From a new address: the idlest of the first address holding the most gives way.
  Client newcomer;
  ASSERT_FALSE(newcomer.open(rig.port(), "/ws", std::nullopt, 0, "127.0.6.1"));
  EXPECT_EQ(newcomer.next_json()["comandoAccion"], "SERVER_WELCOME");
  EXPECT_TRUE(viewers.front()->closed());
  viewers.erase(viewers.begin());
  EXPECT_EQ(unpaired_count(*rig.st.peers), kBookPlaces.viewers);
  desk.send(R"({"comandoAccion":"ESTADO_COMBATE_PUBLICO","ptsRojo":7})");
  for (auto& v : viewers) EXPECT_EQ(v->next_json()["ptsRojo"], 7);
  for (Client* c : {&own, &newcomer}) EXPECT_EQ(c->next_json()["ptsRojo"], 7);
  EXPECT_EQ(rig.st.lan_client_count->load(), kBookPlaces.viewers + 3);
  const auto room = [&] {  // once the server has seen a viewer leave
    for (int i = 0; i < 1000 && unpaired_count(*rig.st.peers) >= kBookPlaces.viewers; ++i) std::this_thread::sleep_for(5ms);
    return unpaired_count(*rig.st.peers) < kBookPlaces.viewers;
  };
  viewers.pop_back();  // one leaves: the next of its address is let in
  ASSERT_TRUE(room());
  Client next;
  ASSERT_FALSE(next.open(rig.port(), "/ws", std::nullopt, 0, from(kBookPlaces.viewers - 1).c_str()));
  EXPECT_EQ(next.next_json()["comandoAccion"], "SERVER_WELCOME");
  // A renewal ends the sessions of the old keys at once, silent as they are; a new one with
  // the old key is unpaired.
  {
    std::lock_guard lock(rig.st.keys->mutex);
    rig.st.keys->value = PairingKeys{"Nu3v4-ClaveXx", "Nu3v4-ClaveYy", 1};
  }
  for (auto& close : end_renewed(*rig.st.peers, 1)) close();
  EXPECT_EQ(pad.next_json()["ptsRojo"], 7);  // what it was sent before
  EXPECT_TRUE(pad.closed());
  viewers.pop_back();
  ASSERT_TRUE(room());
  Client again;
  ASSERT_FALSE(again.open(rig.port(), std::string("/ws?k=") + kKey));
  EXPECT_EQ(again.next_json()["paired"], false);
  EXPECT_EQ(desk.next_json()["ptsRojo"], 7);
  desk.send(R"({"comandoAccion":"SIGUE"})");
  EXPECT_EQ(desk.next_json()["comandoAccion"], "SIGUE");
}

TEST(LanServer, AClientFarBehindGetsTheOldestHeldThenTheRestInOrder) {
  // The slow client reads nothing (answers no ping) while the fast one takes the 300; on a
  // loaded sanitizer build that outlasts the idle bound, which is not what this test is about.
  ServerRig rig(0, std::make_shared<LanRing>(256), [](LanServerState& st) { st.ws_idle_deadline = std::chrono::hours(1); });
  Client slow, fast;
  ASSERT_FALSE(slow.open(rig.port(), "/ws", std::nullopt, 4096));
  ASSERT_FALSE(fast.open(rig.port()));
  ASSERT_TRUE(slow.next());  // the welcome; then it stops reading
  ASSERT_TRUE(fast.next());
  const std::string filler(200 * 1024, 'x');
  for (int i = 0; i < 300; ++i) {
    broadcast_to_lan(*rig.st.lan_broadcast, json{{"i", i}, {"relleno", filler}});
    ASSERT_EQ(fast.next_json()["i"], i);  // a client that keeps up loses nothing
  }
  std::vector<int> got;
  while (got.empty() || got.back() != 299) {
    auto t = slow.next();
    ASSERT_TRUE(t) << "después de " << got.size();
    got.push_back(json::parse(*t)["i"].get<int>());
  }
  // 0, 1, ... k, then the 256 newest: 44 ... 299.
  std::size_t gap = 1;
  while (gap < got.size() && got[gap] == got[gap - 1] + 1) ++gap;
  ASSERT_LT(gap, got.size()) << "no message was lost";
  for (std::size_t i = 0; i < gap; ++i) EXPECT_EQ(got[i], static_cast<int>(i));
  EXPECT_EQ(got[gap], 300 - 256);
  EXPECT_EQ(got.size() - gap, 256u);
}

TEST(LanServer, PingsBinaryFramesAndMessageLimits) {
  ServerRig rig;
  Client trusted, receiver;
  ASSERT_FALSE(trusted.open(rig.port(), "/ws", "kavel://localhost"));
  ASSERT_FALSE(receiver.open(rig.port()));
  trusted.next();
  receiver.next();
  trusted.ws.ping("hola");
  trusted.send("\x01\x02", true);
  trusted.send("hola");
  trusted.send("[1,2]");
  EXPECT_EQ(trusted.next_json(), json::parse("[1,2]"));
  EXPECT_EQ(receiver.next_json(), json::parse("[1,2]"));
  EXPECT_EQ(trusted.pongs, std::vector<std::string>{"hola"});
  const std::string big = json{{"comandoAccion", "GRANDE"}, {"datos", std::string(1024 * 1024, 'a')}}.dump();
  trusted.send(big);
  EXPECT_TRUE(trusted.next() == big);
  EXPECT_TRUE(receiver.next() == big);
  // A receive-only client gets a small limit: past it the session ends.
  receiver.send(json{{"comandoAccion", "PRESENCE_REQUEST"}, {"x", std::string(kUntrustedMessageLimit, 'a')}}.dump());
  EXPECT_TRUE(receiver.closed());
  trusted.send(R"({"comandoAccion":"SIGUE"})");
  EXPECT_EQ(trusted.next_json()["comandoAccion"], "SIGUE");
}

TEST(LanServer, PagesAnswersAndRefusedUpgrades) {
  ServerRig rig;
  auto get = http_call(rig.port(), http::verb::get, "/");
  EXPECT_EQ(get.result_int(), 200);
  EXPECT_EQ(get[http::field::content_type], "text/html");
  EXPECT_EQ(get[http::field::cache_control], "no-cache");
  EXPECT_EQ(get.body(), "<p>inicio</p>");
  auto head = http_call(rig.port(), http::verb::head, "/index.html");
  EXPECT_EQ(head.result_int(), 200);
  EXPECT_EQ(head[http::field::content_length], "13");
  EXPECT_TRUE(head.body().empty());
  EXPECT_EQ(http_call(rig.port(), http::verb::post, "/index.html").body(), "<p>inicio</p>");
  auto missing = http_call(rig.port(), http::verb::get, "/css/nada.css");
  EXPECT_EQ(missing.result_int(), 404);
  EXPECT_EQ(missing.body(), texts::kNotFoundBody);
  EXPECT_EQ(http_call(rig.port(), http::verb::put, "/ws").result_int(), 405);
  EXPECT_EQ(http_call(rig.port(), http::verb::get, "/ws").result_int(), 400);

  Client foreign;
  EXPECT_TRUE(foreign.open(rig.port(), std::string("/ws?k=") + kKey, "https://evil.example"));
  EXPECT_EQ(foreign.response.result_int(), 403);
  EXPECT_EQ(rig.st.lan_client_count->load(), 0u);
}

TEST(LanServer, RequestsOverTheLimitsAreAnswered) {
  ServerRig rig;
  const auto get = [](const std::string& target, const std::string& fields = "") {
    return "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + fields + "\r\n";
  };
  struct Case {
    const char* name;
    std::string request;
    int status;
  };
  const Case cases[] = {
      {"destino de 8 KB", get("/" + std::string(8 * 1024 - 1, 'a')), 404},
      {"destino de 9 000 bytes", get("/" + std::string(9000, 'a')), 414},
      {"destino de 40 000 bytes", get("/" + std::string(40000, 'a')), 414},
      {"cabecera de 9 000 bytes", get("/", "X-Grande: " + std::string(9000, 'b') + "\r\n"), 431},
      {"cabecera de 40 000 bytes", get("/", "X-Grande: " + std::string(40000, 'b') + "\r\n"), 431},
      {"cuerpo de 64 KB", "POST / HTTP/1.1\r\nHost: x\r\nContent-Length: 65536\r\n\r\n" + std::string(65536, 'd'), 200},
      {"cuerpo de 70 000 bytes",
       "POST / HTTP/1.1\r\nHost: x\r\nContent-Length: 70000\r\n\r\n" + std::string(70000, 'd'), 413},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(raw_status(rig.port(), c.request), c.status);
  }
  EXPECT_EQ(http_call(rig.port(), http::verb::get, "/").result_int(), 200);
}

std::string nested(std::size_t depth) { return std::string(depth, '[') + "0" + std::string(depth, ']'); }

// `body` (an object's members after its type) with the type in front and a NUL and more after.
std::string message(std::string_view type, const std::string& body, bool nul_after = false) {
  std::string m = "{\"comandoAccion\":\"" + std::string(type) + "\"," + body + "}";
  return nul_after ? m + std::string(1, '\0') + "{\"comandoAccion\":\"OTRO\"}" : m;
}

// On each road into the hub: text nested past its bound, larger than its type needs, or a
// message followed by a NUL byte and more text is refused before it is relayed or queued, the
// session goes on (but past the frame limit), and the server still answers.
TEST(LanServer, DeepOversizedAndNulTrailedMessagesAreRefusedOnEveryRoad) {
  ServerRig rig;
  Client desk;
  ASSERT_FALSE(desk.open(rig.port(), "/ws", "kavel://localhost"));
  desk.next();
  const std::string request(texts::kPublicStateRequest), hello_type(texts::kClientHello);
  const std::string weigh(texts::kMobileWeighIn), vote_type(texts::kMobileVote);
  const std::string pad = R"("role":"judge_mobile","judgeIndex":0,)";
  const std::string past_depth = nested(kClientMessageDepth);  // inside the message's own object
  const std::string huge = "[" + nested(1000000) + "]";        // 2 MB
  struct Road {
    const char* name;
    std::string target;
    std::string first;                  // a good message before the bad ones
    std::vector<std::string> bad;       // each marked "malo"
    std::string marker;                 // relayed or answered after them, marked "marca"
    std::size_t queued;                 // what reaches the runtime's queue
    bool answered = false;              // the marker is answered to the sender alone
  };
  const Road roads[] = {
      {"keyless", "/ws", "",
       {message(request, R"("malo":1,"x":)" + past_depth), message(request, R"("malo":1,"x":)" + nested(30000)),
        message(request, R"("malo":1)", true),
        message(request, R"("malo":1,"x":")" + std::string(kClientMessageBytes, 'a') + "\"")},
       message(request, R"("marca":1)"), 0},
      {"judge key", std::string("/ws?k=") + kKey, message(hello_type, pad + R"("clientInstanceId":"pad-0")"),
       {message(hello_type, pad + R"("clientInstanceId":"malo","x":)" + past_depth),
        message(hello_type, pad + R"("clientInstanceId":"malo","x":)" + nested(30000)),
        message(hello_type, pad + R"("clientInstanceId":"malo")", true),
        message(hello_type, pad + R"("clientInstanceId":"malo","x":")" + std::string(kClientMessageBytes, 'a') + "\""),
        message(vote_type, R"("juez":0,"bando":"azul","cantidad":3,"tipo":"casco","malo":1)", true),
        message(vote_type, R"("juez":0,"bando":"azul","cantidad":3,"tipo":"casco","malo":1,"x":)" + past_depth)},
       message(hello_type, pad + R"("clientInstanceId":"marca","marca":1)"), 2},
      {"weigh-in key", std::string("/ws?k=") + kWeighKey, "",
       {message(weigh, R"("requestId":"malo-1","x":)" + past_depth),
        message(weigh, R"("requestId":"malo-2","x":)" + nested(30000)),
        message(weigh, R"("requestId":"malo-3")", true),
        message(weigh, R"("requestId":"malo-4","x":")" + std::string(kWeighInBytes, 'a') + "\""),
        message(request, R"("malo":1,"x":")" + std::string(kClientMessageBytes, 'a') + "\"")},
       message(weigh, R"("requestId":"marca","marca":1)"), 1, true},
  };
  auto bad = [](const json& m) {
    return m.contains("malo") || (m.contains("requestId") && m["requestId"].is_string() &&
                                  m["requestId"].get<std::string>().rfind("malo", 0) == 0) ||
           (m.contains("clientInstanceId") && m["clientInstanceId"] == "malo");
  };
  auto marker = [](const json& m) { return m.contains("marca") || m.value("requestId", json()) == "marca"; };
  for (const Road& road : roads) {
    Client phone;
    ASSERT_FALSE(phone.open(rig.port(), road.target, "http://192.168.1.20:5500")) << road.name;
    phone.next();
    if (!road.first.empty()) phone.send(road.first);
    for (const auto& m : road.bad) phone.send(m);
    phone.send(road.marker);
    // Frames of one session are handled in order: everything before the marker has been.
    for (;;) {
      const auto text = (road.answered ? phone : desk).next(20s);
      ASSERT_TRUE(text) << road.name << ": the marker never came";
      const json m = json::parse(*text);
      ASSERT_FALSE(bad(m)) << road.name << ": " << text->substr(0, 120);
      if (marker(m)) break;
    }
    std::size_t queued = 0;
    while (auto in = rig.inputs->try_recv()) {
      EXPECT_FALSE(std::holds_alternative<LanVote>(*in)) << road.name;
      ++queued;
    }
    EXPECT_EQ(queued, road.queued) << road.name;
    // Past the frame limit the session ends; the server goes on.
    error_code ec;
    phone.ws.write(net::buffer(huge), ec);
    // What it was sent before (acknowledgements, its own relayed hellos), never a bad one.
    for (int i = 0; i < 16; ++i) {
      const auto t = phone.next(scaled(2000ms));
      if (!t) break;
      EXPECT_FALSE(bad(json::parse(*t))) << road.name << ": " << t->substr(0, 120);
    }
    EXPECT_TRUE(phone.closed()) << road.name;
    Client again;
    ASSERT_FALSE(again.open(rig.port(), road.target, "http://192.168.1.20:5500")) << road.name;
    EXPECT_EQ(again.next_json()["comandoAccion"], "SERVER_WELCOME") << road.name;
    EXPECT_EQ(http_call(rig.port(), http::verb::get, "/").result_int(), 200) << road.name;
  }
  // This PC's windows may send large messages, never deep ones.
  desk.send(huge);
  desk.send(message(request, "\"x\":" + nested(kavel::json::kMaxDepth)));
  desk.send(message(request, R"("malo":1)", true));
  desk.send(message(request, R"("marca":1)"));
  const json last = desk.next_json();
  EXPECT_TRUE(marker(last)) << last.dump().substr(0, 120);
}

TEST(LanServer, LargeRelayedMessagesKeepTheRingUnderItsByteBound) {
  constexpr std::size_t kBound = 4 * 1024 * 1024;
  ServerRig rig(0, make_lan_ring(256, kBound));
  Client desk, display;
  ASSERT_FALSE(desk.open(rig.port(), "/ws", "kavel://localhost"));
  ASSERT_FALSE(display.open(rig.port()));
  desk.next();
  display.next();
  const std::string mib(1024 * 1024, 'm');
  for (int i = 0; i < 20; ++i) {
    desk.send(json{{"comandoAccion", "GRANDE"}, {"i", i}, {"datos", mib}}.dump());
    EXPECT_LE(rig.st.lan_broadcast->held_bytes(), kBound);
  }
  desk.send(json{{"comandoAccion", "ENORME"}, {"datos", std::string(kBound, 'e')}}.dump());  // too big to keep
  desk.send(R"({"comandoAccion":"FIN"})");
  // The display reads only now: it gets what the ring still held, in order, then the end.
  int last = -1;
  for (;;) {
    const json m = display.next_json();
    ASSERT_TRUE(m.is_object()) << m;
    if (m["comandoAccion"] == "FIN") break;
    ASSERT_EQ(m["comandoAccion"], "GRANDE");
    EXPECT_GT(m["i"].get<int>(), last);
    last = m["i"].get<int>();
  }
  EXPECT_EQ(last, 19);
  EXPECT_LE(rig.st.lan_broadcast->held_bytes(), kBound);
}

TEST(LanServer, APortAlreadyTakenIsReportedOnceAndTheFirstServerGoesOn) {
  ServerRig first;
  ServerRig second(first.port());
  EXPECT_FALSE(second.server);
  EXPECT_FALSE(second.st.lan_listening->load());
  EXPECT_EQ(second.reports(), std::vector<std::string>{std::system_category().message(EADDRINUSE)});
  EXPECT_EQ(http_call(first.port(), http::verb::get, "/").result_int(), 200);
  EXPECT_TRUE(first.reports().empty());
  first.server->stop();
  for (int i = 0; i < 500 && first.st.lan_listening->load(); ++i) std::this_thread::sleep_for(1ms);
  EXPECT_FALSE(first.st.lan_listening->load());
  EXPECT_TRUE(first.reports().empty());  // a stop is no error
}

TEST(LanServer, ServerSocketsAreCloseOnExecAndTheListenerReusesItsAddress) {
  ServerRig rig;
  Client c;
  ASSERT_FALSE(c.open(rig.port()));
  c.next();
  int listeners = 0, accepted = 0;
  DIR* dir = opendir("/proc/self/fd");
  ASSERT_TRUE(dir);
  while (dirent* e = readdir(dir)) {
    const int fd = std::atoi(e->d_name);
    sockaddr_storage addr{};
    socklen_t len = sizeof addr;
    if (fd <= 2 || getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0 || addr.ss_family != AF_INET) continue;
    if (ntohs(reinterpret_cast<sockaddr_in*>(&addr)->sin_port) != rig.port()) continue;
    EXPECT_TRUE(fcntl(fd, F_GETFD) & FD_CLOEXEC) << fd;
    int listening = 0, reuse = 0;
    socklen_t n = sizeof(int);
    getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &n);
    getsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &reuse, &n);
    if (listening) {
      ++listeners;
      EXPECT_TRUE(reuse);
    } else {
      ++accepted;
    }
  }
  closedir(dir);
  EXPECT_EQ(listeners, 1);
  EXPECT_EQ(accepted, 1);
}

constexpr auto kGet = "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";

TEST(LanServer, ConnectionsThatDoNotDeliverARequestInTimeAreClosed) {
  constexpr auto kRequest = 400ms, kIdle = 1200ms;
  ServerRig rig(0, std::make_shared<LanRing>(256), [&](LanServerState& st) {
    strangers_beside(st);
    st.http_request_deadline = kRequest;
    st.http_idle_deadline = kIdle;
  });
  struct Case {
    const char* name;
    const char* from;
    std::function<void(Raw&)> act;  // what the client does before waiting
    std::chrono::milliseconds not_before, by;  // closed within this span of its opening
    int status;                                // the answer it got first, 0 for none
  };
  const auto byte_by_byte = [](Raw& c) {  // about 1.5 s for the whole head
    for (const char* p = kGet; *p && !c.closed_within(40ms); ++p) c.send(std::string_view(p, 1));
  };
  const auto in_three_parts = [](Raw& c) {
    for (std::string_view part : {"GET / HT", "TP/1.1\r\nHost: 12", "7.0.0.1\r\n\r\n"}) {
      c.send(part);
      std::this_thread::sleep_for(100ms);
    }
  };
  const Case cases[] = {
      {"sin enviar nada", "127.0.0.2", nullptr, kRequest - 50ms, kRequest + scaled(800ms), 0},
      {"sin enviar nada, desde esta PC", "127.0.0.1", nullptr, kRequest - 50ms, kRequest + scaled(800ms), 0},
      {"la cabecera byte a byte", "127.0.0.2", byte_by_byte, kRequest - 50ms, kRequest + scaled(800ms), 0},
      // Served (a slow head in time), then kept alive past the request deadline.
      {"en tres partes a tiempo, luego callado", "127.0.0.3", in_three_parts, kIdle, 300ms + kIdle + scaled(800ms), 200},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Raw raw(rig.port(), c.from);
    if (c.act) c.act(raw);
    ASSERT_TRUE(raw.closed_within(scaled(kRequest + kIdle + 2s)));
    EXPECT_GE(raw.age(), c.not_before);
    EXPECT_LE(raw.age(), c.by);
    EXPECT_EQ(raw.received.rfind("HTTP/1.1 ", 0) == 0 ? std::atoi(raw.received.c_str() + 9) : 0, c.status);
  }
  EXPECT_TRUE(book_holds(*rig.st.peers, 0));
}

TEST(LanServer, TheIdlestHttpConnectionOfAStrangerMakesRoomAndOthersAreStillServed) {
  ServerRig rig(0, std::make_shared<LanRing>(256), strangers_beside);
  PeerBook& book = *rig.st.peers;
  // One address at its bound, each in mid-request but the first, served since and idle.
  constexpr std::string_view kPart = "GET / HTTP/1.1\r\nHo";
  std::vector<std::unique_ptr<Raw>> held;
  for (std::size_t i = 0; i < kHttpPerAddress; ++i) {
    held.push_back(std::make_unique<Raw>(rig.port(), "127.0.0.2"));
    held.back()->send(i == 0 ? std::string_view(kGet) : kPart);
    ASSERT_TRUE(book_holds(book, i + 1));
  }
  ASSERT_TRUE(held[0]->served());
  // This PC's own connections are not counted nor make room.
  std::vector<std::unique_ptr<Raw>> own;
  for (std::size_t i = 0; i < kHttpPerAddress + 8; ++i) own.push_back(std::make_unique<Raw>(rig.port(), "127.0.0.1"));
  // The idle one makes room at once, however lately it was answered.
  Raw early(rig.port(), "127.0.0.2");
  early.send(kPart);
  EXPECT_TRUE(held[0]->closed_within(scaled(2s)));
  std::this_thread::sleep_for(100ms);
  // Every other in mid-request within the grace: the newcomer is refused.
  Raw refused(rig.port(), "127.0.0.2");
  EXPECT_TRUE(refused.closed_within(scaled(2s)));
  // Past the grace the one longest in mid-request gives way.
  std::this_thread::sleep_until(held[1]->opened + kHttpGrace + 50ms);
  Raw extra(rig.port(), "127.0.0.2");
  EXPECT_TRUE(held[1]->closed_within(scaled(2s)));
  ASSERT_TRUE(book_holds(book, kHttpPerAddress));
  std::this_thread::sleep_for(50ms);
  for (std::size_t i = 0; i < held.size(); ++i) EXPECT_EQ(held[i]->still_open(), i > 1) << i;
  EXPECT_TRUE(early.still_open());
  EXPECT_TRUE(extra.still_open());
  // Another address is served at once, beside the held ones, and kept alive.
  const auto asked = std::chrono::steady_clock::now();
  Raw phone(rig.port(), "127.0.0.3");
  phone.send(kGet);
  ASSERT_TRUE(phone.served());
  EXPECT_LT(std::chrono::steady_clock::now() - asked, scaled(500ms));
  phone.send(kGet);
  EXPECT_TRUE(phone.served(2));
  EXPECT_EQ(http_call(rig.port(), http::verb::get, "/").result_int(), 200);

  // The whole at its bound, none asking yet: the idlest of an address holding the most makes
  // room for another address.
  phone.socket.close();
  extra.socket.close();
  early.socket.close();
  held.clear();
  ASSERT_TRUE(book_holds(book, 0));
  std::vector<std::unique_ptr<Raw>> many;
  for (std::size_t i = 0; i < kBookPlaces.http; ++i) {
    const std::string from = "127.0.1." + std::to_string(1 + i / kHttpPerAddress);
    many.push_back(std::make_unique<Raw>(rig.port(), from.c_str()));
    ASSERT_TRUE(book_holds(book, i + 1));
  }
  Raw newcomer(rig.port(), "127.0.2.1");
  EXPECT_TRUE(many[0]->closed_within(scaled(2s)));
  ASSERT_TRUE(book_holds(book, kBookPlaces.http));
  std::this_thread::sleep_for(50ms);
  for (std::size_t i = 1; i < many.size(); ++i) EXPECT_TRUE(many[i]->still_open()) << i;
  EXPECT_TRUE(newcomer.still_open());
  for (auto& o : own) EXPECT_TRUE(o->still_open());
}

// Strangers on many addresses, each holding its connections and asking on every one, fill
// the whole: another device still loads pages and its pads come back with their key, and a
// key's holder on one address only ever displaces its own sessions.
TEST(LanServer, StrangersOnManyAddressesNeverShutOutAnotherDeviceNorAKey) {
  ServerRig rig(0, std::make_shared<LanRing>(256), strangers_beside);
  constexpr int kAddresses = 24, kEach = 16;  // more than the whole holds
  std::vector<std::unique_ptr<Raw>> strangers;
  for (int a = 0; a < kAddresses; ++a)
    for (int i = 0; i < kEach; ++i) {
      const std::string from = "127.0.3." + std::to_string(10 + a);
      strangers.push_back(std::make_unique<Raw>(rig.port(), from.c_str()));
    }
  std::atomic<bool> asking{true};
  std::thread asker([&] {  // a tiny GET on each, again and again, answers left unread
    while (asking) {
      for (auto& s : strangers) s->send(kGet);
      std::this_thread::sleep_for(200ms);
    }
  });
  for (int i = 0; i < 1000 && http_count(*rig.st.peers) < kBookPlaces.http; ++i) std::this_thread::sleep_for(10ms);
  ASSERT_EQ(http_count(*rig.st.peers), kBookPlaces.http);
  int pages = 0, upgrades = 0;
  for (int i = 0; i < 20; ++i) {
    Raw phone(rig.port(), "127.0.4.1");
    phone.send(kGet);
    pages += phone.served();
    Client pad;
    upgrades += !pad.open(rig.port(), std::string("/ws?k=") + kKey, std::nullopt, 0, "127.0.4.1") &&
                pad.next_json()["paired"] == true;
  }
  asking = false;
  asker.join();
  EXPECT_EQ(pages, 20);
  EXPECT_EQ(upgrades, 20);
  // The pad's key from one address: past its bound the oldest of its own gives way.
  std::vector<std::unique_ptr<Client>> pads;
  for (std::size_t i = 0; i <= kPairedPerKeyAndAddress; ++i) {
    pads.push_back(std::make_unique<Client>());
    ASSERT_FALSE(pads.back()->open(rig.port(), std::string("/ws?k=") + kKey, std::nullopt, 0, "127.0.4.2"));
    ASSERT_EQ(pads.back()->next_json()["paired"], true);
  }
  EXPECT_TRUE(pads[0]->closed());
  broadcast_to_lan(*rig.st.lan_broadcast, json{{"comandoAccion", "SIGUE"}});
  for (std::size_t i = 1; i < pads.size(); ++i) EXPECT_EQ(pads[i]->next_json()["comandoAccion"], "SIGUE") << i;
}

// The server's own sockets on its port (the listener's and those it accepted): on its address,
// 127.0.0.1, as a client bound to another loopback address may be given the same port number.
std::size_t server_sockets(std::uint16_t port) {
  std::size_t n = 0;
  DIR* dir = opendir("/proc/self/fd");
  if (!dir) return 0;
  while (dirent* e = readdir(dir)) {
    sockaddr_in addr{};
    socklen_t len = sizeof addr;
    const int fd = std::atoi(e->d_name);
    if (fd > 2 && getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0 && addr.sin_family == AF_INET &&
        ntohs(addr.sin_port) == port && ntohl(addr.sin_addr.s_addr) == INADDR_LOOPBACK)
      ++n;
  }
  closedir(dir);
  return n;
}

std::string upgrade_request(const std::string& target) {
  return "GET " + target +
         " HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
         "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n";
}

// A socket from `from` that asks for the WebSocket with `key` and then reads nothing; -1 when
// it could not connect.
int raw_upgrade(std::uint16_t port, const std::string& from, const std::string& key) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  ::inet_pton(AF_INET, from.c_str(), &a.sin_addr);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(port);
  ::inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
      ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
    ::close(fd);
    return -1;
  }
  const std::string request = upgrade_request("/ws?k=" + key);
  if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) < 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// The judge's pad from `from` announces itself: whether its acknowledgement came.
bool pad_pairs(std::uint16_t port, const char* from, std::chrono::milliseconds within) {
  Client pad;
  if (pad.open(port, std::string("/ws?k=") + kKey, std::nullopt, 0, from)) return false;
  const auto until = std::chrono::steady_clock::now() + within;
  pad.send(hello(0));
  while (std::chrono::steady_clock::now() < until) {
    auto t = pad.next(std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now()));
    if (!t) return false;
    const json m = json::parse(*t);
    if (m["comandoAccion"] == "MOBILE_JUDGE_ACK" && m["clientInstanceId"] == "pad-0") return true;
  }
  return false;
}

// Holders of the forms' key ask for 2 000 sessions from 250 addresses: their role holds its
// bound, one session an address at the end; the server's descriptors stay few; a page from a
// new address loads, a judge's pad pairs, and a new form is told why it is refused.
TEST(LanServer, KeyHoldersOnManyAddressesHoldTheirRolesBoundAndAJudgeStillPairs) {
  ServerRig rig(0, std::make_shared<LanRing>(256), strangers_beside);
  constexpr int kAddresses = 250, kEach = 8;
  std::vector<int> held;
  std::size_t most_sockets = 0, most_paired = 0;
  for (int a = 0; a < kAddresses; ++a) {
    const std::string from = "127.1." + std::to_string(a / 200) + "." + std::to_string(1 + a % 200);
    for (int i = 0; i < kEach; ++i)
      if (const int fd = raw_upgrade(rig.port(), from, kWeighKey); fd >= 0) held.push_back(fd);
    most_sockets = std::max(most_sockets, server_sockets(rig.port()));
    most_paired = std::max(most_paired, paired_count(*rig.st.peers));
  }
  EXPECT_EQ(held.size(), static_cast<std::size_t>(kAddresses * kEach));
  EXPECT_LE(most_paired, kFormsInAll);
  EXPECT_LE(most_sockets, kBookPlaces.viewers + kBookPlaces.http + kFormsInAll + kBookPlaces.refusals);
  // Once the refusals are over the server holds the forms' bound and its listener.
  const auto until = std::chrono::steady_clock::now() + scaled(10s);
  while (server_sockets(rig.port()) > kFormsInAll + 1 && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(20ms);
  EXPECT_LE(server_sockets(rig.port()), kFormsInAll + 1);
  EXPECT_EQ(paired_count(*rig.st.peers), kFormsInAll);
  {
    std::lock_guard lock(rig.st.peers->mutex);
    std::set<std::string> addresses;
    for (const auto& [_, p] : rig.st.peers->paired) addresses.insert(p.address);
    EXPECT_EQ(addresses.size(), kFormsInAll);  // one each
  }
  Raw phone(rig.port(), "127.0.5.1");
  phone.send(kGet);
  EXPECT_TRUE(phone.served());
  EXPECT_TRUE(pad_pairs(rig.port(), "127.0.5.2", scaled(5s)));
  Client form;
  ASSERT_FALSE(form.open(rig.port(), std::string("/ws?k=") + kWeighKey, std::nullopt, 0, "127.0.5.3"));
  EXPECT_FALSE(form.next());
  EXPECT_EQ(form.ws.reason().code, kServerFullCloseCode);
  EXPECT_EQ(std::string(form.ws.reason().reason.data(), form.ws.reason().reason.size()), texts::kFormsFull);
  for (const int fd : held) ::close(fd);
}

// Holders of the forms' key, 8 sessions on each of 32 addresses, send the event console's type
// as fast as they can and read nothing: each is answered alone, within its budget; a viewer
// elsewhere keeps the engine's pace, and a judge's pad pairs meanwhile.
TEST(LanServer, AFloodOfKeyHoldersStarvesNoClient) {
  ServerRig rig(0, make_lan_ring(256), strangers_beside);
  Client observer;
  ASSERT_FALSE(observer.open(rig.port(), "/ws", std::nullopt, 0, "127.0.6.1"));
  ASSERT_TRUE(observer.next());
  std::vector<std::unique_ptr<Client>> flooders;
  for (int a = 0; a < 32; ++a)
    for (int i = 0; i < 8; ++i) {
      auto c = std::make_unique<Client>();
      const std::string from = "127.2.0." + std::to_string(1 + a);
      if (!c->open(rig.port(), std::string("/ws?k=") + kWeighKey, std::nullopt, 0, from.c_str()))
        flooders.push_back(std::move(c));
    }
  ASSERT_GE(flooders.size(), kFormsInAll);
  const std::string action = R"({"comandoAccion":"EVENT_MOBILE_ACTION","requestId":"r"})";
  std::atomic<bool> flooding{true};
  std::atomic<long> sent{0};
  std::vector<std::thread> floods;
  const auto flood_began = std::chrono::steady_clock::now();
  for (std::size_t part = 0; part < 4; ++part)
    floods.emplace_back([&, part] {
      while (flooding)
        for (std::size_t i = part; i < flooders.size() && flooding; i += 4) {
          error_code ec;
          flooders[i]->ws.write(net::buffer(action), ec);
          sent += !ec;
        }
    });
  constexpr int kStates = 40;  // 4 s at the running clock's pace
  const auto started = std::chrono::steady_clock::now();
  std::thread engine([&] {
    for (int i = 0; i < kStates; ++i) {
      std::this_thread::sleep_until(started + i * 100ms);
      broadcast_engine_state(*rig.st.lan_broadcast, json{{"comandoAccion", "ESTADO_COMBATE_PUBLICO"}, {"sequence", i}});
    }
  });
  std::vector<int> states;
  int others = 0;
  std::chrono::steady_clock::time_point last_state = started;
  std::thread watcher([&] {
    while (states.size() < static_cast<std::size_t>(kStates)) {
      auto t = observer.next(scaled(2s));
      if (!t) break;
      const json m = json::parse(*t);
      if (m["comandoAccion"] == "ESTADO_COMBATE_PUBLICO") {
        states.push_back(m["sequence"].get<int>());
        last_state = std::chrono::steady_clock::now();
      } else if (m["comandoAccion"] != "CLIENT_HELLO") {  // the pad's presence goes to every client
        ++others;
      }
    }
  });
  std::this_thread::sleep_for(1s);
  const auto asked = std::chrono::steady_clock::now();
  const bool paired = pad_pairs(rig.port(), "127.0.6.2", scaled(5s));
  const auto took = std::chrono::steady_clock::now() - asked;
  watcher.join();
  const double seconds = std::chrono::duration<double>(last_state - started).count();
  flooding = false;
  engine.join();
  for (auto& f : floods) f.join();
  EXPECT_TRUE(paired);
  EXPECT_LT(took, scaled(5s));
  EXPECT_GT(sent.load(), 10 * static_cast<long>(flooders.size()));  // a flood, far past any budget
  EXPECT_EQ(states.size(), static_cast<std::size_t>(kStates));
  EXPECT_GE(static_cast<double>(states.size()) / seconds, 8.0) << seconds << " s";
  EXPECT_EQ(others, 0) << "another's answer reached the viewer";
  // A flooder that reads gets its own answers, no more than its role's budget let through.
  int answers = 0;
  for (auto& f : flooders) {
    while (auto t = f->next(100ms))
      if (json::parse(*t)["comandoAccion"] == "EVENT_MOBILE_ACTION_REJECTED") ++answers;
  }
  EXPECT_GT(answers, 0);
  // Every answer was paid by the forms' budget between the flood's first frame and the last
  // answer read, however long a loaded machine or a sanitizer build made that.
  const double flood_seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - flood_began).count();
  RecordProperty("figures", std::to_string(sent.load()) + " sent, " + std::to_string(states.size() / seconds) +
                                " states/s, pad in " + std::to_string(took / 1ms) + " ms, " + std::to_string(answers) +
                                " answers in " + std::to_string(flood_seconds) + " s");
  EXPECT_LE(answers, static_cast<int>(kFormsInAllBudget.burst + kFormsInAllBudget.per_second * flood_seconds) + 1)
      << flood_seconds << " s";
}

// A client frame: masked (with a zero key, so the payload goes as it is), short payload.
std::string client_frame(bool fin, std::uint8_t opcode, std::string_view payload = "") {
  std::string f;
  f += static_cast<char>((fin ? 0x80 : 0) | opcode);
  f += static_cast<char>(0x80 | payload.size());
  f += std::string(4, '\0');
  f += payload;
  return f;
}
// The control frames the server sent after its upgrade answer (its pongs, a close).
std::size_t control_frames(const std::string& received) {
  const auto body = received.find("\r\n\r\n");
  if (body == std::string::npos) return 0;
  FrameTally tally;
  return tally.feed(reinterpret_cast<const std::uint8_t*>(received.data()) + body + 4, received.size() - body - 4)
      .extra;
}

// Frames no message budget sees: a message's fragments are bounded and it must end in time; a
// flood of pings is answered within the sender's budget, and the others are served meanwhile.
TEST(LanServer, FragmentsAndPingsAreBoundedAndCountedInTheBudget) {
  constexpr auto kDeadline = 600ms;
  ServerRig rig(0, make_lan_ring(256), [&](LanServerState& st) {
    strangers_beside(st);
    st.ws_message_deadline = kDeadline;
  });
  Client desk;
  ASSERT_FALSE(desk.open(rig.port(), "/ws", "kavel://localhost"));
  ASSERT_TRUE(desk.next());
  const auto upgraded = [&](const char* from) {
    auto r = std::make_unique<Raw>(rig.port(), from);
    r->send(upgrade_request("/ws"));
    r->read_until(scaled(2s), [&] { return r->received.find("\r\n\r\n") != std::string::npos; });
    return r;
  };
  const std::string request = R"({"comandoAccion":"PUBLIC_STATE_REQUEST","marca":1})";
  // A message in three fragments passes.
  auto honest = upgraded("127.4.0.1");
  honest->send(client_frame(false, 1, request.substr(0, 10)) + client_frame(false, 0, request.substr(10, 10)) +
               client_frame(true, 0, request.substr(20)));
  EXPECT_EQ(desk.next_json().value("marca", 0), 1);
  // Empty fragments past the bound end the session at once.
  auto fragments = upgraded("127.4.0.2");
  std::string many = client_frame(false, 1, "{");
  for (std::size_t i = 0; i <= kMessageFragments; ++i) many += client_frame(false, 0);
  fragments->send(many);
  EXPECT_TRUE(fragments->closed_within(scaled(2s)));
  EXPECT_LT(fragments->age(), kDeadline);
  // A message begun and left unfinished, kept alive by pings within its budget: closed at the
  // deadline; an idle session beside it is not.
  auto unfinished = upgraded("127.4.0.3");
  auto idle = upgraded("127.4.0.4");
  const auto begun = std::chrono::steady_clock::now();
  unfinished->send(client_frame(false, 1, "{"));
  for (int i = 0; i < 20 && !unfinished->closed_within(100ms); ++i) unfinished->send(client_frame(true, 9));
  EXPECT_TRUE(unfinished->closed_within(scaled(2s)));
  EXPECT_GE(std::chrono::steady_clock::now() - begun, kDeadline - 50ms);
  EXPECT_TRUE(idle->still_open());
  // Pings within the budget are answered at once.
  std::string ten;
  for (int i = 0; i < 10; ++i) ten += client_frame(true, 9, "p");
  idle->send(ten);
  idle->read_until(scaled(2s), [&] { return control_frames(idle->received) >= 10; });
  EXPECT_EQ(control_frames(idle->received), 10u);

  // Pings as fast as they go from 16 addresses for 2 s: each is answered within its address's
  // budget (and a read's worth more), and this PC's windows still hear a request at once.
  std::vector<std::unique_ptr<Raw>> flooders;
  for (int i = 0; i < 16; ++i) flooders.push_back(upgraded(("127.4.1." + std::to_string(1 + i)).c_str()));
  std::string pings;
  for (int i = 0; i < 4000; ++i) pings += client_frame(true, 9);
  const auto started = std::chrono::steady_clock::now();
  while (std::chrono::steady_clock::now() - started < 2s)
    for (auto& f : flooders) ::send(f->socket.native_handle(), pings.data(), pings.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
  honest->send(client_frame(true, 1, request));
  EXPECT_EQ(desk.next_json().value("marca", 0), 1);
  std::size_t most = 0;
  for (auto& f : flooders) {
    f->read_until(200ms, [] { return false; });
    most = std::max(most, control_frames(f->received));
  }
  // A read's worth past what the budget paid by now (the smallest ping is 6 bytes).
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  const std::size_t bound =
      static_cast<std::size_t>(kUntrustedBurst + kUntrustedPerSecond * seconds) + kClientReadChunk / 6 + 1;
  EXPECT_LE(most, bound) << "pongs to one flooder in " << seconds << " s";
  RecordProperty("pongs", std::to_string(most) + " of at most " + std::to_string(bound));
}

// A weigh-in in fragments with a ping after each: answered, received while its budget pays
// the pings, refused with why once they spent it, and the form's session goes on. The budget
// does not refill here, so the pings spend it whatever the machine's pace.
TEST(LanServer, AWeighInInFragmentsWithPingsIsAlwaysAnswered) {
  ServerRig rig(0, make_lan_ring(256), [](LanServerState& st) {
    strangers_beside(st);
    st.form_budget = {kFormBudget.burst, 0};
  });
  const struct {
    int fragments;
    const char* answer;
  } cases[] = {{2, "PESAJE_RECIBIDO"}, {9, "PESAJE_RECIBIDO"}, {20, "PESAJE_RECHAZADO"}};
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fragments);
    const std::string id = "mw-" + std::to_string(++n);
    Raw form(rig.port(), ("127.4.2." + std::to_string(n)).c_str());
    form.send(upgrade_request(std::string("/ws?k=") + kWeighKey));
    form.read_until(scaled(2s), [&] { return form.received.find("SERVER_WELCOME") != std::string::npos; });
    const std::string record = json{{"comandoAccion", "PESAJE_MOBILE"}, {"requestId", id}, {"atleta", "Ana"}}.dump();
    std::string frames;
    const std::size_t size = record.size(), parts = static_cast<std::size_t>(c.fragments);
    for (std::size_t i = 0; i < parts; ++i) {
      const std::string_view piece = std::string_view(record).substr(size * i / parts, size * (i + 1) / parts - size * i / parts);
      frames += client_frame(i + 1 == parts, i == 0 ? 1 : 0, piece) + client_frame(true, 9);
    }
    form.send(frames);
    const std::string answer = std::string(R"("comandoAccion":")") + c.answer;
    form.read_until(scaled(10s), [&] { return form.received.find("\"" + id + "\"") != std::string::npos; });
    const auto at = form.received.find(answer);
    ASSERT_NE(at, std::string::npos) << form.received;
    EXPECT_LT(at, form.received.find("\"" + id + "\"", at));
    EXPECT_TRUE(form.still_open());
  }
}

TEST(LanServer, TheDescriptorLimitIsRaisedAndTheStrangersPlacesSizedFromIt) {
  rlimit before{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &before), 0);
  rlimit low = before;
  low.rlim_cur = std::min<rlim_t>(1024, before.rlim_max);
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);
  {
    ServerRig rig(0, std::make_shared<LanRing>(256), [](LanServerState& st) { st.place_descriptors.reset(); });
    ASSERT_TRUE(rig.server);
    rlimit now{};
    getrlimit(RLIMIT_NOFILE, &now);
    const rlim_t wanted = std::min<rlim_t>(before.rlim_max, kDescriptorsWanted);
    EXPECT_EQ(now.rlim_cur, wanted);
    EXPECT_EQ(capacity_of(*rig.st.peers), capacity_for(wanted));
  }
  setrlimit(RLIMIT_NOFILE, &before);
}

TEST(LanServer, StrangersStateRequestsReachThisPcsWindowsOnlyAndTheEngineStatesKeepTheirPace) {
  ServerRig rig(0, make_lan_ring(256), strangers_beside);
  Client desk, observer;
  ASSERT_FALSE(desk.open(rig.port(), "/ws", "kavel://localhost"));
  ASSERT_FALSE(observer.open(rig.port(), "/ws", std::nullopt, 0, "127.0.0.9"));
  ASSERT_TRUE(desk.next() && observer.next());
  // 250 addresses, each well inside its own budget: five state requests a second.
  constexpr int kStrangers = 250, kRounds = 10, kStates = 20;
  std::vector<std::unique_ptr<Client>> strangers;
  for (int i = 0; i < kStrangers; ++i) {
    strangers.push_back(std::make_unique<Client>());
    const std::string from = "127.0." + std::to_string(10 + i / 200) + "." + std::to_string(1 + i % 200);
    ASSERT_FALSE(strangers.back()->open(rig.port(), "/ws", std::nullopt, 0, from.c_str()));
  }
  const auto started = std::chrono::steady_clock::now();
  std::thread storm([&] {
    for (int round = 0; round < kRounds; ++round) {
      for (auto& c : strangers) c->send(R"({"comandoAccion":"PUBLIC_STATE_REQUEST","clientInstanceId":"x"})");
      std::this_thread::sleep_until(started + (round + 1) * 200ms);
    }
  });
  std::thread engine([&] {  // the publisher's pace with the clock running
    for (int i = 0; i < kStates; ++i) {
      broadcast_to_lan(*rig.st.lan_broadcast, json{{"comandoAccion", "ESTADO_COMBATE_PUBLICO"}, {"sequence", i}});
      std::this_thread::sleep_until(started + (i + 1) * 100ms);
    }
  });
  int requests_at_desk = 0;
  std::thread desk_reader([&] {
    while (auto t = desk.next(1500ms))
      if (json::parse(*t)["comandoAccion"] == "PUBLIC_STATE_REQUEST") ++requests_at_desk;
  });
  std::vector<int> states;
  int other = 0;
  while (states.size() < static_cast<std::size_t>(kStates)) {
    auto t = observer.next();
    if (!t) break;
    const json m = json::parse(*t);
    if (m["comandoAccion"] == "ESTADO_COMBATE_PUBLICO") states.push_back(m["sequence"].get<int>());
    else ++other;
  }
  storm.join();
  engine.join();
  desk_reader.join();
  std::vector<int> every(kStates);
  std::iota(every.begin(), every.end(), 0);
  EXPECT_EQ(states, every) << "the observer lost engine states";
  EXPECT_EQ(other, 0) << "a stranger's request reached another device";
  // This PC's windows hear them, within the budget of all unpaired sessions.
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  EXPECT_GE(requests_at_desk, static_cast<int>(kUnpairedInAllBurst / 2));
  EXPECT_LE(requests_at_desk, static_cast<int>(kUnpairedInAllBurst + kUnpairedInAllPerSecond * seconds) + 1);
}

}  // namespace
}  // namespace kavel::network
