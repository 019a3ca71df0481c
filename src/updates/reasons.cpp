/*
 * Words system errors for the user and tests whether a folder's disk has room. The two-argument
 * check_room measures the free space and passes it to the three-argument one, which decides from
 * the given numbers alone.
 */
#include "updates/reasons.hpp"

#include <sys/statvfs.h>

#include <cerrno>
#include <utility>

#include "updates/texts.hpp"

namespace kavel::updates {

std::string system_reason(int err) {
  static constexpr std::pair<int, std::string_view> kReasons[] = {
      {ENOSPC, texts::kErrNoSpace},     {EDQUOT, texts::kErrQuota},           {EACCES, texts::kErrAccess},
      {EPERM, texts::kErrAccess},       {EROFS, texts::kErrReadOnly},         {ENOENT, texts::kErrNotFound},
      {EEXIST, texts::kErrExists},      {EIO, texts::kErrIo},                 {EMFILE, texts::kErrTooManyFiles},
      {ENFILE, texts::kErrTooManyFiles}, {ENAMETOOLONG, texts::kErrNameTooLong}, {ENOTDIR, texts::kErrNotFolder},
      {EFBIG, texts::kErrFileTooBig},   {ENOMEM, texts::kErrNoMemory},
  };
  // A code outside the table is reported by its number.
  for (const auto& [code, text] : kReasons)
    if (code == err) return std::string(text);
  return std::string(texts::kErrOther) + std::to_string(err);
}

std::string system_reason(const std::error_code& ec) {
  // Only these two categories carry errno values here. A number from another category could equal
  // an errno by chance, so it is not looked up.
  return ec.category() == std::generic_category() || ec.category() == std::system_category()
             ? system_reason(ec.value())
             : std::string(texts::kErrOther) + std::to_string(ec.value());
}

std::string megabytes(std::uint64_t bytes) {
  constexpr std::uint64_t kMb = 1024 * 1024;
  // One byte gives 0 + 1 = 1 MB and 2097152 bytes give exactly 2 MB. Dividing first avoids the
  // overflow that adding before the division could cause.
  return std::to_string(bytes / kMb + (bytes % kMb ? 1 : 0)) + " MB";
}

std::optional<std::uint64_t> free_bytes(const std::filesystem::path& folder) {
  struct statvfs st{};
  if (::statvfs(folder.c_str(), &st) != 0) return std::nullopt;
  // f_bavail leaves out the blocks reserved for root and is counted in units of f_frsize, not
  // f_bsize.
  return static_cast<std::uint64_t>(st.f_bavail) * static_cast<std::uint64_t>(st.f_frsize);
}

Status check_room(const std::filesystem::path& folder, std::uint64_t needed, std::optional<std::uint64_t> free) {
  // Unknown free space counts as enough, so a failed measurement does not block an install. An
  // exact fit passes.
  if (!free || needed <= *free) return ok_status();
  return Status::failure(std::string(texts::kNoRoom) + megabytes(needed) + std::string(texts::kNoRoomFree) +
                         megabytes(*free) + std::string(texts::kNoRoomIn) + folder.string());
}

Status check_room(const std::filesystem::path& folder, std::uint64_t needed) {
  return check_room(folder, needed, free_bytes(folder));
}

}  // namespace kavel::updates
