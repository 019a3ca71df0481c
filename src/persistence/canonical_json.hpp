#pragma once
// Stored JSON texts that can be answered as they are: a check that a text is exactly what
// reading it and writing it again compactly would give (nlohmann's compact form: no
// spaces, keys in ascending byte order, numbers as the writer writes them, the writer's own escapes), and the
// members of such an object as slices of the text.
#include <optional>
#include <string_view>
#include <vector>

namespace kavel::persistence {

struct JsonMember {
  std::string_view key;    // as written, without quotes (holds no escape)
  std::string_view value;  // the value's text
};

// The members of the top-level object when `text` is in the compact form, in their order;
// an empty list for any other value in that form; none when the text is not in that form
// (or not JSON at all), so the caller reads and writes it the long way.
std::optional<std::vector<JsonMember>> canonical_members(std::string_view text);

}  // namespace kavel::persistence
