/*
 * Checks and shapes the text that goes into calls to the service: the base address, the event
 * code, its form in a path, and the length of messages. The functions share no state.
 */
#include "tournament/multi_tatami/rules.hpp"

#include <cctype>

#include "network/http_client.hpp"
#include "tournament/multi_tatami/texts.hpp"

namespace kavel::multi_tatami {
namespace {

bool ascii_alnum(unsigned char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

}  // namespace

Result<std::string> normalize_base_url(std::string_view text) {
  // The cast matters because isspace is undefined for negative char values.
  auto space = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
  while (!text.empty() && space(text.front())) text.remove_prefix(1);
  while (!text.empty() && (space(text.back()) || text.back() == '/')) text.remove_suffix(1);
  if (!network::url_allowed(text, true)) return Result<std::string>::failure(std::string(texts::kBaseUrlRefused));
  return std::string(text);
}

bool valid_event_code(std::string_view code) {
  if (code.empty() || code.size() > kMaxEventCode) return false;
  for (char c : code)
    if (!ascii_alnum(static_cast<unsigned char>(c))) return false;
  return true;
}

std::string event_path(std::string_view code) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out = "/";
  for (unsigned char c : code) {
    if (ascii_alnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
      out += static_cast<char>(c);
    } else {
      // High half of the byte first, then the low half: a space, 0x20, becomes %20.
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

std::string first_chars(std::string text, std::size_t chars) {
  std::size_t seen = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Bytes of the form 10xxxxxx continue a character and are not counted, so the cut falls before
    // a whole character. With a limit of 2, the four bytes of "añb" are cut at index 3, leaving
    // "añ".
    if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
    if (seen++ == chars) {
      text.resize(i);
      break;
    }
  }
  return text;
}

}  // namespace kavel::multi_tatami
