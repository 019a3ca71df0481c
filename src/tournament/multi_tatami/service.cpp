/*
 * Calls the online event service for a PC that may hold an event link, a station link or both. The
 * public calls check or read the link in the folder, send one request through call_service, and
 * store what changed with change_links. call_service turns each outcome into a CloudAnswer with
 * known secrets taken out. For these calls a failed Result means that nothing was sent; a refusal,
 * a network fault or a link that could not be stored afterwards comes back as a CloudAnswer with
 * ok false.
 */
#include "tournament/multi_tatami/service.hpp"

#include "core/json/value.hpp"
#include "network/http_client.hpp"
#include "tournament/multi_tatami/rules.hpp"
#include "tournament/multi_tatami/texts.hpp"

namespace kavel::multi_tatami {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Length of the piece of the station key that pages get in place of the whole key.
constexpr std::size_t kKeyPrefixChars = 8;

// Invalid UTF-8 is replaced here, since dump would otherwise throw on it.
std::string dump(const json& v) { return v.dump(-1, ' ', false, json::error_handler_t::replace); }

// Shorter secrets (a creation key typed by hand) cannot be told apart from ordinary text.
constexpr std::size_t kMinHiddenChars = 16;

// Every occurrence of each secret in a text from outside replaced (tokens are plain
// letters and digits).
std::string without_secrets(std::string text, const std::vector<std::string>& secrets) {
  for (const auto& secret : secrets) {
    // This also passes over empty strings, which find would match at every position. Each
    // replacement shortens the text by at least 13 characters, so the search below comes to an
    // end.
    if (secret.size() < kMinHiddenChars) continue;
    for (auto at = text.find(secret); at != std::string::npos; at = text.find(secret, at))
      text.replace(at, secret.size(), "***");
  }
  return text;
}

// The same in every key and text of a parsed answer, so no escaping hides a secret.
json without_secrets(const json& v, const std::vector<std::string>& secrets) {
  if (v.is_string()) return without_secrets(v.get<std::string>(), secrets);
  if (v.is_array()) {
    json out = json::array();
    for (const auto& item : v) out.push_back(without_secrets(item, secrets));
    return out;
  }
  // Numbers, booleans and null pass through unchanged.
  if (!v.is_object()) return v;
  json out = json::object();
  // Keys are cleaned as well as values; two keys that become equal this way end up as one entry,
  // with the later value.
  for (auto it = v.begin(); it != v.end(); ++it) out[without_secrets(it.key(), secrets)] = without_secrets(it.value(), secrets);
  return out;
}

// Every token this PC keeps, whichever call is made.
std::vector<std::string> stored_secrets(const fs::path& folder) {
  // If the links cannot be read the list is empty; call_service still adds the token it sends.
  std::vector<std::string> out;
  auto links = read_links(folder);
  if (!links.ok()) return out;
  if (const auto& e = links->event) out.insert(out.end(), {e->publisher_token, e->control_token, e->station_token});
  if (const auto& st = links->station) out.push_back(st->token);
  return out;
}

// Unreadable text becomes null, which call_service then treats like any other body that is not an
// object.
json parse_answer(const std::string& text) {
  auto read = kavel::json::read_tree(text);
  return read.ok() ? std::move(read.value) : json(nullptr);
}

// A missing field, a field of another type and a body that is not an object all give an empty
// string, so callers have one case to test.
std::string text_field(const json& body, const char* key) {
  if (!body.is_object()) return {};
  auto it = body.find(key);
  return it != body.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Anything but a non-negative integer counts as absent and gives the caller's fallback.
std::int64_t version_field(const json& body, std::int64_t otherwise) {
  if (!body.is_object()) return otherwise;
  auto it = body.find("stationKeyVersion");
  if (it == body.end() || !it->is_number_integer() || it->get<std::int64_t>() < 0) return otherwise;
  return it->get<std::int64_t>();
}

std::string key_prefix(const std::string& token) { return token.substr(0, std::min(token.size(), kKeyPrefixChars)); }

// A failed answer with a text of this PC (the HTTP status kept).
CloudAnswer refused(const CloudAnswer& from, std::string_view error) { return {false, from.status, std::string(error), nullptr}; }

// The stored part, or the text of its absence.
template <class T>
Result<T> need(const fs::path& folder, std::optional<T> Links::*part, std::string_view missing) {
  // The member pointer picks the event or the station, so both share this code. A failed read
  // keeps its own error; `missing` is used when the read worked but the part is not there. Moving
  // out is fine because `links` is local.
  auto links = read_links(folder);
  if (!links.ok()) return Result<T>::failure(links.error());
  if (!((*links).*part)) return Result<T>::failure(std::string(missing));
  return std::move(*((*links).*part));
}

Result<EventLink> need_event(const fs::path& folder) { return need(folder, &Links::event, texts::kNoEvent); }
Result<StationLink> need_station(const fs::path& folder) { return need(folder, &Links::station, texts::kNoStation); }

// Calls on an event carry the publisher token. The suffix is appended as it stands, so it brings
// its own leading slash and any escaping it needs.
Result<CloudAnswer> on_event(const ServiceOptions& options, const fs::path& folder, const EventLink& e,
                             std::string_view method, std::string_view suffix, const std::optional<json>& body) {
  return call_service(options, e.base_url, method, event_path(e.code) + std::string(suffix), e.publisher_token, body,
                      stored_secrets(folder));
}

// What a station reads of a heartbeat answer: an object `state` and an `assignment` that is
// null or an object.
bool heartbeat_shape(const json& body) {
  auto state = body.find("state");
  auto assignment = body.find("assignment");
  return state != body.end() && state->is_object() && assignment != body.end() &&
         (assignment->is_null() || assignment->is_object());
}

// Takes the link as an argument so that join_station can try one that is not stored yet. A
// successful status with the wrong shape is turned into a failure; the shape is tested only on ok
// answers, whose body call_service has already found to be an object.
Result<CloudAnswer> heartbeat(const ServiceOptions& options, const fs::path& folder, const StationLink& s) {
  auto called = call_service(options, s.base_url, "POST", event_path(s.code) + "/station-heartbeat", s.token,
                             json{{"stationId", s.station_id}, {"name", s.name}, {"role", s.role}}, stored_secrets(folder));
  if (called.ok() && called->ok && !heartbeat_shape(called->body)) return refused(*called, texts::kAnswerMalformed);
  return called;
}

}  // namespace

namespace {
// A failure without an answer in our words; curl's text is left out.
std::string fault_text(const network::HttpOutcome& o) {
  using network::FaultCause;
  // Certificate faults have their own opening words and reasons, so they are settled before the
  // connection faults.
  if (o.fault == network::HttpFault::Certificate) {
    const std::string_view why = o.cause == FaultCause::CertificateName     ? texts::kCertificateName
                                 : o.cause == FaultCause::CertificateIssuer ? texts::kCertificateIssuer
                                                                            : texts::kCertificateOther;
    return std::string(texts::kCertificate) + std::string(why);
  }
  std::string_view why = texts::kReasonOther;
  // The two slow cases go by the kind of fault and come first; the cause is looked at only after
  // them.
  if (o.fault == network::HttpFault::TimedOut) why = texts::kReasonTimedOut;
  else if (o.fault == network::HttpFault::TooSlow) why = texts::kReasonTooSlow;
  else if (o.cause == FaultCause::NoHost) why = texts::kReasonNoHost;
  else if (o.cause == FaultCause::Refused) why = texts::kReasonRefused;
  else if (o.cause == FaultCause::Cut) why = texts::kReasonCut;
  return std::string(texts::kNoConnection) + std::string(why);
}
}  // namespace

json answer_value(const CloudAnswer& a) {
  return {{"ok", a.ok}, {"status", a.status}, {"error", a.error}, {"body", a.body}, {"certificate", a.certificate}};
}

// Builds the request, sends it and sorts the outcome. `path` follows the events address directly:
// empty when an event is created, otherwise "/", the code and a suffix. `hidden` lists secrets to
// take out of the answer, besides the token sent. The one failed Result is a refused base address,
// before anything is sent.
Result<CloudAnswer> call_service(const ServiceOptions& options, std::string_view base_url, std::string_view method,
                                 std::string_view path, std::string_view token, const std::optional<json>& body,
                                 std::vector<std::string> hidden) {
  auto base = normalize_base_url(base_url);
  if (!base.ok()) return Result<CloudAnswer>::failure(base.error());
  network::HttpRequest request;
  request.method = std::string(method);
  request.url = *base + "/api/v1/events" + std::string(path);
  request.headers = {"authorization: Bearer " + std::string(token), "cache-control: no-cache",
                     "accept: application/json"};
  if (body) {
    request.headers.push_back("content-type: application/json");
    request.body = dump(*body);
  }
  request.timeout = options.timeout;
  request.allow_loopback_http = true;
  request.ca_file = options.ca_file;
  request.max_bytes = options.max_answer_bytes;
  const network::HttpAnswer got = network::http_request_text(request);

  // A service that echoes a token never hands it to a page.
  hidden.emplace_back(token);
  CloudAnswer a;
  a.status = got.outcome.status;
  // This fault keeps the HTTP status, while the other faults below set it to 0.
  if (got.outcome.fault == network::HttpFault::TooLarge) return refused(a, texts::kAnswerTooLarge);
  if (!got.outcome.ok()) {
    // Status 0 tells callers that no complete answer came, even if a status line had been
    // received.
    a.status = 0;
    a.certificate = got.outcome.fault == network::HttpFault::Certificate;
    a.error = fault_text(got.outcome);
  } else {
    // Cleaned before the status is looked at, so each branch below works on text without the
    // hidden values.
    a.body = without_secrets(parse_answer(got.body), hidden);
    a.ok = a.status >= 200 && a.status < 300;
    // A 2xx answer must hold an object: an empty body, an array or an HTML page counts as a
    // failure. This test comes first because the branches after it deal with other statuses.
    if (a.ok && !a.body.is_object()) {
      // A portal's page or a broken answer: a failure, and nothing of it reaches a page.
      a.ok = false;
      a.body = nullptr;
      a.error = std::string(texts::kAnswerNotJson);
    } else if (a.status == 401 || a.status == 403) {
      a.body = nullptr;
      a.error = std::string(texts::kAccessRefused);
    } else if (a.status >= 300 && a.status < 400) {
      // Where it points is not passed on.
      a.ok = false;
      a.body = nullptr;
      a.error = std::string(texts::kRedirectRefused) + std::string(texts::kHttpStatus) + std::to_string(a.status);
    } else if (a.status >= 500) {
      // A failing service may echo what it was sent: only its status is passed on.
      a.body = nullptr;
      a.error = std::string(texts::kServiceFailed) + std::string(texts::kHttpStatus) + std::to_string(a.status);
    } else if (!a.ok) {
      // Mostly the other 4xx answers reach this point. They keep their body, and its "error" text
      // is used if there is one; a 404 without it gets the status text with 404.
      a.error = text_field(a.body, "error");
      if (a.error.empty()) a.error = std::string(texts::kHttpStatus) + std::to_string(a.status);
    }
  }
  // Secrets go before the text is shortened: one cut in two at the limit would no longer match and
  // its first part would remain.
  a.error = first_chars(without_secrets(std::move(a.error), hidden));
  // Gives the body the same cleaned and shortened text, so a page reading either place sees one
  // message.
  if (!a.ok && a.body.is_object() && a.body.contains("error")) a.body["error"] = a.error;
  return a;
}

Result<json> event_status(const fs::path& folder, const std::string& default_base_url) {
  auto links = read_links(folder);
  if (!links.ok()) return Result<json>::failure(links.error());
  // Without a link an empty one stands in, so the page gets the same keys with empty values and
  // `linked` false. Tokens show up as has-flags, and the station key also by its first characters.
  const EventLink e = links->event.value_or(EventLink{});
  return json{{"linked", links->event.has_value()},
              {"code", e.code},
              {"baseUrl", e.base_url},
              {"eventName", e.event_name},
              {"createdAt", e.created_at},
              {"stationKeyVersion", e.station_key_version},
              {"hasPublisherToken", !e.publisher_token.empty()},
              {"hasControlToken", !e.control_token.empty()},
              {"hasStationToken", !e.station_token.empty()},
              {"stationKeyPrefix", key_prefix(e.station_token)},
              {"defaultBaseUrl", default_base_url}};
}

Result<CloudAnswer> create_event(const ServiceOptions& options, const fs::path& folder, std::string_view base_url,
                                 const std::string& name, const std::string& creation_key, const std::string& now_utc) {
  // call_service cleans the address again; it is done here too because the cleaned form is what
  // the link stores.
  auto base = normalize_base_url(base_url);
  if (!base.ok()) return Result<CloudAnswer>::failure(base.error());
  // A file that cannot take the tokens stops here, before the service makes an event.
  if (auto links = read_links(folder); !links.ok()) return Result<CloudAnswer>::failure(links.error());
  auto called = call_service(options, *base, "POST", "", creation_key, json{{"name", name}}, stored_secrets(folder));
  // For this call the token is the creation key, so the general access text is replaced by one
  // about that key.
  if (called.ok() && (called->status == 401 || called->status == 403)) return refused(*called, texts::kCreationKeyRefused);
  if (!called.ok() || !called->ok) return called;
  const json& body = called->body;
  EventLink e;
  e.code = text_field(body, "code");
  e.publisher_token = text_field(body, "publisherToken");
  // Later calls need the code for their path and the publisher token for access, so nothing is
  // stored without both. The control and station tokens may be missing.
  if (!valid_event_code(e.code) || e.publisher_token.empty()) return refused(*called, texts::kNoCodeOrKey);
  e.base_url = *base;
  e.event_name = name;
  e.control_token = text_field(body, "controlToken");
  e.station_token = text_field(body, "stationToken");
  e.station_key_version = version_field(body, 0);
  e.control_url = text_field(body, "controlUrl");
  e.created_at = text_field(body, "createdAt");
  if (e.created_at.empty()) e.created_at = now_utc;
  // The service has made the event by now; if the link cannot be stored, the page still gets a
  // failure and none of the answer's body.
  if (Status st = change_links(folder, [&](Links& l) { l.event = e; }); !st.ok()) return refused(*called, st.error());
  // Works on a copy: the named secrets are dropped, and flags and the key's first characters take
  // their place.
  json shown = body;
  for (const char* secret : {"publisherToken", "controlToken", "stationToken", "controlUrl"}) shown.erase(secret);
  shown["hasControlToken"] = !e.control_token.empty();
  shown["hasStationToken"] = !e.station_token.empty();
  shown["stationKeyPrefix"] = key_prefix(e.station_token);
  // The new tokens are in the store now: none of them stays in what the page gets.
  called->body = without_secrets(shown, {e.publisher_token, e.control_token, e.station_token, creation_key});
  return called;
}

Result<CloudAnswer> rotate_station_key(const ServiceOptions& options, const fs::path& folder) {
  auto e = need_event(folder);
  if (!e.ok()) return Result<CloudAnswer>::failure(e.error());
  // The answer's key may be the one kept here: it is read before anything reaches a page.
  auto hidden = stored_secrets(folder);
  // Left in the list, a key the service repeats would arrive as "***" and be stored like that.
  // erase removes every equal entry, including the same key held by the station link.
  std::erase(hidden, e->station_token);
  auto called = call_service(options, e->base_url, "POST", event_path(e->code) + "/station-key", e->publisher_token,
                             json::object(), std::move(hidden));
  if (!called.ok() || !called->ok) return called;
  const std::string token = text_field(called->body, "stationToken");
  if (token.empty()) return refused(*called, texts::kNoStationToken);
  // Without a usable version in the answer the kept one is raised by one, so 3 becomes 4.
  const std::int64_t version = version_field(called->body, e->station_key_version + 1);
  Status st = change_links(folder, [&](Links& l) {
    // The link may have been removed or replaced while the request ran; the new key belongs to the
    // old code and must not go into another event's link.
    if (!l.event || l.event->code != e->code) return;
    l.event->station_token = token;
    l.event->station_key_version = version;
  });
  if (!st.ok()) return refused(*called, st.error());
  // Replaces the whole body, so the new key stays out of the page's answer.
  called->body = json{{"stationKeyVersion", version}, {"stationKeyPrefix", key_prefix(token)}};
  return called;
}

// Unlike event_status this returns the whole station key, joined to the code by a colon. A code
// that passed valid_event_code holds only letters and digits, so the first colon after the prefix
// ends it.
Result<std::string> station_access_text(const fs::path& folder) {
  auto e = need_event(folder);
  if (!e.ok()) return Result<std::string>::failure(e.error());
  if (e->station_token.empty()) return Result<std::string>::failure(std::string(texts::kNoStationKey));
  return std::string(texts::kAccessPrefix) + e->code + ":" + e->station_token;
}

Result<CloudAnswer> event_call(const ServiceOptions& options, const fs::path& folder, std::string_view method,
                               std::string_view path_suffix, const std::optional<json>& body) {
  auto e = need_event(folder);
  if (!e.ok()) return Result<CloudAnswer>::failure(e.error());
  return on_event(options, folder, *e, method, path_suffix, body);
}

// Drops the local link and leaves the station link alone; no request goes to the service.
Status unlink_event(const fs::path& folder) {
  return change_links(folder, [](Links& l) { l.event.reset(); }, true);
}

// Mirrors event_status for the station link, but says nothing about the token.
Result<json> station_status(const fs::path& folder, const std::string& default_base_url) {
  auto links = read_links(folder);
  if (!links.ok()) return Result<json>::failure(links.error());
  const StationLink s = links->station.value_or(StationLink{});
  return json{{"joined", links->station.has_value()},
              {"code", s.code},
              {"baseUrl", s.base_url},
              {"stationId", s.station_id},
              {"name", s.name},
              {"role", s.role},
              {"defaultBaseUrl", default_base_url}};
}

// Tries the link with a heartbeat before storing it. A refused or malformed answer returns early
// and leaves an earlier station link as it was.
Result<CloudAnswer> join_station(const ServiceOptions& options, const fs::path& folder, StationLink link) {
  auto base = normalize_base_url(link.base_url);
  if (!base.ok()) return Result<CloudAnswer>::failure(base.error());
  if (!valid_event_code(link.code)) return Result<CloudAnswer>::failure(std::string(texts::kBadEventCode));
  // An unreadable store stops the call before the service hears of this station.
  if (auto links = read_links(folder); !links.ok()) return Result<CloudAnswer>::failure(links.error());
  link.base_url = *base;
  auto called = heartbeat(options, folder, link);
  if (!called.ok() || !called->ok) return called;
  if (Status st = change_links(folder, [&](Links& l) { l.station = link; }); !st.ok())
    return refused(*called, st.error());
  return called;
}

Result<CloudAnswer> station_heartbeat(const ServiceOptions& options, const fs::path& folder) {
  auto s = need_station(folder);
  if (!s.ok()) return Result<CloudAnswer>::failure(s.error());
  return heartbeat(options, folder, *s);
}

// The row is sent as given, under the stored station's token. The answer needs only to be an
// object; the heartbeat's shape test does not apply here.
Result<CloudAnswer> station_action(const ServiceOptions& options, const fs::path& folder, const json& row) {
  auto s = need_station(folder);
  if (!s.ok()) return Result<CloudAnswer>::failure(s.error());
  return call_service(options, s->base_url, "POST", event_path(s->code) + "/station-action", s->token, row,
                      stored_secrets(folder));
}

// The counterpart of unlink_event: only the station link goes, and the service is not told.
Status leave_station(const fs::path& folder) {
  return change_links(folder, [](Links& l) { l.station.reset(); }, true);
}

}  // namespace kavel::multi_tatami
