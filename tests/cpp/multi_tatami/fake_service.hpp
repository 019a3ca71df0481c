/*
 * Tests construct the server, hand base() to the code being tested, set a reply, and afterwards
 * look at seen() or last(). The serving thread takes one connection at a time, and the mutex
 * guards what both threads touch: the next reply and the list of requests. A request is listed
 * before its answer is sent, so a caller that has its answer will find the request there.
 */
#pragma once
// A small HTTP/1.1 server on 127.0.0.1 in its own thread: records every request and answers
// each with the reply the test set (or drops the connection without an answer).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace kavel::multi_tatami::testing {

struct SeenRequest {
  std::string method;
  std::string target;  // path and query
  std::map<std::string, std::string> headers;  // lower-case names
  std::string body;
};

struct Reply {
  int status = 200;
  std::string body;
  bool drop = false;  // close the connection after reading the request, without an answer
};

class FakeService {
 public:
  FakeService() {
    listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::listen(listen_fd_, 8);
    // The port in addr was still 0 at bind, so the kernel picked a free one; this reads it back.
    socklen_t len = sizeof addr;
    ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    // Started last, when the socket listens and the mutex and vector declared after thread_
    // already exist.
    thread_ = std::thread([this] { serve(); });
  }
  // The shutdown makes a blocked accept4 fail, which ends serve() and lets join return. The
  // descriptor is closed only after that, while no thread can still be using it.
  ~FakeService() {
    ::shutdown(listen_fd_, SHUT_RDWR);
    thread_.join();
    ::close(listen_fd_);
  }
  FakeService(const FakeService&) = delete;
  FakeService& operator=(const FakeService&) = delete;

  std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }
  // Stays in force for later requests too, until the next call replaces it.
  void reply(Reply r) {
    std::lock_guard l(m_);
    reply_ = std::move(r);
  }
  std::vector<SeenRequest> seen() {
    std::lock_guard l(m_);
    return seen_;
  }
  SeenRequest last() {
    std::lock_guard l(m_);
    return seen_.empty() ? SeenRequest{} : seen_.back();
  }

 private:
  void serve() {
    for (;;) {
      const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) return;
      answer(fd);
      ::close(fd);
    }
  }

  // A request cut short in its headers or body is neither recorded nor answered.
  void answer(int fd) {
    std::string in;
    char buf[65536];
    std::size_t head_end;
    while ((head_end = in.find("\r\n\r\n")) == std::string::npos) {
      const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
      if (n <= 0) return;
      in.append(buf, static_cast<std::size_t>(n));
    }
    SeenRequest req;
    std::size_t line_end = in.find("\r\n");
    const std::string first = in.substr(0, line_end);
    // "GET /a?b=1 HTTP/1.1" has its first space at 3 and its last at 10, so the target is the 6
    // characters from 4.
    const auto sp1 = first.find(' '), sp2 = first.rfind(' ');
    req.method = first.substr(0, sp1);
    req.target = first.substr(sp1 + 1, sp2 - sp1 - 1);
    for (std::size_t at = line_end + 2; at < head_end;) {
      const std::size_t end = in.find("\r\n", at);
      const std::string line = in.substr(at, end - at);
      at = end + 2;
      const auto colon = line.find(':');
      std::string name = line.substr(0, colon);
      for (auto& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      std::string value = line.substr(colon + 1);
      while (!value.empty() && value.front() == ' ') value.erase(0, 1);
      req.headers[name] = value;
    }
    const std::size_t length =
        req.headers.count("content-length") ? std::strtoul(req.headers["content-length"].c_str(), nullptr, 10) : 0;
    // The reads above may already have taken in part of the body.
    std::string body = in.substr(head_end + 4);
    while (body.size() < length) {
      const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
      if (n <= 0) return;
      body.append(buf, static_cast<std::size_t>(n));
    }
    req.body = body;
    Reply r;
    {
      std::lock_guard l(m_);
      seen_.push_back(req);
      r = reply_;
    }
    if (r.drop) return;
    const std::string out = "HTTP/1.1 " + std::to_string(r.status) + " X\r\nContent-Type: application/json\r\n" +
                            "Content-Length: " + std::to_string(r.body.size()) + "\r\nConnection: close\r\n\r\n" +
                            r.body;
    ::send(fd, out.data(), out.size(), MSG_NOSIGNAL);
  }

  int listen_fd_ = -1;
  int port_ = 0;
  std::thread thread_;
  std::mutex m_;
  Reply reply_;
  std::vector<SeenRequest> seen_;
};

}  // namespace kavel::multi_tatami::testing
