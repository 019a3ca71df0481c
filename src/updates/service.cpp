/*
 * Finds, downloads and installs updates. make_update_service checks the endpoint and the key and
 * returns the service; check() offers a package only for a version newer than the running one.
 * download_and_install streams that package into an unlinked file, maps it and passes the bytes to
 * install_package. There the signature and the signed version must hold before anything is
 * unpacked, and unpacking goes to a staging folder that is swapped with the install folder as the
 * last step.
 */
#include "updates/service.hpp"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

#include "updates/http.hpp"
#include "updates/package.hpp"
#include "updates/reasons.hpp"
#include "updates/texts.hpp"
#include "updates/version.hpp"

namespace kavel::updates {
namespace {

// Limits given to the HTTP requests: 1 MiB for the manifest, 2 GiB for the package.
constexpr std::uint64_t kMaxManifest = 1u << 20;
constexpr std::uint64_t kMaxPackage = 2ull << 30;

// Reads errno itself, so call it before another system call can change the value.
Status fs_failure(const std::string& what) {
  return Status::failure(std::string(texts::kFileSystem) + what + ": " + system_reason(errno));
}

// A file only this process can reach: created 0600 in a fresh 0700 folder, then unlinked.
class PrivateFile {
 public:
  static Result<PrivateFile> create(const std::filesystem::path& in) {
    // mkdtemp replaces the X characters in place, so this string holds the real folder name
    // afterwards.
    std::string pattern = (in / "update-download-XXXXXX").string();
    std::error_code ec;
    std::filesystem::create_directories(in, ec);
    // A failed create_directories is not reported on its own: if the parent is missing, mkdtemp
    // fails and gives the reason.
    if (!::mkdtemp(pattern.data())) return Result<PrivateFile>::failure(fs_failure(pattern).error());
    const std::string file = pattern + "/package.zip";
    const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    // unlink and rmdir may change errno, so the result of open is kept and put back for
    // fs_failure. The names go away whether or not open succeeded; the data stays reachable
    // through the descriptor and is freed when that closes.
    const int err = errno;
    ::unlink(file.c_str());
    ::rmdir(pattern.c_str());
    errno = err;
    if (fd < 0) return Result<PrivateFile>::failure(fs_failure(file).error());
    return PrivateFile(fd);
  }
  // The source is left with -1, so only one of the two destructors closes the descriptor.
  PrivateFile(PrivateFile&& o) noexcept : fd_(o.fd_) { o.fd_ = -1; }
  PrivateFile(const PrivateFile&) = delete;
  ~PrivateFile() {
    if (fd_ >= 0) ::close(fd_);
  }
  int fd() const { return fd_; }

 private:
  explicit PrivateFile(int fd) : fd_(fd) {}
  int fd_;
};

// The file's bytes, mapped read-only.
class Mapping {
 public:
  // An empty file or a failed call leaves an empty span and no error; the signature check then
  // runs over zero bytes.
  explicit Mapping(int fd) {
    struct stat st{};
    if (::fstat(fd, &st) != 0 || st.st_size <= 0) return;
    void* p = ::mmap(nullptr, static_cast<size_t>(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
    if (p == MAP_FAILED) return;
    data_ = static_cast<const std::uint8_t*>(p);
    size_ = static_cast<size_t>(st.st_size);
  }
  ~Mapping() {
    if (data_) ::munmap(const_cast<std::uint8_t*>(data_), size_);
  }
  std::span<const std::uint8_t> bytes() const { return {data_, size_}; }

 private:
  const std::uint8_t* data_ = nullptr;
  size_t size_ = 0;
};

// Keeps its own configuration and decoded key, and no state passes from check() to
// download_and_install: the caller hands the offered update back.
class HttpUpdateService final : public UpdateService {
 public:
  HttpUpdateService(UpdaterConfig config, MinisignPublicKey key) : config_(std::move(config)), key_(key) {}

  Result<std::optional<AvailableUpdate>> check() override {
    using R = Result<std::optional<AvailableUpdate>>;
    auto body = http_get_text(config_.endpoint, options(false, kMaxManifest));
    if (!body.ok()) return R::failure(body.error());
    auto manifest = parse_release_manifest(*body);
    if (!manifest.ok()) return R::failure(manifest.error());
    const auto offered = parse_semver(manifest->version);
    const auto current = parse_semver(config_.current_version);
    if (!current) return R::failure(std::string(texts::kBadVersion) + config_.current_version);
    // `offered` needs no test because parse_release_manifest refuses versions that do not parse,
    // whereas the running version comes from the configuration and is tested above. An equal or
    // older release gives an empty optional, which is a success meaning no update.
    if (compare_semver(*offered, *current) <= 0) return std::optional<AvailableUpdate>{};
    auto package = manifest->packages.find(std::string(kPackageTarget));
    // A newer release without a package for this target is a failure, not the same answer as no
    // update.
    if (package == manifest->packages.end()) return R::failure(std::string(texts::kNoPackage) + std::string(kPackageTarget));
    if (!is_https_url(package->second.url)) return R::failure(std::string(texts::kNotHttps) + package->second.url);
    return std::optional<AvailableUpdate>(AvailableUpdate{manifest->version, manifest->notes, package->second});
  }

  Status download_and_install(const AvailableUpdate& update, const ChunkReport& on_chunk,
                              const std::function<void()>& on_downloaded) override {
    // Tested first, so that a folder that cannot be replaced is reported before anything is
    // downloaded.
    if (Status s = check_installable(config_.program.install_dir); !s.ok()) return s;
    auto file = PrivateFile::create(config_.work_dir);
    if (!file.ok()) return Status::failure(file.error());
    std::string write_error;
    bool first = true;
    // The callback can only answer whether to go on, so it leaves its reason in write_error for
    // the code after the transfer.
    Status got = http_get(update.package.url, options(true, kMaxPackage),
                          [&](std::string_view chunk, std::optional<std::uint64_t> total) {
                            // An announced size that does not fit is refused before a byte is kept.
                            if (first && total) {
                              if (Status room = check_room(config_.work_dir, *total); !room.ok()) {
                                write_error = room.error();
                                return false;
                              }
                            }
                            // The room is measured only before the first write. Later the bytes
                            // already stored would count twice: with 100 MB announced and 120
                            // free, a test after 50 MB would compare 100 with 70 and refuse.
                            first = false;
                            for (std::size_t done = 0; done < chunk.size();) {
                              const ssize_t w = ::write(file->fd(), chunk.data() + done, chunk.size() - done);
                              if (w < 0 && errno == EINTR) continue;
                              if (w < 0) {
                                write_error = fs_failure("package.zip").error();
                                if (total) write_error += std::string(texts::kPackageSize) + megabytes(*total) + ")";
                                return false;
                              }
                              done += static_cast<std::size_t>(w);
                            }
                            // Reported after the whole chunk is written, so progress does not run
                            // ahead of the file.
                            on_chunk(chunk.size(), total);
                            return true;
                          });
    // Looked at before `got`, so the caller reads the cause found in the callback, whatever
    // http_get answers for a transfer that was stopped.
    if (!write_error.empty()) return Status::failure(write_error);
    if (!got.ok()) return got;
    on_downloaded();
    // The mapping starts at offset 0 whatever position the writes left, so no seek is needed. It
    // is declared after `file` and therefore unmapped before the descriptor closes.
    Mapping map(file->fd());
    return install_package(key_, update, map.bytes(), config_.program);
  }

 private:
  // `stall` is set for the long package download only; it turns on the stall timeout and the least
  // average rate. The manifest request keeps the default rate of HttpOptions.
  HttpOptions options(bool stall, std::uint64_t max_bytes) const {
    HttpOptions o;
    o.timeout = config_.timeout;
    o.stall_timeout = stall;
    if (stall) o.min_average_rate = config_.min_download_rate;
    o.cancel = config_.cancel;
    o.ca_file = config_.ca_file;
    o.max_bytes = max_bytes;
    o.user_agent = "KAVEL DORUN/" + config_.current_version;
    return o;
  }

  UpdaterConfig config_;
  MinisignPublicKey key_;
};

}  // namespace

Result<std::unique_ptr<UpdateService>> make_update_service(const UpdaterConfig& config) {
  using R = Result<std::unique_ptr<UpdateService>>;
  // A bad endpoint or key fails here, before a service exists, so the methods can use both without
  // testing them again.
  if (!is_https_url(config.endpoint)) return R::failure(std::string(texts::kNotHttps) + config.endpoint);
  auto key = decode_minisign_public_key(config.public_key);
  if (!key.ok()) return R::failure(key.error());
  return std::unique_ptr<UpdateService>(std::make_unique<HttpUpdateService>(config, *key));
}

Status install_package(const MinisignPublicKey& key, const AvailableUpdate& update,
                       std::span<const std::uint8_t> package, const ProgramLocation& program) {
  auto sig = parse_minisign_signature(update.package.signature);
  if (!sig.ok()) return Status::failure(sig.error());
  auto comment = verify_minisign(key, *sig, package);
  if (!comment.ok()) return Status::failure(comment.error());
  // A valid signature shows who signed the bytes, not which release they are. Comparing the
  // versions refuses an older, correctly signed package offered under a newer number. The texts
  // must match exactly, and a comment without the field gives an empty text.
  if (const auto signed_as = signed_version(*comment); signed_as != update.version)
    return Status::failure(std::string(texts::kSignedVersionMismatch) + "«" + signed_as + "» en lugar de «" +
                           update.version + "»");
  // Made only after the checks above, so a refused package leaves no folder behind.
  auto staging = make_staging_folder(program.install_dir);
  if (!staging.ok()) return Status::failure(staging.error());
  const auto& folder = staging->path();
  // An error while removing the folder goes into `ec` and is dropped, so the caller still gets the
  // failure that led here. `folder` refers into `staging`, which outlives this lambda.
  auto discard = [&](Status failed) {
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
    return failed;
  };
  if (Status s = unpack_package(package, folder); !s.ok()) return discard(s);
  std::error_code ec;
  // symlink_status does not follow links, so a link under the program's name is refused. A missing
  // file is not a regular file either, which is why `ec` is not tested.
  if (!std::filesystem::is_regular_file(std::filesystem::symlink_status(folder / program.program_name, ec)))
    return discard(Status::failure(std::string(texts::kNoProgram) + program.program_name));
  if (Status s = swap_into_place(folder, program.install_dir); !s.ok()) return discard(s);
  return ok_status();
}

}  // namespace kavel::updates
