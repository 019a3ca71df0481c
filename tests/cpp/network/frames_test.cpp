// The frame headers of a client's bytes: what no message budget sees, and a message's fragments.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "network/frames.hpp"

namespace kavel::network {
namespace {

// A masked client frame with `length` payload bytes (7-bit, 16-bit or 64-bit length).
std::string frame(bool fin, std::uint8_t opcode, std::size_t length) {
  std::string f(1, static_cast<char>((fin ? 0x80 : 0) | opcode));
  if (length < 126) {
    f += static_cast<char>(0x80 | length);
  } else if (length <= 0xffff) {
    f += static_cast<char>(0x80 | 126);
    f += static_cast<char>(length >> 8);
    f += static_cast<char>(length & 0xff);
  } else {
    f += static_cast<char>(0x80 | 127);
    for (int i = 7; i >= 0; --i) f += static_cast<char>((static_cast<std::uint64_t>(length) >> (8 * i)) & 0xff);
  }
  return f + std::string(4, 'k') + std::string(length, 'x');
}

TEST(FrameTally, CountsWhatNoMessageBudgetSeesAndAMessagesFragments) {
  struct Case {
    const char* name;
    std::string bytes;
    std::size_t extra, fragments;
    bool open;
  };
  const Case cases[] = {
      {"un texto", frame(true, 1, 40), 0, 0, false},
      {"texto de 300 y de 70 000 bytes", frame(true, 1, 300) + frame(true, 1, 70000), 0, 0, false},
      {"ping, pong y cierre", frame(true, 9, 0) + frame(true, 10, 4) + frame(true, 8, 2), 3, 0, false},
      {"binario en dos partes", frame(false, 2, 10) + frame(true, 0, 10), 1, 1, false},
      {"texto en tres partes", frame(false, 1, 10) + frame(false, 0, 10) + frame(true, 0, 10), 0, 2, false},
      {"fragmentos vacíos", frame(false, 1, 1) + frame(false, 0, 0) + frame(false, 0, 0), 2, 2, true},
      {"un ping dentro del mensaje", frame(false, 1, 1) + frame(true, 9, 0) + frame(false, 0, 3), 1, 1, true},
      {"sin terminar", frame(false, 1, 5), 0, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Whole, and byte by byte: the same counts.
    for (std::size_t step : {c.bytes.size(), std::size_t{1}}) {
      FrameTally tally;
      FrameTally::Count sum;
      for (std::size_t at = 0; at < c.bytes.size(); at += step) {
        const auto n = std::min(step, c.bytes.size() - at);
        const auto got = tally.feed(reinterpret_cast<const std::uint8_t*>(c.bytes.data()) + at, n);
        sum.extra += got.extra;
        sum.fragments = got.fragments;
        sum.message_open = got.message_open;
      }
      EXPECT_EQ(sum.extra, c.extra);
      EXPECT_EQ(sum.fragments, c.fragments);
      EXPECT_EQ(sum.message_open, c.open);
    }
  }
}

}  // namespace
}  // namespace kavel::network
