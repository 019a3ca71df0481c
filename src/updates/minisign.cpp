/*
 * Reads minisign public keys and signatures and verifies data against them. The parsers split the
 * text into lines, decode Base64 and compare the decoded lengths before copying into fixed arrays.
 * verify_minisign compares the key ids, checks the signature over the data, then the global
 * signature over the first signature and the comment, and only then returns that comment.
 * signed_version reads a field from it, so its answer carries weight only for a comment that
 * verify_minisign returned.
 */
#include "updates/minisign.hpp"

#include <sodium.h>

#include <cstring>
#include <optional>
#include <vector>

#include "updates/texts.hpp"

namespace kavel::updates {
namespace {

bool sodium_ready() {
  // The local static runs sodium_init once, even with several threads. It returns 1 when the
  // library was already set up, which counts as ready.
  static const bool ready = sodium_init() >= 0;
  return ready;
}

std::optional<std::vector<std::uint8_t>> base64(std::string_view text) {
  // Empty text decodes to nothing; libsodium takes no null buffer.
  if (text.empty()) return std::vector<std::uint8_t>{};
  // Base64 gives at most three bytes for four characters, so a buffer as long as the text is
  // enough; it is cut to the decoded length below.
  std::vector<std::uint8_t> out(text.size());
  std::size_t len = 0;
  const char* end = nullptr;
  // With an end pointer given, libsodium stops at the first foreign character without failing, so
  // the pointer must be compared with the end of the text to refuse trailing characters.
  if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), nullptr, &len, &end,
                        sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size())
    return std::nullopt;
  out.resize(len);
  return out;
}

// Lines without their "\r\n" / "\n"; a last empty line is dropped.
std::vector<std::string_view> lines(std::string_view text) {
  // The views point into `text`, which must outlive them.
  std::vector<std::string_view> out;
  while (!text.empty()) {
    auto nl = text.find('\n');
    auto line = text.substr(0, nl);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    out.push_back(line);
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
  return out;
}

// Reads N bytes without a check, so the caller must have tested the length of its buffer first.
template <std::size_t N>
void copy_into(std::array<std::uint8_t, N>& to, const std::uint8_t* from) {
  std::memcpy(to.data(), from, N);
}

constexpr std::string_view kTrustedPrefix = "trusted comment: ";

}  // namespace

Result<MinisignPublicKey> parse_minisign_public_key(std::string_view file_text) {
  auto ls = lines(file_text);
  // The comment line is optional for a bare key line.
  std::string_view key_line = ls.size() == 2 ? ls[1] : (ls.size() == 1 ? ls[0] : std::string_view{});
  auto bytes = base64(key_line);
  // The 42 bytes are 2 of algorithm, 8 of key id and 32 of key, hence the offsets 2 and 10. The
  // size is tested before the bytes are indexed.
  if (!bytes || bytes->size() != 42 || (*bytes)[0] != 'E' || (*bytes)[1] != 'd')
    return Result<MinisignPublicKey>::failure(std::string(texts::kBadPublicKey));
  MinisignPublicKey k;
  copy_into(k.key_id, bytes->data() + 2);
  copy_into(k.key, bytes->data() + 10);
  return k;
}

Result<MinisignPublicKey> decode_minisign_public_key(std::string_view base64_text) {
  auto text = base64(base64_text);
  if (!text) return Result<MinisignPublicKey>::failure(std::string(texts::kBadPublicKey));
  return parse_minisign_public_key(std::string_view(reinterpret_cast<const char*>(text->data()), text->size()));
}

Result<MinisignSignature> parse_minisign_signature(std::string_view file_text) {
  auto fail = [] { return Result<MinisignSignature>::failure(std::string(texts::kBadSignatureText)); };
  auto ls = lines(file_text);
  if (ls.size() != 4 || !ls[2].starts_with(kTrustedPrefix)) return fail();
  auto sig = base64(ls[1]);
  auto global = base64(ls[3]);
  // 74 bytes are 2 of algorithm, 8 of key id and 64 of signature; the global signature is 64 bare
  // bytes.
  if (!sig || sig->size() != 74 || !global || global->size() != 64) return fail();
  MinisignSignature s;
  if ((*sig)[0] != 'E' || ((*sig)[1] != 'd' && (*sig)[1] != 'D')) return fail();
  s.prehashed = (*sig)[1] == 'D';
  copy_into(s.key_id, sig->data() + 2);
  copy_into(s.signature, sig->data() + 10);
  s.trusted_comment = std::string(ls[2].substr(kTrustedPrefix.size()));
  copy_into(s.global_signature, global->data());
  return s;
}

Result<std::string> verify_minisign(const MinisignPublicKey& key, const MinisignSignature& sig,
                                    std::span<const std::uint8_t> data) {
  using R = Result<std::string>;
  if (!sodium_ready()) return R::failure(std::string(texts::kSignatureInvalid));
  // The id only tells which key was meant and proves nothing by matching; a mismatch gets its own
  // message instead of a failed signature.
  if (sig.key_id != key.key_id) return R::failure(std::string(texts::kWrongKey));
  int bad;
  if (sig.prehashed) {
    // BYTES_MAX is 64 bytes, the 512 bits of the hash that the prehashed form signs; a shorter
    // hash would not verify.
    std::array<std::uint8_t, crypto_generichash_BYTES_MAX> hash{};
    crypto_generichash(hash.data(), hash.size(), data.data(), data.size(), nullptr, 0);
    bad = crypto_sign_verify_detached(sig.signature.data(), hash.data(), hash.size(), key.key.data());
  } else {
    bad = crypto_sign_verify_detached(sig.signature.data(), data.data(), data.size(), key.key.data());
  }
  if (bad) return R::failure(std::string(texts::kSignatureInvalid));
  // The signed message is the 64 signature bytes followed by the comment without its prefix, so a
  // comment altered or moved to another signature fails here.
  std::vector<std::uint8_t> global(sig.signature.begin(), sig.signature.end());
  global.insert(global.end(), sig.trusted_comment.begin(), sig.trusted_comment.end());
  if (crypto_sign_verify_detached(sig.global_signature.data(), global.data(), global.size(), key.key.data()))
    return R::failure(std::string(texts::kTrustedCommentInvalid));
  return sig.trusted_comment;
}

// The first matching field wins, and no match gives an empty text. In "version:1.2.0 file:a.zip"
// the first field spans characters 0 to 13, and dropping the 8 of the prefix leaves "1.2.0".
std::string signed_version(std::string_view comment) {
  constexpr std::string_view kField = "version:";
  std::size_t i = 0;
  while (i < comment.size()) {
    while (i < comment.size() && (comment[i] == ' ' || comment[i] == '\t')) ++i;
    std::size_t j = i;
    while (j < comment.size() && comment[j] != ' ' && comment[j] != '\t') ++j;
    auto field = comment.substr(i, j - i);
    if (field.starts_with(kField)) return std::string(field.substr(kField.size()));
    i = j;
  }
  return {};
}

}  // namespace kavel::updates
