#pragma once
// The frame headers of a WebSocket client's bytes as they arrive (the payloads skipped), so
// that frames no message budget sees (pings, pongs, binary messages, empty fragments) can be
// counted and a message's fragments bounded.
#include <array>
#include <cstddef>
#include <cstdint>

namespace kavel::network {

// A message of more continuation frames than this ends its session (a browser sends a
// message as one frame).
inline constexpr std::size_t kMessageFragments = 64;

class FrameTally {
 public:
  struct Count {
    std::size_t extra = 0;        // control frames, binary messages' first, empty continuations
    std::size_t fragments = 0;    // continuation frames of the message open, or the last one
    bool message_open = false;    // a message's first frame came, its last not yet
  };
  // Reads the headers that end within these bytes; answers what they add to the counts.
  Count feed(const std::uint8_t* bytes, std::size_t size);

 private:
  void frame(bool fin, std::uint8_t opcode, std::uint64_t length, Count& c);
  std::array<std::uint8_t, 14> head_{};
  std::size_t have_ = 0;           // header bytes held
  std::size_t need_ = 2;           // header bytes of the frame being read
  std::uint64_t skip_ = 0;         // payload bytes still to pass over
  std::size_t fragments_ = 0;
  bool open_ = false;
};

}  // namespace kavel::network
