#pragma once
// minisign public keys and signatures, checked with libsodium: Ed25519 over the file
// ("Ed") or over its BLAKE2b-512 hash ("ED"), and the global signature over the
// signature and the trusted comment.
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace kavel::updates {

struct MinisignPublicKey {
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 32> key{};
};

struct MinisignSignature {
  bool prehashed = false;  // "ED": the signature covers the BLAKE2b-512 hash of the file
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 64> signature{};
  std::string trusted_comment;  // the text after "trusted comment: "
  std::array<std::uint8_t, 64> global_signature{};
};

// The two lines of a public key file ("untrusted comment: ..." and the key line).
Result<MinisignPublicKey> parse_minisign_public_key(std::string_view file_text);
// The same written as one Base64 text (the build setting).
Result<MinisignPublicKey> decode_minisign_public_key(std::string_view base64_text);
// The four lines of a signature file.
Result<MinisignSignature> parse_minisign_signature(std::string_view file_text);

// Checks `data` against the signature; answers the trusted comment.
Result<std::string> verify_minisign(const MinisignPublicKey& key, const MinisignSignature& sig,
                                    std::span<const std::uint8_t> data);

// The value of the field "version:" in a trusted comment (fields separated by blanks);
// releases are signed with `minisign -S -t "version:<version> file:<name>"`.
std::string signed_version(std::string_view trusted_comment);

}  // namespace kavel::updates
