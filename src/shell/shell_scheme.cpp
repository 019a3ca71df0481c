// The kavel:// scheme of the web views: the files of the embedded bundle.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <optional>
#include <string_view>

#include "shell/byte_range.hpp"
#include "shell/shell_paths.hpp"
#include "shell/shell_state.hpp"

namespace kavel::shell::detail {
namespace {

// Fails the request with a not-found error that carries the text. WebKit takes its own copy of the
// error, so it is freed here at once; the text goes through "%s" so that a percent sign in it is
// not read as a format.
void finish_with_error(WebKitURISchemeRequest* request, const std::string& text) {
  GError* err = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "%s", text.c_str());
  webkit_uri_scheme_request_finish_error(request, err);
  g_error_free(err);
}

}  // namespace

// Files of the bundle; a "Range" request (the media stack reads sounds in pieces) gets a 206
// with that piece, or a 416 when the range lies beyond the file.
void on_scheme_request(WebKitURISchemeRequest* request, gpointer) {
  std::string path = webkit_uri_scheme_request_get_path(request);
  while (!path.empty() && path.front() == '/') path.erase(0, 1);
  // Bundle names are looked up without a leading slash: "/css/app.css" becomes "css/app.css", and
  // "/" alone ends up empty and means the start page.
  if (path.empty()) path = "index.html";
  auto data = embedded_file(path);
  if (!data.ok()) return finish_with_error(request, data.error());

  const std::uint64_t size = data->size();
  // Without the header this stays empty, so resolve_range sees no value at all rather than an
  // empty text.
  std::optional<std::string_view> range_header;
  if (SoupMessageHeaders* asked = webkit_uri_scheme_request_get_http_headers(request))
    if (const char* r = soup_message_headers_get_one(asked, "Range")) range_header = r;
  const RangeAnswer range = resolve_range(range_header, size);
  // These start as the whole file. For a file of 1000 bytes, bytes 100 to 199 give first 100 and
  // length 100; a 416 keeps first at 0 and sends no body.
  std::uint64_t first = 0, length = size;
  if (range.kind == RangeKind::Partial) {
    first = range.range.first;
    length = range.range.length();
  } else if (range.kind == RangeKind::Unsatisfiable) {
    length = 0;
  }

  // The bytes are copied, so the response does not depend on how long data lives.
  GBytes* bytes = g_bytes_new(data->data() + first, length);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(length));
  webkit_uri_scheme_response_set_content_type(response, content_type_for(path).c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Cache-Control", "no-cache");
  soup_message_headers_append(headers, "Accept-Ranges", "bytes");
  soup_message_headers_append(headers, "Content-Length", std::to_string(length).c_str());
  if (range.kind == RangeKind::Partial) {
    webkit_uri_scheme_response_set_status(response, 206, "Partial Content");
    // The size given here is the whole file's, while Content-Length above counts only the piece
    // sent.
    soup_message_headers_append(headers, "Content-Range", content_range(range, size).c_str());
  } else if (range.kind == RangeKind::Unsatisfiable) {
    webkit_uri_scheme_response_set_status(response, 416, "Range Not Satisfiable");
    soup_message_headers_append(headers, "Content-Range", content_range(range, size).c_str());
  }
  webkit_uri_scheme_response_set_http_headers(response, headers);  // the response takes the headers
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

}  // namespace kavel::shell::detail
