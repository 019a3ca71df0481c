// The LAN path as the program builds it (runtime over a real database in a temporary
// folder, the 50 ms publisher, the server on 127.0.0.1 at an ephemeral port, the inbound
// consumer), driven by a paired phone judge over a real WebSocket:
//   latency: VOTO_MOBILE sent -> ESTADO_COMBATE_PUBLICO with the new score received
//            (median and p99 over 1000 votes 10 ms apart, so a vote does not wait for the
//            previous one's save);
//   flood:   four paired phones send 10 000 distinct votes plus 1 000 resent ids as fast as
//            their sockets take them (one session may hold at most 4096 ids in 8 s); the
//            score must count each distinct vote exactly once, while page requests and a
//            new client are still answered.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

#include "../latency_report.hpp"
#include "core/match_engine/clock.hpp"
#include "core/match_engine/new_match.hpp"
#include "runtime/async_runtime.hpp"
#include "runtime/engine_steps.hpp"
#include "runtime/judges.hpp"
#include "runtime/lan_inbound.hpp"
#include "runtime/publication.hpp"

namespace me = kavel::match_engine;
namespace rt = kavel::runtime;
namespace nw = kavel::network;
namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = net::ip::tcp;
using json = nlohmann::json;
using Clock = std::chrono::steady_clock;

namespace {

constexpr const char* kKey = "BenchKey0123_";

struct NullSink final : rt::EventSink {
  void emit(const std::string&, const std::string&) override {}
};

using kavel::bench::ms;
using kavel::bench::report;

struct Phone {
  net::io_context ioc;
  websocket::stream<tcp::socket> ws{ioc};
  beast::flat_buffer buffer;

  explicit Phone(std::uint16_t port, const std::string& target) {
    ws.next_layer().connect(tcp::endpoint(net::ip::make_address_v4("127.0.0.1"), port));
    ws.next_layer().set_option(tcp::no_delay(true));  // as browsers do for WebSockets
    ws.set_option(websocket::stream_base::decorator(
        [](websocket::request_type& r) { r.set(http::field::origin, "http://127.0.0.1:5500"); }));
    ws.handshake("127.0.0.1", target);
  }
  void send(const json& m) { ws.write(net::buffer(m.dump())); }
  json next() {
    buffer.consume(buffer.size());
    ws.read(buffer);
    return json::parse(beast::buffers_to_string(buffer.data()));
  }
  void hello_acknowledged() {
    hello();
    while (next().value("comandoAccion", "") != "MOBILE_JUDGE_ACK") {
    }
  }
  void hello() {
    send({{"comandoAccion", "CLIENT_HEARTBEAT"}, {"role", "judge_mobile"}, {"judgeIndex", 0},
          {"clientInstanceId", "bench-j1"}});
  }
};

// Sides alternate (by `turn`) so the point gap never ends the match.
json vote(int n, int turn) {
  return {{"comandoAccion", "VOTO_MOBILE"}, {"juez", 0}, {"bando", turn % 2 ? "azul" : "rojo"}, {"cantidad", 1},
          {"tipo", "punio"}, {"__kavelMsgId", "mobile_" + std::to_string(n)}};
}

long total_score(rt::AppRuntime& r) {
  const auto s = rt::snapshot_match_state(r);
  return static_cast<long>(s.rojo.score) + s.azul.score;
}

void new_match(rt::AppRuntime& r) {
  std::lock_guard lock(r.engine_mutex);
  me::start_new_match(r.match_engine, json{{"coincidenciasRequeridas", 1}, {"tiempoRound", 600}});
}

// Once the phone judge is there (the clock start checks the judges).
void start_clock(rt::AppRuntime& r) {
  while (!rt::judge_input_available(r, 0)) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  rt::RuntimeEnvironment env(r);
  (void)kavel::runtime::toggle_timer(r.engine_mutex, r.match_engine, env);
  rt::publish_match_state(r);
}

int page_status(std::uint16_t port) {
  net::io_context ioc;
  beast::tcp_stream s(ioc);
  s.connect(tcp::endpoint(net::ip::make_address_v4("127.0.0.1"), port));
  http::request<http::empty_body> req{http::verb::get, "/", 11};
  req.set(http::field::host, "127.0.0.1");
  http::write(s, req);
  beast::flat_buffer b;
  http::response<http::string_body> res;
  http::read(s, b, res);
  return res.result_int();
}

}  // namespace

int main() {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  char tmpl[] = "/tmp/kavel-lan-bench-XXXXXX";
  const std::filesystem::path dir = mkdtemp(tmpl);
  auto db = kavel::persistence::open_database(dir);
  if (!db.ok()) return 1;
  auto created = rt::create_app_runtime(std::move(db).value(), [&] { rt::RuntimeDeps d; d.events = std::make_shared<NullSink>(); return d; }());
  if (!created.ok()) return 1;
  std::shared_ptr<rt::AppRuntime> runtime = created.value();
  runtime->lan_keys->value.judge = kKey;
  rt::start_worker_pool();
  rt::start_match_state_publisher(runtime);

  auto [tx, rx] = nw::LanInputQueue::create();
  nw::LanServerState state = kavel::runtime::lan_server_state(*runtime, std::move(tx));
  state.bind_address = "127.0.0.1";
  state.lan_port = 0;
  // The flood sends far faster than a pad's message budget lets through.
  state.paired_budget = {1e9, 1e9};
  kavel::runtime::consume_lan_inputs(runtime, std::move(rx));
  auto server = nw::run_lan_server(rt::io(), state, [](const std::string& p) -> std::optional<std::string> {
    if (p == "index.html") return std::string("<p>inicio</p>");
    return std::nullopt;
  }, nullptr);
  if (!server.ok()) {
    std::fprintf(stderr, "%s\n", server.error().c_str());
    return 1;
  }
  const std::uint16_t port = server->port();
  const std::string target = std::string("/ws?k=") + kKey;

  // Latency.
  new_match(*runtime);
  Phone phone(port, target);
  phone.next();  // welcome
  phone.hello_acknowledged();
  start_clock(*runtime);
  std::vector<double> latency, in_ring;
  // The same states as the runtime puts them in the ring, stamped on arrival.
  std::atomic<long> ring_score{0};
  std::atomic<Clock::rep> ring_at{0};
  std::atomic<bool> measuring{true};
  auto ring = runtime->lan_broadcast->subscribe();
  std::thread ring_reader([&] {
    while (measuring) {
      auto r = ring.recv_for(std::chrono::milliseconds(20));
      if (!r || !r->message) continue;
      const json m = json::parse(*r->message);
      if (m.value("comandoAccion", "") != "ESTADO_COMBATE_PUBLICO") continue;
      const long total = m.value("ptsRojo", 0L) + m.value("ptsAzul", 0L);
      if (total != ring_score.load()) {
        ring_at = Clock::now().time_since_epoch().count();
        ring_score = total;
      }
    }
  });
  long expected = 0;
  auto heard = Clock::now();
  for (int n = 0; n < 1000; ++n) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (Clock::now() - heard > std::chrono::seconds(1)) {
      phone.hello();
      heard = Clock::now();
    }
    const auto t0 = Clock::now();
    phone.send(vote(1000000 + n, n));
    ++expected;
    for (;;) {
      const json m = phone.next();
      if (m.value("comandoAccion", "") != "ESTADO_COMBATE_PUBLICO") continue;
      if (m.value("ptsRojo", 0L) + m.value("ptsAzul", 0L) == expected) break;
    }
    latency.push_back(ms(Clock::now() - t0));
    while (ring_score.load() != expected) std::this_thread::yield();
    in_ring.push_back(ms(Clock::time_point(Clock::duration(ring_at.load())) - t0));
  }
  measuring = false;
  ring_reader.join();
  ring = {};
  report("vote sent -> ESTADO_COMBATE_PUBLICO in ring", in_ring);
  report("vote sent -> ESTADO_COMBATE_PUBLICO at client", latency);

  // Flood.
  new_match(*runtime);
  constexpr int kPhones = 4, kVotes = 10000, kResent = 1000;
  std::vector<std::unique_ptr<Phone>> phones;
  for (int p = 0; p < kPhones; ++p) {
    phones.push_back(std::make_unique<Phone>(port, target));
    phones.back()->next();
    phones.back()->hello_acknowledged();
  }
  start_clock(*runtime);
  std::atomic<bool> flooding{true};
  std::vector<std::thread> readers;  // each phone reads what it is sent
  for (auto& p : phones)
    readers.emplace_back([&flooding, phone = p.get()] {
      try {
        while (flooding) phone->next();
      } catch (...) {
      }
    });
  std::vector<double> pages;
  std::thread pager([&] {
    while (flooding) {
      const auto t0 = Clock::now();
      if (page_status(port) != 200) std::printf("page request failed\n");
      pages.push_back(ms(Clock::now() - t0));
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  });
  const auto start = Clock::now();
  std::vector<std::thread> senders;
  for (int p = 0; p < kPhones; ++p)
    senders.emplace_back([&, p] {
      Phone& phone = *phones[p];
      for (int n = p; n < kVotes; n += kPhones) {
        const int turn = n / kPhones;
        phone.send(vote(n, turn));
        if (turn % 10 == 9) phone.send(vote(n - 4 * kPhones, turn));  // a resend of one of its recent ids
      }
    });
  for (auto& t : senders) t.join();
  const auto sent = Clock::now();
  long seen = 0;
  while ((seen = total_score(*runtime)) < kVotes && Clock::now() - start < std::chrono::seconds(120))
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  const auto counted = Clock::now();
  std::this_thread::sleep_for(std::chrono::milliseconds(500));  // anything late would show now
  seen = total_score(*runtime);
  Phone late(port, target);
  const auto t_welcome = Clock::now();
  const bool welcomed = late.next().value("comandoAccion", "") == "SERVER_WELCOME";
  const double welcome_ms = ms(Clock::now() - t_welcome);
  flooding = false;
  pager.join();
  for (auto& p : phones) {
    beast::error_code ignored;
    beast::get_lowest_layer(p->ws).close(ignored);
  }
  for (auto& t : readers) t.join();
  std::printf("flood: %d distinct votes + %d resent ids sent in %.0f ms; counted %ld points (expected %d) "
              "after %.0f ms\n",
              kVotes, kResent, ms(sent - start), seen, kVotes, ms(counted - start));
  report("page GET / during the flood", pages);
  std::printf("new client after the flood: welcome %s in %.3f ms\n", welcomed ? "received" : "MISSING", welcome_ms);
  std::filesystem::remove_all(dir);
  return seen == kVotes && welcomed ? 0 : 2;
}
