/*
 * Turns a request target into one file of the embedded set and the answer to send for it.
 * serve_lan_page leads the way: page_path reduces the target to a plain relative name, the page
 * source is asked for that name's bytes, and page_content_type picks the type from the same name.
 * No state is kept between calls, so requests can be answered side by side on several threads.
 */
#include "network/pages.hpp"

#include <array>
#include <utility>
#include <vector>

#include "network/texts.hpp"

namespace kavel::network {

namespace {

bool is_separator(char c) { return c == '/' || c == '\\'; }

}  // namespace

// Leading "/" are dropped (nothing left: index.html). "/" and "\" both separate;
// empty and "." components are skipped, except a "." that opens the path, which names
// nothing, as does "..". Bytes compare exactly, so case matters.
std::optional<std::string> page_path(std::string_view target) {
  std::string_view path = target.substr(0, target.find_first_of("?#"));
  while (!path.empty() && path.front() == '/') path.remove_prefix(1);
  if (path.empty()) return std::string("index.html");
  std::vector<std::string_view> parts;
  bool first = true;
  std::size_t start = 0;
  // The bound is inclusive, so the loop ends only once start lies past the size. "js//a.js" (size
  // 8) gives "js", "" and "a.js", and start ends at 9.
  while (start <= path.size()) {
    std::size_t end = start;
    while (end < path.size() && !is_separator(path[end])) ++end;
    const std::string_view part = path.substr(start, end - start);
    // Such a path is refused rather than resolved: "a/../b" names nothing, while "a/./b" becomes
    // "a/b".
    if (part == ".." || (part == "." && first)) return std::nullopt;
    if (!part.empty() && part != ".") parts.push_back(part);
    first = false;
    start = end + 1;
  }
  // Reached by a path of separators only, such as "\", which names nothing, unlike the empty path
  // above.
  if (parts.empty()) return std::nullopt;
  std::string out;
  for (auto part : parts) {
    if (!out.empty()) out += '/';
    out += part;
  }
  return out;
}

std::string_view page_content_type(std::string_view path) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 21> kTypes{{
      {"html", "text/html"},       {"htm", "text/html"},         {"css", "text/css"},
      {"js", "text/javascript"},   {"mjs", "text/javascript"},   {"json", "application/json"},
      {"png", "image/png"},        {"jpg", "image/jpeg"},        {"jpeg", "image/jpeg"},
      {"gif", "image/gif"},        {"webp", "image/webp"},       {"svg", "image/svg+xml"},
      {"ico", "image/x-icon"},     {"mp3", "audio/mpeg"},        {"wav", "audio/wav"},
      {"ogg", "audio/ogg"},        {"txt", "text/plain"},        {"woff", "font/woff"},
      {"woff2", "font/woff2"},     {"ttf", "font/ttf"},          {"pdf", "application/pdf"},
  }};
  const std::size_t slash = path.find_last_of('/');
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const std::size_t dot = name.find_last_of('.');
  // A dot at the front is part of the name: ".txt" has no extension here.
  if (dot == std::string_view::npos || dot == 0) return "application/octet-stream";
  std::string ext(name.substr(dot + 1));
  for (auto& c : ext)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  for (const auto& [e, type] : kTypes)
    if (e == ext) return type;
  return "application/octet-stream";
}

PageAnswer serve_lan_page(const PageSource& pages, std::string_view target) {
  const PageAnswer not_found{404, std::string(texts::kPlainText), std::string(texts::kNotFoundBody)};
  const auto path = page_path(target);
  if (!path) return not_found;
  std::optional<std::string> bytes;
  try {
    bytes = pages(*path);
  } catch (...) {
    // An exception of the source ends here as an answer, so it does not travel into the
    // connection's code.
    return {500, std::string(texts::kPlainText), std::string(texts::kServerErrorBody)};
  }
  if (!bytes) return not_found;
  return {200, std::string(page_content_type(*path)), std::move(*bytes)};
}

}  // namespace kavel::network
