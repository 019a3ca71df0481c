#pragma once
// The LAN server: one listener on the state's address and port, HTTP answers from the
// embedded page set, and the WebSocket route /ws into the hub.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include <boost/asio/io_context.hpp>

#include "core/result.hpp"
#include "network/lan_state.hpp"
#include "network/pages.hpp"
#include "network/peers.hpp"

namespace kavel::network {

// Told the operating system's text when the server cannot listen, or stops with an error.
using NetworkErrorReporter = std::function<void(const std::string& error)>;

class Listener;

// A running server. Copies share it; dropping them does not stop it.
class LanServer {
 public:
  explicit LanServer(std::shared_ptr<Listener> listener) : listener_(std::move(listener)) {}
  std::uint16_t port() const;
  // Stops accepting (no error is reported); open sessions end with their clients.
  void stop();

 private:
  std::shared_ptr<Listener> listener_;
};

// The close code of a client refused because the console holds all of its kind: "try again
// later", in the range kept for applications, which WebKit takes as a clean close with its
// reason (it fails one of 1013).
inline constexpr std::uint16_t kServerFullCloseCode = 4013;

// A client's reads (but for this PC's windows) take at most this many bytes at a time, so
// the frames one read hands on are few.
inline constexpr std::size_t kClientReadChunk = 512;

// Binds, listens (backlog 128) and serves on io's threads. A failure to listen is reported
// and answered as the error text; the server is then down for good.
Result<LanServer> run_lan_server(boost::asio::io_context& io, LanServerState state, PageSource pages,
                                 NetworkErrorReporter report);

}  // namespace kavel::network
