#include "network/lan_server.hpp"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <deque>
#include <mutex>
#include <utility>
#include <chrono>
#include <optional>
#include <system_error>

#include <boost/asio/dispatch.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

#include "network/frames.hpp"
#include "network/hub.hpp"
#include "network/pairing.hpp"
#include "network/texts.hpp"

namespace kavel::network {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = net::ip::tcp;
using boost::system::error_code;

namespace {

constexpr int kBacklog = 128;
constexpr std::uint64_t kRequestBodyLimit = 64 * 1024;
constexpr std::size_t kTargetLimit = 8 * 1024;
constexpr std::size_t kHeaderFieldsLimit = 8 * 1024;
// Room for a request line of kTargetLimit, the fields, and the line ends.
constexpr std::uint32_t kHeaderReadLimit = kTargetLimit + kHeaderFieldsLimit + 1024;
// After a refusal, what is still arriving is read and dropped for a while, so that the
// client gets the answer before the connection closes.
constexpr auto kDrainTime = std::chrono::seconds(5);
// A refused client has this long to answer the close before its socket is dropped: a busy
// phone's browser may take seconds, and a socket dropped with its answer unread is reset, which
// loses the close (its code and reason) on the phone.
constexpr auto kRefusalCloseTime = std::chrono::seconds(5);
// Answers for one client waiting to be sent; more are dropped (the client reads nothing).
constexpr std::size_t kRepliesHeld = 64;
// Read at once when a keep-alive connection speaks again.
constexpr std::size_t kFirstRead = 4096;
constexpr auto kAcceptRetry = std::chrono::milliseconds(100);
constexpr std::string_view kSocketPath = "/ws";

struct Shared {
  LanServerState state;
  PageSource pages;
};

std::string_view path_of(std::string_view target) { return target.substr(0, target.find_first_of("?#")); }

struct Peer {
  std::string address;  // empty when the socket cannot tell
  bool loopback = false;
};
Peer peer_of(const tcp::socket& socket, const LanServerState& state) {
  error_code ec;
  const auto peer = socket.remote_endpoint(ec);
  if (ec) return {};
  auto a = peer.address();
  if (a.is_v6() && a.to_v6().is_v4_mapped()) a = net::ip::make_address_v4(net::ip::v4_mapped, a.to_v6());
  std::string text = a.to_string();
  const bool own = state.is_this_pc ? state.is_this_pc(text)
                                    : a.is_v4() ? (a.to_v4().to_uint() >> 24) == 127 : a.to_v6().is_loopback();
  return {std::move(text), own};
}

// Raises the soft limit on open descriptors towards kDescriptorsWanted, as far as the hard
// limit lets it (desktop sessions often start programs at 1024); answers the limit now held.
std::size_t fit_descriptor_limit() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return kBookDescriptors;
  if (limit.rlim_cur < kDescriptorsWanted) {
    rlimit raised = limit;
    raised.rlim_cur = limit.rlim_max == RLIM_INFINITY ? kDescriptorsWanted
                                                     : std::min<rlim_t>(limit.rlim_max, kDescriptorsWanted);
    if (::setrlimit(RLIMIT_NOFILE, &raised) == 0) limit = raised;
  }
  return limit.rlim_cur == RLIM_INFINITY ? kDescriptorsWanted
                                         : static_cast<std::size_t>(std::min<rlim_t>(limit.rlim_cur, kDescriptorsWanted));
}

// Bytes of the header fields as they were sent: name, ": ", value and the line end.
std::size_t fields_size(const http::request<http::string_body>& req) {
  std::size_t n = 0;
  for (const auto& f : req) n += f.name_string().size() + f.value().size() + 4;
  return n;
}

// The status for a request whose header did not fit the read limit: 414 when its first
// line is what overflowed (the parser got no target), 431 otherwise.
http::status header_overflow(const http::request<http::string_body>& partial) {
  return partial.target().empty() ? http::status::uri_too_long : http::status::request_header_fields_too_large;
}

// A client's TCP stream under its WebSocket: each read's frame headers are tallied, and the
// gate says whether to hand the bytes on now, after a pause, or to end the connection.
class TalliedStream {
 public:
  using executor_type = beast::tcp_stream::executor_type;
  // The pause before the bytes go on; none: the connection ends.
  using Gate = std::function<std::optional<std::chrono::milliseconds>(const FrameTally::Count&)>;

  explicit TalliedStream(tcp::socket&& socket) : next_(std::move(socket)), pause_(next_.get_executor()) {}
  executor_type get_executor() { return next_.get_executor(); }
  beast::tcp_stream& next_layer() { return next_; }
  const beast::tcp_stream& next_layer() const { return next_; }
  // Set once, before the first read; `chunk` bounds each read.
  void gate(Gate gate, std::size_t chunk) {
    gate_ = std::move(gate);
    chunk_ = chunk;
  }
  void cancel_pause() { pause_.cancel(); }

  template <class Buffers, class Handler>
  void async_read_some(const Buffers& buffers, Handler&& handler) {
    if (!gate_) return next_.async_read_some(buffers, std::forward<Handler>(handler));
    auto first = beast::buffers_prefix(chunk_, buffers);
    next_.async_read_some(first, [this, first, h = std::forward<Handler>(handler)](error_code ec, std::size_t n) mutable {
      if (ec) return h(ec, n);
      FrameTally::Count count;
      std::size_t left = n;
      for (auto it = net::buffer_sequence_begin(first); left > 0 && it != net::buffer_sequence_end(first); ++it) {
        const net::const_buffer b = *it;
        const std::size_t take = std::min(left, b.size());
        const FrameTally::Count c = tally_.feed(static_cast<const std::uint8_t*>(b.data()), take);
        count.extra += c.extra;
        count.fragments = c.fragments;
        count.message_open = c.message_open;
        left -= take;
      }
      const auto wait = gate_(count);
      if (!wait) return h(net::error::connection_aborted, n);
      if (wait->count() <= 0) return h(ec, n);
      pause_.expires_after(*wait);
      pause_.async_wait([h = std::move(h), n](error_code waited) mutable { h(waited, n); });
    });
  }

  template <class Buffers, class Handler>
  void async_write_some(const Buffers& buffers, Handler&& handler) {
    next_.async_write_some(buffers, std::forward<Handler>(handler));
  }

 private:
  beast::tcp_stream next_;
  net::steady_timer pause_;
  Gate gate_;
  std::size_t chunk_ = 0;
  FrameTally tally_;
};

template <class Handler>
void async_teardown(beast::role_type role, TalliedStream& s, Handler&& handler) {
  using beast::websocket::async_teardown;
  async_teardown(role, s.next_layer(), std::forward<Handler>(handler));
}

// Each frame a client cannot pay holds its reads back this long (an unpaired address's budget
// refills one in this time); a read hands on at most kClientReadChunk / 6 frames.
constexpr auto kUnpaidFramePause = std::chrono::milliseconds(200);

// One client's WebSocket: the welcome, the broadcast ring at its own cursor, and its frames
// into the hub. Everything runs on the socket's strand.
class WsSession : public std::enable_shared_from_this<WsSession> {
 public:
  WsSession(tcp::socket&& socket, LanServerState state, Admission standing, std::uint64_t generation, Peer peer,
            bool engine_events)
      : ws_(std::move(socket)), state_(std::move(state)), unfinished_(ws_.get_executor()), held_(ws_.get_executor()) {
    hub_.standing = standing;
    hub_.follows_engine = engine_events;
    hub_.key_generation = generation;
    hub_.peer = std::move(peer.address);
    hub_.loopback = peer.loopback;
  }
  ~WsSession() { release(); }

  void accept(http::request<http::string_body> request) {
    beast::get_lowest_layer(ws_).expires_never();
    websocket::stream_base::timeout timeout = websocket::stream_base::timeout::suggested(beast::role_type::server);
    timeout.idle_timeout = state_.ws_idle_deadline;
    timeout.keep_alive_pings = true;
    ws_.set_option(timeout);
    ws_.read_message_max(hub_.standing == Admission::OwnWindow ? kTrustedMessageLimit : kUntrustedMessageLimit);
    if (hub_.standing != Admission::OwnWindow) {
      std::weak_ptr<WsSession> weak = shared_from_this();
      ws_.next_layer().gate(
          [weak](const FrameTally::Count& c) -> std::optional<std::chrono::milliseconds> {
            auto self = weak.lock();
            if (!self) return std::nullopt;
            return self->frames_read(c);
          },
          kClientReadChunk);
    }
    ws_.async_accept(request, [self = shared_from_this()](error_code ec) { self->on_accept(ec); });
  }

 private:
  void on_accept(error_code ec) {
    if (ec) return;
    std::weak_ptr<WsSession> weak = shared_from_this();
    auto ender = [weak, ex = ws_.get_executor()] {
      net::post(ex, [weak] {
        if (auto self = weak.lock()) self->end();
      });
    };
    if (hub_.standing == Admission::Receiver) {
      // Room for it may close a viewer of the address holding the most.
      std::vector<std::function<void()>> closers;
      const bool in = enter_unpaired(*state_.peers, hub_.id, hub_.peer, hub_.loopback, state_.now(), ender, closers);
      for (auto& close : closers) close();
      if (!in) return refuse_full(texts::kViewersFull);
    }
    if (paired(hub_.standing)) {
      // Room for it may close the oldest of its key's sessions from its address, or from the
      // address holding the most of its role.
      const bool form = hub_.standing == Admission::WeighInForm;
      auto entry = enter_paired(*state_.peers, hub_.id, hub_.peer, hub_.loopback, static_cast<int>(hub_.standing),
                                hub_.key_generation, form ? kFormsInAll : kPadsInAll, ender);
      for (auto& close : entry.closers) close();
      if (!entry.entered) return refuse_full(form ? texts::kFormsFull : texts::kPadsFull);
      if (keys_generation(*state_.keys) != hub_.key_generation) return end();  // renewed meanwhile
    }
    state_.lan_client_count->fetch_add(1);
    counted_ = true;
    // One wake on its way at a time: the pump drains the rings.
    auto wake = [weak, woken = woken_, ex = ws_.get_executor()] {
      if (woken->exchange(true)) return;
      net::post(ex, [weak, woken] {
        woken->store(false);
        if (auto self = weak.lock()) self->pump();
      });
    };
    receiver_ = state_.lan_broadcast->subscribe();
    receiver_.on_message(wake);
    if (hub_.standing == Admission::OwnWindow) {
      own_receiver_ = state_.own_windows->subscribe();
      own_receiver_.on_message(wake);
    }
    welcome_ = SharedText(welcome_text(state_.unix_ms(), hub_.standing != Admission::Receiver));
    pump();
    read();
  }

  // The console holds all the clients of its kind it serves: this one is told so and closed
  // (untold when the capacity's refusals are being told), with a code every browser takes
  // as a clean close (WebKit fails a close of a code it does not know below 3000).
  void refuse_full(std::string_view reason) {
    closed_ = true;
    if (!(refusing_ = begin_refusal(*state_.peers))) {
      error_code ignored;
      beast::get_lowest_layer(ws_).socket().close(ignored);
      return;
    }
    websocket::stream_base::timeout timeout = websocket::stream_base::timeout::suggested(beast::role_type::server);
    timeout.handshake_timeout = kRefusalCloseTime;
    ws_.set_option(timeout);
    websocket::close_reason full;
    full.code = kServerFullCloseCode;
    full.reason = std::string(reason);
    ws_.async_close(full,
                    [self = shared_from_this()](error_code) {
                      error_code ignored;
                      beast::get_lowest_layer(self->ws_).socket().close(ignored);
                      self->release();
                    });
  }

  // What one read's frames cost: a message of too many fragments, or left unfinished past the
  // message deadline, ends the session; frames no message budget sees are paid from the
  // session's, and those it cannot pay hold its reads back.
  std::optional<std::chrono::milliseconds> frames_read(const FrameTally::Count& c) {
    if (c.fragments > kMessageFragments) return std::nullopt;
    if (c.message_open && !message_open_) {
      message_open_ = true;
      unfinished_.expires_after(state_.ws_message_deadline);
      unfinished_.async_wait([weak = std::weak_ptr<WsSession>(shared_from_this())](error_code ec) {
        if (auto self = weak.lock(); self && !ec) self->end();
      });
    } else if (!c.message_open && message_open_) {
      message_open_ = false;
      unfinished_.cancel();
    }
    std::size_t unpaid = 0;
    for (std::size_t i = 0; i < c.extra; ++i) unpaid += !spend_frame(state_, hub_);
    return unpaid * kUnpaidFramePause;
  }

  // Sends the next text when no write is under way: the welcome first, then the ring.
  void pump() {
    if (writing_ || closed_) return;
    if (welcome_) {
      SharedText w = std::move(*welcome_);
      welcome_.reset();
      write(std::move(w));
      return;
    }
    if (!replies_.empty()) {
      SharedText r = std::move(replies_.front());
      replies_.pop_front();
      write(std::move(r));
      return;
    }
    for (LanRing::Receiver* ring : {&receiver_, &own_receiver_}) {
      if (ring == &own_receiver_ && hub_.standing != Admission::OwnWindow) break;
      while (auto r = ring->try_recv()) {
        // Lagged (on with the oldest held), or a kind this session is not sent.
        if (!r->message || !sent_to(hub_, *r->message)) continue;
        write(std::move(*r->message));
        return;
      }
    }
  }

  void write(SharedText text) {
    writing_ = std::move(text);
    ws_.text(true);
    ws_.async_write(net::buffer(writing_->data(), writing_->size()),
                    [self = shared_from_this()](error_code ec, std::size_t) {
                      self->writing_.reset();
                      if (ec) return self->end();
                      self->pump();
                    });
  }

  void read() {
    ws_.async_read(buffer_, [self = shared_from_this()](error_code ec, std::size_t) {
      if (ec) return self->end();
      if (self->ws_.got_text()) {
        const auto data = self->buffer_.cdata();
        handle_client_text(self->state_, self->hub_,
                           std::string_view(static_cast<const char*>(data.data()), data.size()));
      }
      self->buffer_.consume(self->buffer_.size());
      if (self->hub_.closing) return self->end();
      if (!self->hub_.replies.empty()) {
        // A client that reads nothing is not answered past kRepliesHeld.
        for (auto& r : self->hub_.replies)
          if (self->replies_.size() < kRepliesHeld) self->replies_.emplace_back(std::move(r));
        self->hub_.replies.clear();
        self->pump();
      }
      // A message read though unpaid holds the next read back as a frame it cannot pay does.
      if (const std::size_t unpaid = std::exchange(self->hub_.unpaid, 0); unpaid > 0) {
        self->held_.expires_after(unpaid * kUnpaidFramePause);
        return self->held_.async_wait([self](error_code held) {
          if (!held && !self->closed_) self->read();
        });
      }
      self->read();
    });
  }

  void end() {
    if (closed_) return;
    closed_ = true;
    unfinished_.cancel();
    held_.cancel();
    ws_.next_layer().cancel_pause();
    release();
    receiver_ = {};
    own_receiver_ = {};
    error_code ignored;
    beast::get_lowest_layer(ws_).socket().close(ignored);
  }

  void release() {
    if (std::exchange(refusing_, false)) end_refusal(*state_.peers);
    if (counted_) state_.lan_client_count->fetch_sub(1);
    counted_ = false;
    if (!std::exchange(left_, true)) leave(*state_.peers, hub_.id);
  }

  websocket::stream<TalliedStream> ws_;
  LanServerState state_;
  net::steady_timer unfinished_;  // a message begun must end by then
  net::steady_timer held_;        // the next read, held back for a message read unpaid
  bool message_open_ = false;
  HubSession hub_;
  LanRing::Receiver receiver_;
  LanRing::Receiver own_receiver_;  // this PC's windows only
  beast::flat_buffer buffer_;
  std::optional<SharedText> welcome_;
  std::deque<SharedText> replies_;
  std::shared_ptr<std::atomic<bool>> woken_ = std::make_shared<std::atomic<bool>>(false);
  std::optional<SharedText> writing_;
  bool counted_ = false;
  bool refusing_ = false;  // counted among the refusals under way
  bool left_ = false;  // out of the peer book
  bool closed_ = false;
};

// One HTTP connection: requests one after another until it closes or upgrades. Each request
// has the request deadline to arrive whole, the silence between them the idle deadline; a
// stranger's connection is in the peer book until it ends or upgrades.
class HttpSession : public std::enable_shared_from_this<HttpSession> {
 public:
  HttpSession(tcp::socket&& socket, std::shared_ptr<const Shared> shared)
      : stream_(std::move(socket)), shared_(std::move(shared)) {}
  ~HttpSession() { leave(*shared_->state.peers, id_); }

  void run() {
    net::dispatch(stream_.get_executor(), [self = shared_from_this()] { self->first(); });
  }

 private:
  // The first request: answered at once when it has arrived whole; else read in the book,
  // asking once some of it has arrived.
  void first() {
    new_request();
    error_code ec;
    const std::size_t ready = stream_.socket().available(ec);
    if (!ec && ready > 0) {
      const std::size_t n =
          stream_.socket().read_some(buffer_.prepare(std::min<std::size_t>(ready, kHeaderReadLimit)), ec);
      if (ec) return close();
      buffer_.commit(n);
      while (!parser_->is_done()) {
        const std::size_t used = parser_->put(buffer_.data(), ec);
        buffer_.consume(used);
        if (ec || used == 0) break;
      }
      if (ec != http::error::need_more && (ec || parser_->is_done())) return on_read(ec);
    }
    asked(ready > 0);
    book(ready > 0 ? HttpStage::Asking : HttpStage::Opened);
    if (ready > 0) return read_request();
    read_once_sent(false);
  }

  // A stranger's connection that waits is held to the peer book's bounds; room for it may
  // close idle ones. Once in, its stage is kept up to date.
  void book(HttpStage stage) {
    if (std::exchange(entered_, true)) return touch_http(*shared_->state.peers, id_, shared_->state.now(), stage);
    const Peer peer = peer_of(stream_.socket(), shared_->state);
    std::weak_ptr<HttpSession> weak = shared_from_this();
    auto closers = enter_http(*shared_->state.peers, id_, peer.address, peer.loopback, shared_->state.now(),
                              [weak, ex = stream_.get_executor()] {
                                net::post(ex, [weak] {
                                  if (auto s = weak.lock()) s->give_way();
                                });
                              },
                              stage);
    for (auto& close : closers) close();
  }

  // Out of the book to make room: closed now, or, when its request began within the grace
  // (meanwhile, as the book may not have seen), once that is answered.
  void give_way() {
    if (asked_at_ && shared_->state.now() - *asked_at_ < kHttpGrace) gave_way_ = true;
    else close();
  }
  void asked(bool yes) {
    if (!yes) asked_at_.reset();
    else if (!asked_at_) asked_at_ = shared_->state.now();
  }

  // The next request of a kept-alive connection: nothing yet, so the idle deadline first.
  void await_next() {
    new_request();
    asked(buffer_.size() > 0);
    book(buffer_.size() > 0 ? HttpStage::Asking : HttpStage::Answered);
    if (buffer_.size() > 0) return read_request();
    stream_.expires_after(shared_->state.http_idle_deadline);
    read_once_sent(true);
  }

  // Waits for the request's first bytes, then reads it whole, asking from then on; the request
  // deadline starts again then when `restart`.
  void read_once_sent(bool restart) {
    stream_.async_read_some(buffer_.prepare(kFirstRead),
                            [self = shared_from_this(), restart](error_code ec, std::size_t n) {
                              if (ec) return self->close();
                              self->buffer_.commit(n);
                              self->asked(true);
                              touch_http(*self->shared_->state.peers, self->id_, self->shared_->state.now(),
                                         HttpStage::Asking);
                              if (restart) self->stream_.expires_after(self->shared_->state.http_request_deadline);
                              self->read_request();
                            });
  }

  // A fresh parser, and the request deadline from now.
  void new_request() {
    parser_.emplace();
    parser_->body_limit(kRequestBodyLimit);
    parser_->header_limit(kHeaderReadLimit);
    stream_.expires_after(shared_->state.http_request_deadline);
  }

  void read_request() {
    http::async_read(stream_, buffer_, *parser_,
                     [self = shared_from_this()](error_code ec, std::size_t) { self->on_read(ec); });
  }

  void on_read(error_code ec) {
    if (ec == http::error::header_limit) return refuse(header_overflow(parser_->get()), "", 11);
    if (ec == http::error::body_limit) return refuse(http::status::payload_too_large, "", 11);
    if (ec) return close();
    asked(true);
    touch_http(*shared_->state.peers, id_, shared_->state.now(), HttpStage::Asking);  // being answered
    if (parser_->get().target().size() > kTargetLimit) return refuse(http::status::uri_too_long, "", 11);
    if (fields_size(parser_->get()) > kHeaderFieldsLimit)
      return refuse(http::status::request_header_fields_too_large, "", 11);
    http::request<http::string_body> req = parser_->release();
    if (path_of(req.target()) == kSocketPath) return upgrade(std::move(req));
    const PageAnswer answer = serve_lan_page(shared_->pages, req.target());
    if (req.method() == http::verb::head) {
      http::response<http::empty_body> res{static_cast<http::status>(answer.status), req.version()};
      head_fields(res, answer, req.keep_alive());
      res.content_length(answer.body.size());
      return send(std::move(res));
    }
    http::response<http::string_body> res{static_cast<http::status>(answer.status), req.version()};
    head_fields(res, answer, req.keep_alive());
    res.body() = answer.body;
    res.prepare_payload();
    send(std::move(res));
  }

  template <class Response>
  static void head_fields(Response& res, const PageAnswer& answer, bool keep_alive) {
    res.set(http::field::content_type, answer.content_type);
    if (answer.status == 200) res.set(http::field::cache_control, texts::kNoCache);
    res.keep_alive(keep_alive);
  }

  void refuse(http::status status, std::string_view body, unsigned version) {
    http::response<http::string_body> res{status, version};
    res.set(http::field::content_type, texts::kPlainText);
    res.keep_alive(false);
    res.body() = std::string(body);
    res.prepare_payload();
    send(std::move(res));
  }

  void upgrade(http::request<http::string_body> req) {
    if (req.method() != http::verb::get) return refuse(http::status::method_not_allowed, "", req.version());
    if (!websocket::is_upgrade(req)) return refuse(http::status::bad_request, texts::kNotUpgradeBody, req.version());
    std::optional<std::string_view> origin;
    if (auto it = req.find(http::field::origin); it != req.end()) origin = it->value();
    Peer peer = peer_of(stream_.socket(), shared_->state);
    PairingKeys keys;
    {
      std::lock_guard lock(shared_->state.keys->mutex);
      keys = shared_->state.keys->value;
    }
    const Admission admission = admit_client(origin, req.target(), keys, peer.loopback);
    if (admission == Admission::Refused) return refuse(http::status::forbidden, texts::kForbiddenBody, req.version());
    leave(*shared_->state.peers, id_);  // a WebSocket now: its bounds are the hub's
    const bool engine_events = follows_engine(admission, req.target());
    std::make_shared<WsSession>(stream_.release_socket(), shared_->state, admission, keys.generation, std::move(peer),
                                engine_events)
        ->accept(std::move(req));
  }

  template <class Response>
  void send(Response&& res) {
    auto message = std::make_shared<std::decay_t<Response>>(std::forward<Response>(res));
    http::async_write(stream_, *message, [self = shared_from_this(), message](error_code ec, std::size_t) {
      if (ec) return self->close();
      if (message->need_eof()) return self->drain();
      if (self->gave_way_) return self->close();
      self->await_next();
    });
  }

  // Answer sent on a connection that ends: stop sending, read until the client closes.
  void drain() {
    asked(false);
    book(HttpStage::Answered);
    error_code ignored;
    stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
    stream_.expires_after(kDrainTime);
    drain_more();
  }
  void drain_more() {
    buffer_.consume(buffer_.size());
    stream_.async_read_some(buffer_.prepare(16 * 1024), [self = shared_from_this()](error_code ec, std::size_t) {
      if (ec) return self->close();
      self->drain_more();
    });
  }

  void close() {
    error_code ignored;
    stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
    stream_.close();
  }

  beast::tcp_stream stream_;
  std::shared_ptr<const Shared> shared_;
  SessionId id_ = next_session_id();
  bool entered_ = false;  // in the peer book (this PC's own never are)
  std::optional<PeerTime> asked_at_;  // when the request not yet answered began
  bool gave_way_ = false;             // out of the book while asking: ends after its answer
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::string_body>> parser_;
};

std::string os_error_text(int err) { return std::system_category().message(err); }

}  // namespace

// The listening socket: made close-on-exec and address-reusable; accepted sockets are
// close-on-exec from the start (accept4).
class Listener : public std::enable_shared_from_this<Listener> {
 public:
  Listener(net::io_context& io, std::shared_ptr<const Shared> shared, NetworkErrorReporter report)
      : io_(io), strand_(net::make_strand(io)), acceptor_(strand_), retry_(strand_), shared_(std::move(shared)),
        report_(std::move(report)) {}

  // The error text when it cannot listen.
  std::optional<std::string> open() {
    const std::size_t descriptors = fit_descriptor_limit();
    size_book(*shared_->state.peers, shared_->state.place_descriptors.value_or(descriptors));
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return os_error_text(errno);
    error_code ec;
    acceptor_.assign(tcp::v4(), fd, ec);
    if (ec) {
      ::close(fd);
      return ec.message();
    }
    acceptor_.set_option(tcp::acceptor::reuse_address(true), ec);
    const auto address = net::ip::make_address_v4(shared_->state.bind_address, ec);
    if (!ec) acceptor_.bind(tcp::endpoint(address, shared_->state.lan_port), ec);
    if (!ec) acceptor_.listen(kBacklog, ec);
    if (ec) {
      error_code ignored;
      acceptor_.close(ignored);
      return ec.message();
    }
    port_ = acceptor_.local_endpoint(ec).port();
    shared_->state.lan_listening->store(true);
    return std::nullopt;
  }

  void start() {
    net::dispatch(strand_, [self = shared_from_this()] { self->wait(); });
  }
  void stop() {
    net::dispatch(strand_, [self = shared_from_this()] {
      self->stopping_ = true;
      error_code ignored;
      self->retry_.cancel();
      self->acceptor_.close(ignored);
    });
  }
  std::uint16_t port() const { return port_; }

 private:
  void wait() {
    if (stopping_) return finish({});
    acceptor_.async_wait(tcp::acceptor::wait_read, [self = shared_from_this()](error_code ec) {
      if (ec) return self->finish(ec == net::error::operation_aborted || self->stopping_ ? std::string() : ec.message());
      self->accept_ready();
    });
  }

  void accept_ready() {
    for (;;) {
      const int fd = ::accept4(acceptor_.native_handle(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
      if (fd < 0) {
        const int err = errno;
        if (err == EAGAIN || err == EWOULDBLOCK) break;
        if (err == EINTR || err == ECONNABORTED || err == EPROTO) continue;
        if (err == EMFILE || err == ENFILE || err == ENOBUFS || err == ENOMEM) {
          // Out of descriptors or memory for now: try again shortly.
          retry_.expires_after(kAcceptRetry);
          retry_.async_wait([self = shared_from_this()](error_code) { self->wait(); });
          return;
        }
        return finish(os_error_text(err));
      }
      tcp::socket socket(net::make_strand(io_));
      error_code ec;
      socket.assign(tcp::v4(), fd, ec);
      if (ec) {
        ::close(fd);
        continue;
      }
      socket.set_option(tcp::no_delay(true), ec);
      std::make_shared<HttpSession>(std::move(socket), shared_)->run();
    }
    wait();
  }

  void finish(const std::string& error) {
    error_code ignored;
    acceptor_.close(ignored);
    shared_->state.lan_listening->store(false);
    if (!error.empty() && report_) report_(error);
  }

  net::io_context& io_;
  net::strand<net::io_context::executor_type> strand_;
  tcp::acceptor acceptor_;
  net::steady_timer retry_;
  std::shared_ptr<const Shared> shared_;
  NetworkErrorReporter report_;
  std::uint16_t port_ = 0;
  bool stopping_ = false;
};

std::uint16_t LanServer::port() const { return listener_->port(); }
void LanServer::stop() { listener_->stop(); }

Result<LanServer> run_lan_server(net::io_context& io, LanServerState state, PageSource pages,
                                 NetworkErrorReporter report) {
  auto shared = std::make_shared<const Shared>(Shared{std::move(state), std::move(pages)});
  auto listener = std::make_shared<Listener>(io, shared, report);
  if (auto error = listener->open()) {
    shared->state.lan_listening->store(false);
    if (report) report(*error);
    return Result<LanServer>::failure(*error);
  }
  listener->start();
  return LanServer(listener);
}

}  // namespace kavel::network
