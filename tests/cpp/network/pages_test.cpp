/*
 * Checks how a request target from the LAN becomes an answer with a status, a content type and a
 * body. The pages come from a function that maps a path to its contents, here backed by a small
 * map in memory. A path it does not know gives a 404, and a function that throws gives a 500.
 * Content types depend on the extension alone and are also checked apart from serving.
 */
#include <gtest/gtest.h>

#include <map>
#include <stdexcept>
#include <string>

#include "network/pages.hpp"
#include "network/texts.hpp"

namespace kavel::network {
namespace {

// A page set in memory; folders are implied by the paths.
PageSource memory_pages() {
  // Static, because the returned lambda uses it after this function has ended.
  static const std::map<std::string, std::string> files = {
      {"index.html", "<p>inicio</p>"},
      {"vista-publico.html", "<p>publico</p>"},
      {"js/combat/combate_public_tv.js", "tv();"},
      {"sonidos/BEEP.MP3", "ID3"},
      {"LEEME", "sin extension"},
  };
  return [](const std::string& path) -> std::optional<std::string> {
    // An exact, case-sensitive match. Folders are not keys, so "js" finds nothing.
    auto it = files.find(path);
    if (it == files.end()) return std::nullopt;
    return it->second;
  };
}

TEST(PageServer, PathRulesContentTypesAndAnswers) {
  struct Case {
    const char* target;
    unsigned status;
    const char* type;
    const char* body;
  };
  // The table stores bare pointers into these strings, so they must outlive it.
  const std::string nf(texts::kNotFoundBody), plain(texts::kPlainText);
  // The query is cut off, backslashes count as slashes, and doubled or trailing slashes are
  // ignored. A ".." is refused even where it would lead to an existing page, and a "." passes
  // inside a path but not at its start.
  const Case cases[] = {
      {"/", 200, "text/html", "<p>inicio</p>"},
      {"//", 200, "text/html", "<p>inicio</p>"},
      {"/index.html", 200, "text/html", "<p>inicio</p>"},
      {"/vista-publico.html?kavelServer=192.168.1.5", 200, "text/html", "<p>publico</p>"},
      {"/js", 404, plain.c_str(), nf.c_str()},   // a folder
      {"/js/", 404, plain.c_str(), nf.c_str()},
      {"/INDEX.HTML", 404, plain.c_str(), nf.c_str()},  // case matters
      {"/js/../index.html", 404, plain.c_str(), nf.c_str()},
      {"/..", 404, plain.c_str(), nf.c_str()},
      {"/js//combat/./combate_public_tv.js", 200, "text/javascript", "tv();"},
      {"/js\\combat\\combate_public_tv.js", 200, "text/javascript", "tv();"},
      {"/js/combat/combate_public_tv.js/", 200, "text/javascript", "tv();"},
      {"/./index.html", 404, plain.c_str(), nf.c_str()},
      {"/%69ndex.html", 404, plain.c_str(), nf.c_str()},  // no percent-decoding
      {"/css/nada.css", 404, plain.c_str(), nf.c_str()},
      {"/sonidos/BEEP.MP3", 200, "audio/mpeg", "ID3"},
      {"/LEEME", 200, "application/octet-stream", "sin extension"},
  };
  const PageSource pages = memory_pages();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    const PageAnswer a = serve_lan_page(pages, c.target);
    EXPECT_EQ(a.status, c.status);
    EXPECT_EQ(a.content_type, c.type);
    EXPECT_EQ(a.body, c.body);
  }
}

TEST(PageServer, ContentTypeTableOfTheEmbeddedSet) {
  // Unlike page names, extensions ignore case. In "dir.d/file" the dot belongs to the folder, so
  // the file has no extension and gets the default type.
  const std::pair<const char*, const char*> cases[] = {
      {"a.html", "text/html"},      {"a.css", "text/css"},        {"a.js", "text/javascript"},
      {"a.json", "application/json"}, {"a.png", "image/png"},     {"a.jpg", "image/jpeg"},
      {"a.svg", "image/svg+xml"},   {"a.mp3", "audio/mpeg"},      {"a.txt", "text/plain"},
      {"a.ico", "image/x-icon"},    {"A.PnG", "image/png"},       {"a.xyz", "application/octet-stream"},
      {"dir.d/file", "application/octet-stream"},
  };
  for (const auto& [path, type] : cases) EXPECT_EQ(page_content_type(path), type) << path;
}

TEST(PageServer, AFailingPageSetAnswers500) {
  // The exception must be caught inside serve_lan_page; escaping, it would fail the test before
  // any comparison.
  const PageAnswer a = serve_lan_page([](const std::string&) -> std::optional<std::string> {
    throw std::runtime_error("roto");
  }, "/index.html");
  EXPECT_EQ(a.status, 500u);
  EXPECT_EQ(a.body, texts::kServerErrorBody);
}

}  // namespace
}  // namespace kavel::network
