#pragma once
// The updater: checks the release manifest, downloads the package once into a private
// file, verifies its signature and installs it by swapping the install folder.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "core/result.hpp"
#include "updates/install_tree.hpp"
#include "updates/manifest.hpp"
#include "updates/minisign.hpp"

namespace kavel::updates {

// A download far slower than this fails by itself: 4 KiB/s lets a 10 MiB package take about
// 42 minutes, while a trickle of a few bytes a second ends right after the first time-out.
inline constexpr std::uint64_t kMinDownloadRate = 4096;

struct AvailableUpdate {
  std::string version;
  std::optional<std::string> notes;
  ReleasePackage package;
};

using ChunkReport = std::function<void(std::uint64_t chunk, std::optional<std::uint64_t> total)>;

class UpdateService {
 public:
  virtual ~UpdateService() = default;
  virtual Result<std::optional<AvailableUpdate>> check() = 0;
  // Reports every received chunk, then the end of the download, then verifies and installs.
  virtual Status download_and_install(const AvailableUpdate& update, const ChunkReport& on_chunk,
                                      const std::function<void()>& on_downloaded) = 0;
};

struct UpdaterConfig {
  std::string endpoint;
  std::string public_key;  // Base64 of the key file's two lines
  std::string ca_file;     // empty: the system's CA store
  std::string current_version;
  std::chrono::milliseconds timeout{20000};
  ProgramLocation program;
  std::filesystem::path work_dir;  // where the package is downloaded
  // The package download: after `timeout`, at least this rate on average (bytes a second).
  std::uint64_t min_download_rate = kMinDownloadRate;
  const std::atomic<bool>* cancel = nullptr;  // true: every request of this updater stops
};

Result<std::unique_ptr<UpdateService>> make_update_service(const UpdaterConfig& config);

// Verifies `package` against `key` and the offered version, unpacks it beside the install
// folder and swaps it in. On any failure the install folder is left as it was.
Status install_package(const MinisignPublicKey& key, const AvailableUpdate& update,
                       std::span<const std::uint8_t> package, const ProgramLocation& program);

}  // namespace kavel::updates
