#pragma once
// The rules every multi-tatami call checks: the service's base address and the event code.
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace kavel::multi_tatami {

inline constexpr std::size_t kMaxEventCode = 16;
// Messages to the service and error texts from it: at most this many characters.
inline constexpr std::size_t kMaxMessageChars = 180;

// https://, or http:// to this same PC (127.0.0.0/8, ::1, localhost); white space around
// and trailing "/" removed. Refused with texts::kBaseUrlRefused.
Result<std::string> normalize_base_url(std::string_view text);
// 1 to 16 ASCII letters and digits.
bool valid_event_code(std::string_view code);
// "/" + the code percent-encoded.
std::string event_path(std::string_view code);
// The first `chars` UTF-8 characters of the text.
std::string first_chars(std::string text, std::size_t chars = kMaxMessageChars);

}  // namespace kavel::multi_tatami
