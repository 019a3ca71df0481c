/*
 * Unpacks a ZIP held in memory into a folder, calling libzip through ZipLibrary. unpack_package
 * opens the archive, adds up the declared sizes to test the disk room, then takes the entries in
 * order: name, file type and declared size are checked before write_entry inflates the data. Two
 * limits hold together, the declared size of an entry and the total for the package. A failure
 * returns at once and leaves what was already written, so the caller has to remove the folder, as
 * install_package does.
 */
#include "updates/package.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "updates/reasons.hpp"
#include "updates/texts.hpp"
#include "updates/zip_library.hpp"

namespace kavel::updates {
namespace {

Status bad_entry(std::string_view name) { return Status::failure(std::string(texts::kBadEntry) + std::string(name)); }

// Discards the archive instead of closing it, because it is only read and has no changes to write
// back. The library must outlive the handle.
struct ZipCloser {
  const ZipLibrary* z;
  void operator()(zip_t* a) const { z->discard(a); }
};
struct ZipFileCloser {
  const ZipLibrary* z;
  void operator()(zip_file_t* f) const { z->fclose(f); }
};

// What the ZIP reader reports, in our words.
std::string zip_reason(const ZipLibrary& z, const zip_error_t* error) {
  // Without an error object the code becomes ZIP_ER_INTERNAL, which has no case of its own and is
  // reported by number.
  const int code = error ? z.error_code_zip(error) : ZIP_ER_INTERNAL;
  switch (code) {
    case ZIP_ER_NOZIP: return std::string(texts::kZipNotZip);
    case ZIP_ER_INCONS:
    case ZIP_ER_EOF:
    case ZIP_ER_ZLIB:
    case ZIP_ER_COMPRESSED_DATA:
    case ZIP_ER_MULTIDISK: return std::string(texts::kZipDamaged);
    case ZIP_ER_CRC: return std::string(texts::kZipChecksum);
    case ZIP_ER_COMPNOTSUPP:
    case ZIP_ER_ENCRNOTSUPP:
    case ZIP_ER_NOPASSWD: return std::string(texts::kZipUnsupported);
    case ZIP_ER_MEMORY: return std::string(texts::kErrNoMemory);
    default: return std::string(texts::kZipOther) + std::to_string(code);
  }
}
Status bad_archive(const ZipLibrary& z, const zip_error_t* error) {
  return Status::failure(std::string(texts::kBadArchive) + zip_reason(z, error));
}
Status fs_failure(const std::string& what, int err) {
  return Status::failure(std::string(texts::kFileSystem) + what + ": " + system_reason(err));
}

Status too_large() { return Status::failure(std::string(texts::kBadArchive) + std::string(texts::kUnpackedTooLarge)); }

// Writes the entry, counting the bytes it really inflates to: more than `limit` stops it.
Status write_entry(const ZipLibrary& z, zip_t* za, zip_uint64_t index, const std::filesystem::path& to, mode_t mode,
                   std::uint64_t limit, std::uint64_t& written) {
  std::unique_ptr<zip_file_t, ZipFileCloser> in(z.fopen_index(za, index, 0), ZipFileCloser{&z});
  if (!in) return bad_archive(z, z.get_error(za));
  // O_EXCL makes a second entry of the same name fail instead of overwriting the first, and
  // together with O_NOFOLLOW it keeps the write from going through a link already at that name.
  const int fd = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
  if (fd < 0) return fs_failure(to.string(), errno);
  std::vector<char> buf(1 << 16);
  Status result = ok_status();
  for (;;) {
    const zip_int64_t n = z.fread(in.get(), buf.data(), buf.size());
    if (n < 0) {
      result = bad_archive(z, z.file_get_error(in.get()));
      break;
    }
    if (n == 0) break;
    // `written` starts at 0 and stays within `limit`, so the subtraction cannot wrap. With a limit
    // of 100 and 90 written, a read of 11 bytes stops here before any of them reaches the file.
    if (static_cast<std::uint64_t>(n) > limit - written) {
      result = too_large();
      break;
    }
    written += static_cast<std::uint64_t>(n);
    // write may take fewer bytes than offered, so the rest is offered again from `done`; an
    // interrupted call is repeated.
    for (zip_int64_t done = 0; done < n;) {
      const ssize_t w = ::write(fd, buf.data() + done, static_cast<size_t>(n - done));
      if (w < 0) {
        if (errno == EINTR) continue;
        result = fs_failure(to.string(), errno);
        break;
      }
      done += w;
    }
    // The break above leaves only the write loop; this one ends the reading too.
    if (!result.ok()) break;
  }
  ::fchmod(fd, mode);
  // close can report a write error that was delayed, so it fails the entry as well, but it does
  // not replace an earlier cause.
  if (::close(fd) != 0 && result.ok()) result = fs_failure(to.string(), errno);
  return result;
}

}  // namespace

// Accepts relative names whose parts are neither empty, "." nor "..", so that joining one to a
// folder stays below it. "bin/app" and "lib/" pass; "/etc", "a//b" and "a/../b" are refused.
Status check_entry_name(std::string_view name) {
  if (name.empty() || name.front() == '/' || name.find('\\') != std::string_view::npos ||
      name.find('\0') != std::string_view::npos)
    return bad_entry(name);
  std::string_view rest = name;
  // Only one slash is dropped: "lib//" becomes "lib/", whose last part is empty and is refused
  // below.
  if (rest.back() == '/') rest.remove_suffix(1);  // a folder entry
  while (true) {
    auto slash = rest.find('/');
    auto part = rest.substr(0, slash);
    if (part.empty() || part == "." || part == "..") return bad_entry(name);
    if (slash == std::string_view::npos) return ok_status();
    rest.remove_prefix(slash + 1);
  }
}

Status unpack_package(std::span<const std::uint8_t> archive, const std::filesystem::path& folder,
                      std::uint64_t max_bytes) {
  const ZipLibrary* lib = zip_library();
  if (!lib) return Status::failure(std::string(texts::kZipReaderMissing) + kZipLibraryName);
  const ZipLibrary& z = *lib;
  zip_error_t error;
  z.error_init(&error);
  // The 0 tells libzip not to free the buffer. It reads from the caller's memory, which must stay
  // valid until the archive is discarded.
  zip_source_t* src = z.source_buffer_create(archive.data(), archive.size(), 0, &error);
  if (!src) {
    Status failed = bad_archive(z, &error);
    z.error_fini(&error);
    return failed;
  }
  std::unique_ptr<zip_t, ZipCloser> za(z.open_from_source(src, ZIP_RDONLY | ZIP_CHECKCONS, &error), ZipCloser{lib});
  if (!za) {
    // The message is built before error_fini clears the error. A failed open leaves the source
    // with us, while a successful one hands it to the archive, so it is freed only on this path.
    Status failed = bad_archive(z, &error);
    z.source_free(src);
    z.error_fini(&error);
    return failed;
  }
  z.error_fini(&error);
  const zip_int64_t count = z.get_num_entries(za.get(), 0);
  // The room the declared sizes need, told before anything is written.
  std::uint64_t declared_all = 0;
  // Capping a size at max_bytes keeps a huge declared value from wrapping the sum. Entries without
  // a known size add nothing here; they are limited while being written.
  for (zip_int64_t i = 0; i < count; ++i) {
    zip_stat_t st;
    if (z.stat_index(za.get(), static_cast<zip_uint64_t>(i), 0, &st) == 0 && (st.valid & ZIP_STAT_SIZE))
      declared_all += std::min<std::uint64_t>(st.size, max_bytes);
  }
  if (Status s = check_room(folder, std::min(declared_all, max_bytes)); !s.ok()) return s;
  std::uint64_t unpacked = 0;
  for (zip_int64_t i = 0; i < count; ++i) {
    const auto index = static_cast<zip_uint64_t>(i);
    zip_stat_t st;
    if (z.stat_index(za.get(), index, 0, &st) != 0 || !(st.valid & ZIP_STAT_NAME))
      return bad_archive(z, z.get_error(za.get()));
    const std::string name = st.name;
    if (Status s = check_entry_name(name); !s.ok()) return s;
    const bool is_folder = name.back() == '/';
    zip_uint8_t opsys = 0;
    zip_uint32_t attributes = 0;
    mode_t mode = 0;
    // A Unix entry keeps its mode in the upper 16 bits of the attributes. For other systems the
    // mode stays 0, which skips the type test below and gives files 0644.
    if (z.file_get_external_attributes(za.get(), index, 0, &opsys, &attributes) == 0 && opsys == ZIP_OPSYS_UNIX)
      mode = static_cast<mode_t>(attributes >> 16);
    const mode_t type = mode & S_IFMT;
    // Refuses links, devices and sockets, and also an entry whose type disagrees with its name,
    // such as a regular file named "lib/".
    if (type != 0 && type != (is_folder ? S_IFDIR : S_IFREG)) return bad_entry(name);
    const auto target = folder / std::filesystem::path(name).relative_path();
    std::error_code ec;
    if (is_folder) {
      std::filesystem::create_directories(target, ec);
      if (ec) return Status::failure(std::string(texts::kFileSystem) + target.string() + ": " + system_reason(ec));
      continue;
    }
    // The declared size is a first check and a cap; the bytes written are what count.
    const std::uint64_t declared = (st.valid & ZIP_STAT_SIZE) ? st.size : max_bytes - unpacked;
    // `unpacked` stays within max_bytes, so the difference cannot wrap. With a maximum of 100 and
    // 70 unpacked, an entry declaring 31 is refused before its file is created.
    if (declared > max_bytes - unpacked) return too_large();
    // An archive need not list a folder before the files in it, so the parents are made here.
    std::filesystem::create_directories(target.parent_path(), ec);
    if (ec) return Status::failure(std::string(texts::kFileSystem) + target.string() + ": " + system_reason(ec));
    std::uint64_t written = 0;
    // Only the execute bits of the stored mode matter: 0744 becomes 0755 and 0600 becomes 0644.
    // Set-user-id and similar bits are dropped.
    if (Status s = write_entry(z, za.get(), index, target, (mode & 0111) ? 0755 : 0644, declared, written); !s.ok())
      return s;
    unpacked += written;
  }
  return ok_status();
}

}  // namespace kavel::updates
