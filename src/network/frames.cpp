#include "network/frames.hpp"

#include <algorithm>

namespace kavel::network {

FrameTally::Count FrameTally::feed(const std::uint8_t* bytes, std::size_t size) {
  Count c;
  std::size_t at = 0;
  while (at < size) {
    if (skip_ > 0) {
      const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(skip_, size - at));
      skip_ -= n;
      at += n;
      continue;
    }
    head_[have_++] = bytes[at++];
    if (have_ == 2) {
      const std::uint8_t len = head_[1] & 0x7f;
      need_ = 2 + (len == 126 ? 2 : len == 127 ? 8 : 0) + ((head_[1] & 0x80) ? 4 : 0);
    }
    if (have_ < 2 || have_ < need_) continue;
    std::uint64_t len = head_[1] & 0x7f;
    const std::size_t wide = len == 126 ? 2 : len == 127 ? 8 : 0;
    if (wide) {
      len = 0;
      for (std::size_t i = 0; i < wide; ++i) len = (len << 8) | head_[2 + i];
    }
    frame((head_[0] & 0x80) != 0, head_[0] & 0x0f, len, c);
    skip_ = len;
    have_ = 0;
    need_ = 2;
  }
  c.fragments = fragments_;
  c.message_open = open_;
  return c;
}

void FrameTally::frame(bool fin, std::uint8_t opcode, std::uint64_t length, Count& c) {
  if (opcode == 0) {  // a continuation: bounded by its message's size, but for an empty one
    if (length == 0) ++c.extra;
    ++fragments_;
    if (fin) open_ = false;
    return;
  }
  // A control frame, a binary or reserved one: no message budget sees it.
  if (opcode != 1) ++c.extra;
  if (opcode >= 8) return;  // control frames may come inside a message
  fragments_ = 0;
  open_ = !fin;
}

}  // namespace kavel::network
