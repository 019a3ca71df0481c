#pragma once
// The page server's rules: which file of the embedded set a request path names, its
// content type, and the answer to one request.
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace kavel::network {

// The embedded page set: the bytes of a file by its path ("js/core/x.js"), none for a
// missing file or a directory. Reads only immutable data: callable from any thread.
using PageSource = std::function<std::optional<std::string>(const std::string& path)>;

// The file a request target names, or none when it names nothing (see the rules in the
// source). The query string plays no part; nothing is percent-decoded.
std::optional<std::string> page_path(std::string_view target);

// By the file's extension, case-insensitive; "application/octet-stream" when unknown.
std::string_view page_content_type(std::string_view path);

struct PageAnswer {
  unsigned status = 200;
  std::string content_type;
  std::string body;
};

// 200 with the file, 404 "KAVEL DORUN" for nothing found, 500 "Error" when the page set
// fails. Every method gets the same answer.
PageAnswer serve_lan_page(const PageSource& pages, std::string_view target);

}  // namespace kavel::network
