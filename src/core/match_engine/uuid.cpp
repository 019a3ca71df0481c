/*
 * Makes, prints and parses 16-byte UUIDs. The parser reduces each accepted text form to a body of
 * 32 or 36 characters before one loop reads its digits. The random source fills all the bytes and
 * then fixes the version and variant bits, while the sequence source writes a counter into an
 * otherwise constant id.
 */
#include "core/match_engine/uuid.hpp"

#include <sodium.h>

#include <random>

namespace kavel::match_engine {
namespace {

constexpr char kHex[] = "0123456789abcdef";

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Overwrites the top four bits of byte 6 and the top two of byte 8, keeping the rest: 0xAB becomes
// 0x4B in byte 6, and 0xFF becomes 0xBF in byte 8.
void set_v4_bits(Uuid& id) {
  id.bytes[6] = static_cast<std::uint8_t>((id.bytes[6] & 0x0F) | 0x40);
  id.bytes[8] = static_cast<std::uint8_t>((id.bytes[8] & 0x3F) | 0x80);
}

}  // namespace

std::string uuid_to_string(const Uuid& id) {
  std::string out;
  out.reserve(36);
  for (std::size_t i = 0; i < 16; ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) out.push_back('-');
    out.push_back(kHex[id.bytes[i] >> 4]);
    out.push_back(kHex[id.bytes[i] & 0xF]);
  }
  return out;
}

Result<Uuid> uuid_from_string(std::string_view text) {
  const auto bad = [&]() { return Result<Uuid>::failure("invalid UUID: \"" + std::string(text) + "\""); };
  std::string_view body = text;
  bool hyphenated = false;
  if (body.size() == 45) {
    std::string prefix(body.substr(0, 9));
    // Lower-cases ASCII letters by hand, so URN:UUID: is accepted too.
    for (char& c : prefix) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    if (prefix != "urn:uuid:") return bad();
    body.remove_prefix(9);
    hyphenated = true;
  } else if (body.size() == 38) {
    if (body.front() != '{' || body.back() != '}') return bad();
    body = body.substr(1, 36);
    hyphenated = true;
  } else if (body.size() == 36) {
    hyphenated = true;
  } else if (body.size() != 32) {
    return bad();
  }
  Uuid id;
  std::size_t nibble = 0;
  for (std::size_t i = 0; i < body.size(); ++i) {
    // These are positions in the body, after the prefix or braces are gone.
    if (hyphenated && (i == 8 || i == 13 || i == 18 || i == 23)) {
      if (body[i] != '-') return bad();
      continue;
    }
    const int v = hex_value(body[i]);
    if (v < 0) return bad();
    // An even nibble sets the high half of its byte and the next one fills the low half: "4f"
    // gives 0x40, then 0x4F.
    if (nibble % 2 == 0) {
      id.bytes[nibble / 2] = static_cast<std::uint8_t>(v << 4);
    } else {
      id.bytes[nibble / 2] = static_cast<std::uint8_t>(id.bytes[nibble / 2] | v);
    }
    ++nibble;
  }
  if (nibble != 32) return bad();
  return id;
}

Uuid RandomUuidSource::next_v4() {
  Uuid id;
  // Runs once for the process, even with several threads calling; sodium_init returns 1 when it
  // was already initialised, which also counts as ready.
  static const bool ready = sodium_init() >= 0;
  if (ready) {
    randombytes_buf(id.bytes.data(), id.bytes.size());
  } else {
    // No generator of libsodium: the OS entropy source.
    std::random_device rd;
    for (auto& b : id.bytes) b = static_cast<std::uint8_t>(rd());
  }
  set_v4_bits(id);
  return id;
}

Uuid SequenceUuidSource::make(std::uint64_t n) {
  Uuid id;
  id.bytes[6] = 0x40;
  id.bytes[8] = 0x80;
  // The low 48 bits of n go into bytes 10 to 15, lowest byte last: n = 258 puts 1 in byte 14 and 2
  // in byte 15, so the text ends in 000000000102.
  for (int i = 0; i < 6; ++i) id.bytes[15 - i] = static_cast<std::uint8_t>(n >> (8 * i));
  return id;
}

// fetch_add returns the value before the increment, so the first id carries the starting number
// and concurrent callers get different ones.
Uuid SequenceUuidSource::next_v4() { return make(next_.fetch_add(1)); }

}  // namespace kavel::match_engine
