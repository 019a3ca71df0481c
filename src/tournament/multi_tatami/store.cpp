/*
 * Keeps the event link and the station link of a PC in one JSON file. A read turns the file into
 * Links; a write replaces the whole file with a synced temporary one. change_links joins both
 * steps under a mutex that write_links takes too, while read_links takes none and relies on the
 * rename to meet either the old content or the new. A file that cannot be opened is told apart
 * from one whose content is wrong, because only the second may be set aside and started afresh.
 */
#include "tournament/multi_tatami/store.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>

#include <nlohmann/json.hpp>

#include "core/json/fields.hpp"
#include "core/json/value.hpp"
#include "persistence/kept_files.hpp"
#include "tournament/multi_tatami/rules.hpp"
#include "tournament/multi_tatami/texts.hpp"

namespace kavel::multi_tatami {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// 1u << 20 is 1,048,576 bytes; a file of exactly that size is still read.
constexpr std::uintmax_t kMaxFileBytes = 1u << 20;

// Serves every folder but only this process; another process writing the same file is not held
// back.
std::mutex& store_mutex() {
  static std::mutex m;
  return m;
}

Status fail(std::string_view prefix, const std::string& detail) {
  return Status::failure(std::string(prefix) + detail);
}

// One part of the file: absent, null, or an object whose fields `fill` reads and checks.
template <class T, class Fill>
Status read_part(const kavel::json::Value& v, std::optional<T>& out, const Fill& fill) {
  // A null part reads like an absent one, so it does not make the file damaged.
  if (v.kind == kavel::json::Kind::Null) {
    out.reset();
    return ok_status();
  }
  T part;
  if (v.kind != kavel::json::Kind::Object) return Status::failure("part");
  kavel::json::ObjectReader r(v, "part");
  // Both tests are needed: `fill` answers for the rules between values, the reader for fields that
  // did not read. `out` is set only after both pass. The text "part" stays internal, since
  // read_unlocked answers with its own.
  if (!fill(r, part) || !r.ok()) return Status::failure("part");
  out = std::move(part);
  return ok_status();
}

Status read_event(const kavel::json::Value& v, std::optional<EventLink>& out) {
  return read_part(v, out, [](kavel::json::ObjectReader& r, EventLink& e) {
    r.required("code", e.code)
        .required("baseUrl", e.base_url)
        .required("eventName", e.event_name)
        .required("publisherToken", e.publisher_token)
        .required("controlToken", e.control_token)
        .required("stationToken", e.station_token)
        .required("stationKeyVersion", e.station_key_version)
        .required("controlUrl", e.control_url)
        .required("createdAt", e.created_at);
    // The control and station tokens may be empty, which EventLink allows; without a publisher
    // token the part is refused.
    return valid_event_code(e.code) && !e.publisher_token.empty() && e.station_key_version >= 0;
  });
}

Status read_station(const kavel::json::Value& v, std::optional<StationLink>& out) {
  return read_part(v, out, [](kavel::json::ObjectReader& r, StationLink& s) {
    r.required("code", s.code)
        .required("baseUrl", s.base_url)
        .required("token", s.token)
        .required("stationId", s.station_id)
        .required("name", s.name)
        .required("role", s.role);
    return valid_event_code(s.code) && !s.token.empty();
  });
}

std::string links_text(const Links& links) {
  json root = json::object();
  // A link that is not set is left out of the object, so Links without both gives "{}" and a
  // newline.
  if (const auto& e = links.event)
    root["event"] = {{"code", e->code},
                     {"baseUrl", e->base_url},
                     {"eventName", e->event_name},
                     {"publisherToken", e->publisher_token},
                     {"controlToken", e->control_token},
                     {"stationToken", e->station_token},
                     {"stationKeyVersion", e->station_key_version},
                     {"controlUrl", e->control_url},
                     {"createdAt", e->created_at}};
  if (const auto& s = links.station)
    root["station"] = {{"code", s->code},         {"baseUrl", s->base_url}, {"token", s->token},
                       {"stationId", s->station_id}, {"name", s->name},      {"role", s->role}};
  // The replace handler writes U+FFFD for bytes that are not UTF-8, where the default one would
  // throw.
  return root.dump(2, ' ', false, json::error_handler_t::replace) + "\n";
}

Status write_all(int fd, const std::string& text) {
  // One write may take less than asked: if 4096 of 5000 bytes go out, `done` is 4096 and the next
  // call offers the other 904. A call interrupted by a signal is repeated from the same place.
  for (std::size_t done = 0; done < text.size();) {
    const ssize_t w = ::write(fd, text.data() + done, text.size() - done);
    if (w < 0 && errno == EINTR) continue;
    if (w < 0) return Status::failure(std::strerror(errno));
    done += static_cast<std::size_t>(w);
  }
  return ok_status();
}

// A rename survives a power cut only once the folder itself is synced. Failures are ignored
// because the new file is already in place by then.
void sync_folder(const fs::path& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

Result<Links> read_unlocked(const fs::path& folder, bool* damaged) {
  using R = Result<Links>;
  const fs::path path = folder / kStoreFileName;
  std::error_code ec;
  // exists() also answers false when the check itself fails, with `ec` set. That case must not
  // pass for "no links", or change_links would go on to write over a file it could not see.
  if (!fs::exists(path, ec)) {
    if (ec) return R::failure(std::string(texts::kStoreUnreadable) + ec.message());
    return Links{};
  }
  const auto size = fs::file_size(path, ec);
  if (ec) return R::failure(std::string(texts::kStoreUnreadable) + ec.message());
  // The only place that sets `damaged`, so the caller can tell bad content from a file that could
  // not be read.
  auto damaged_file = [&] {
    if (damaged) *damaged = true;
    return R::failure(std::string(texts::kStoreDamaged) + path.string());
  };
  if (size > kMaxFileBytes) return damaged_file();
  std::ifstream in(path, std::ios::binary);
  if (!in) return R::failure(std::string(texts::kStoreUnreadable) + path.string());
  std::ostringstream buffer;
  buffer << in.rdbuf();
  const std::string text = buffer.str();
  if (kavel::json::nested_deeper_than(text, kavel::json::kMaxDepth)) return damaged_file();
  auto value = kavel::json::parse(text);
  if (!value.ok() || value->kind != kavel::json::Kind::Object) return damaged_file();
  Links links;
  kavel::json::ObjectReader r(*value, "links");
  // Both parts are optional, but one that is present and wrong makes the whole file damaged, even
  // when the other is good.
  r.optional_with("event", links.event, read_event).optional_with("station", links.station, read_station);
  if (!r.ok()) return damaged_file();
  return links;
}

Status write_unlocked(const fs::path& folder, const Links& links) {
  std::error_code ec;
  fs::create_directories(folder, ec);
  // The temporary file lies in the same folder because rename works only within one file system.
  // mkstemp writes the real name over the X's, so `temp` names the file from then on.
  std::string temp = (folder / (std::string(kStoreFileName) + ".XXXXXX")).string();
  // mkstemp makes the file with mode 0600.
  const int fd = ::mkstemp(temp.data());
  if (fd < 0) return fail(texts::kStoreUnwritable, std::strerror(errno));
  auto discard = [&](const std::string& why) {
    ::close(fd);
    ::unlink(temp.c_str());
    return fail(texts::kStoreUnwritable, why);
  };
  // The umask may have taken bits from the mode mkstemp asked for; fchmod sets them exactly.
  if (::fchmod(fd, S_IRUSR | S_IWUSR) != 0) return discard(std::strerror(errno));
  if (Status w = write_all(fd, links_text(links)); !w.ok()) return discard(w.error());
  // The content must be on disk before the rename, or a crash could leave the store's name on an
  // incomplete file.
  if (::fsync(fd) != 0) return discard(std::strerror(errno));
  // close() can report a late write error. `discard` is not used here, as it would close the
  // descriptor a second time.
  if (::close(fd) != 0) {
    ::unlink(temp.c_str());
    return fail(texts::kStoreUnwritable, std::strerror(errno));
  }
  if (::rename(temp.c_str(), (folder / kStoreFileName).c_str()) != 0) {
    const std::string why = std::strerror(errno);
    ::unlink(temp.c_str());
    return fail(texts::kStoreUnwritable, why);
  }
  sync_folder(folder);
  return ok_status();
}

}  // namespace

Result<Links> read_links(const fs::path& folder) { return read_unlocked(folder, nullptr); }

Status write_links(const fs::path& folder, const Links& links) {
  std::lock_guard lock(store_mutex());
  return write_unlocked(folder, links);
}

// `change` runs with the mutex held and the mutex is not recursive, so it must not call
// write_links or change_links.
Status change_links(const fs::path& folder, const std::function<void(Links&)>& change, bool reset_damaged) {
  std::lock_guard lock(store_mutex());
  bool damaged = false;
  auto links = read_unlocked(folder, &damaged);
  // A file that cannot be read stops the change even with `reset_damaged`; only damaged content
  // may be replaced.
  if (!links.ok() && !(damaged && reset_damaged)) return Status::failure(links.error());
  if (!links.ok()) {
    // Kept aside, never lost: the operator may still want what it holds.
    const fs::path aside = persistence::unused_name(
        folder, "multi-tatami-damaged-", persistence::file_time_stamp(std::chrono::system_clock::now()), ".json");
    if (::rename((folder / kStoreFileName).c_str(), aside.c_str()) != 0)
      return fail(texts::kStoreUnwritable, std::strerror(errno));
    links = Links{};
  }
  // The file is written after every call of `change`, even one that altered nothing.
  change(*links);
  return write_unlocked(folder, *links);
}

}  // namespace kavel::multi_tatami
