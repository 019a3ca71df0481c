#pragma once
// Match and event identifiers: version-4 UUIDs, written as 36-character
// hyphenated lower-case text; an injected source makes them testable.
#include <array>
#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace kavel::match_engine {

struct Uuid {
  std::array<std::uint8_t, 16> bytes{};
  friend bool operator==(const Uuid&, const Uuid&) = default;
};

// "xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx", lower case.
std::string uuid_to_string(const Uuid& id);

// The four standard text forms: hyphenated (36), 32 hex digits, hyphenated in
// braces (38), "urn:uuid:" + hyphenated (45); hex digits in either case.
Result<Uuid> uuid_from_string(std::string_view text);

class UuidSource {
 public:
  virtual ~UuidSource() = default;
  // A new version-4 UUID. Must be safe to call from several threads.
  virtual Uuid next_v4() = 0;
};

// 122 random bits from OpenSSL's generator, version and variant bits set.
class RandomUuidSource final : public UuidSource {
 public:
  Uuid next_v4() override;
};

// Deterministic ids for tests: 00000000-0000-4000-8000-{n as 12 hex digits},
// n counting up from `first`.
class SequenceUuidSource final : public UuidSource {
 public:
  explicit SequenceUuidSource(std::uint64_t first = 1) : next_(first) {}
  Uuid next_v4() override;
  static Uuid make(std::uint64_t n);

 private:
  std::atomic<std::uint64_t> next_;
};

}  // namespace kavel::match_engine
