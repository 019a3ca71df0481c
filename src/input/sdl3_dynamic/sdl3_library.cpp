/*
 * Loads SDL3 at run time, so the program starts even where the library is absent. load_sdl3 builds
 * the candidate paths, and load_sdl3_from opens the first that loads, resolves every function and
 * initialises SDL. The resulting Sdl3Library owns the module and the open controllers, and its
 * release closes them before unloading. Failures come back as texts built from the dynamic
 * loader's message or SDL's own.
 */
#include "input/sdl3_dynamic/sdl3_library.hpp"

#include <dlfcn.h>

#include <array>
#include <cstring>
#include <system_error>
#include <utility>

#include "input/sdl3_dynamic/texts.hpp"

namespace kavel::sdl3 {
namespace {

std::string trim_ascii(std::string_view s) {
  const char* ws = " \t\n\r\f\v";
  auto b = s.find_first_not_of(ws);
  // Blank text returns here, which keeps npos out of the length sum below.
  if (b == std::string_view::npos) return {};
  auto e = s.find_last_not_of(ws);
  return std::string(s.substr(b, e - b + 1));
}

// Copies s, replacing every invalid UTF-8 sequence with U+FFFD.
std::string valid_utf8(std::string_view s) {
  static constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
  std::string out;
  out.reserve(s.size());
  std::size_t i = 0;
  while (i < s.size()) {
    const auto c = static_cast<unsigned char>(s[i]);
    std::size_t len = 0;
    // The smallest code point that needs this length; a lower result is an overlong form and is
    // refused, as C0 80 is, which decodes to 0.
    std::uint32_t min = 0;
    if (c < 0x80) {
      out.push_back(s[i++]);
      continue;
    } else if ((c & 0xE0) == 0xC0) {
      len = 2, min = 0x80;
    } else if ((c & 0xF0) == 0xE0) {
      len = 3, min = 0x800;
    } else if ((c & 0xF8) == 0xF0) {
      len = 4, min = 0x10000;
    }
    bool good = len != 0 && i + len <= s.size();
    // The mask keeps the payload bits of the lead byte: 0x1F for two bytes, 0x0F for three, 0x07
    // for four. C3 A9 gives 3, then 3 * 64 + 0x29 = 0xE9.
    std::uint32_t cp = good ? (c & (0x7F >> len)) : 0;
    for (std::size_t k = 1; good && k < len; ++k) {
      const auto cc = static_cast<unsigned char>(s[i + k]);
      if ((cc & 0xC0) != 0x80) good = false;
      cp = (cp << 6) | (cc & 0x3F);
    }
    if (good && (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))) good = false;
    if (good) {
      out.append(s.substr(i, len));
      i += len;
    } else {
      // One replacement stands for the bad byte and the continuation bytes after it. In E2 82 41
      // the first two become one U+FFFD and the "A" is kept.
      out.append(kReplacement);
      ++i;
      while (i < s.size() && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) ++i;
    }
  }
  return out;
}

// dlerror clears its message when read, so it is called once and the pointer kept.
std::string system_error_text(std::string_view base, std::string_view silent) {
  const char* e = dlerror();
  if (e == nullptr || *e == '\0') return std::string(silent);
  return std::string(base) + ": " + e;
}

}  // namespace

Sdl3Library::Sdl3Library(void* module, Sdl3Api api, std::string loaded_from)
    : module_(module), api_(api), loaded_from_(std::move(loaded_from)) {}

// A null module_ marks the moved-from object, whose release then does nothing, so the module is
// closed once.
Sdl3Library::Sdl3Library(Sdl3Library&& other) noexcept
    : module_(std::exchange(other.module_, nullptr)),
      api_(other.api_),
      open_devices_(std::move(other.open_devices_)),
      loaded_from_(std::move(other.loaded_from_)) {
  other.open_devices_.clear();
}

Sdl3Library& Sdl3Library::operator=(Sdl3Library&& other) noexcept {
  if (this != &other) {
    // The library held so far must go first, or its module and controllers would lose their only
    // owner.
    release();
    module_ = std::exchange(other.module_, nullptr);
    api_ = other.api_;
    open_devices_ = std::move(other.open_devices_);
    other.open_devices_.clear();
    loaded_from_ = std::move(other.loaded_from_);
  }
  return *this;
}

Sdl3Library::~Sdl3Library() { release(); }

void Sdl3Library::release() {
  if (module_ == nullptr) return;
  // The ids are copied because extracting entries during a walk over the map would invalidate its
  // iterator.
  std::vector<JoystickId> ids;
  ids.reserve(open_devices_.size());
  for (const auto& [id, _] : open_devices_) ids.push_back(id);
  for (JoystickId id : ids) {
    auto node = open_devices_.extract(id);
    OpenDevice& d = node.mapped();
    if (d.handle == nullptr) continue;
    if (d.kind == DeviceKind::Gamepad) {
      api_.CloseGamepad(static_cast<SdlGamepad*>(d.handle));
    } else {
      api_.CloseJoystick(static_cast<SdlJoystick*>(d.handle));
    }
  }
  // Comes after the closing, since the close functions live in this module. From here on, the
  // pointers in api_ must not be called.
  dlclose(module_);
  module_ = nullptr;
}

std::vector<std::string> sdl3_candidates(const std::optional<std::filesystem::path>& resource_dir,
                                         const std::optional<std::filesystem::path>& exe_dir) {
  const std::filesystem::path file{std::string(texts::kLibraryFile)};
  const std::filesystem::path sub{std::string(texts::kResourcesSubfolder)};
  std::vector<std::string> out;
  for (const auto* base : {&resource_dir, &exe_dir}) {
    // An empty folder would turn the "resources" candidate into a relative path, which dlopen
    // resolves against the working folder.
    if (!base->has_value() || (*base)->empty()) continue;
    out.push_back((**base / file).string());
    out.push_back((**base / sub / file).string());
  }
  out.emplace_back(texts::kLibraryFile);
  return out;
}

// Reads the Linux link to the running program. The error_code form does not throw; on failure the
// search just goes without this folder.
std::optional<std::filesystem::path> executable_dir() {
  std::error_code ec;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec || exe.empty()) return std::nullopt;
  return exe.parent_path();
}

Result<Sdl3Library> load_sdl3(const std::optional<std::filesystem::path>& resource_dir) {
  return load_sdl3_from(sdl3_candidates(resource_dir, executable_dir()));
}

Result<Sdl3Library> load_sdl3_from(const std::vector<std::string>& candidates) {
  void* module = nullptr;
  std::string loaded_from;
  std::string last_error;
  for (const auto& path : candidates) {
    // Drops any older message, so that the text read after a failure belongs to this attempt.
    dlerror();
    // RTLD_NOW makes missing dependencies fail here rather than at a later call; RTLD_LOCAL keeps
    // SDL's symbols from libraries loaded afterwards.
    module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module != nullptr) {
      loaded_from = path;
      break;
    }
    // Each failure overwrites the one before, so the final error names only the last candidate.
    last_error = path + ": " + system_error_text(texts::kLoadFailed, texts::kLoadFailedSilent);
  }
  if (module == nullptr) return Result<Sdl3Library>::failure(std::string(texts::kNotFound) + last_error);

  std::array<void*, kSymbolCount> entries{};
  for (std::size_t i = 0; i < kSymbolCount; ++i) {
    const std::string name(kSymbolNames[i]);
    dlerror();
    entries[i] = dlsym(module, name.c_str());
    if (entries[i] == nullptr) {
      // Read before dlclose, which can replace the loader's message.
      std::string why = system_error_text(texts::kLookupFailed, texts::kLookupFailedSilent);
      dlclose(module);
      return Result<Sdl3Library>::failure(std::string(texts::kMissingSymbol) + name + ": " + why);
    }
  }
  Sdl3Api api{};
  // Copies the addresses field by field in order, so kSymbolNames and the fields of Sdl3Api must
  // stay in step. The static_assert compares only sizes and would not notice two swapped names.
  std::memcpy(&api, entries.data(), sizeof(api));
  // From here lib owns the module, so later exits must not call dlclose themselves.
  Sdl3Library lib(module, api, std::move(loaded_from));

  // Set before Init so that the hint is in place when the subsystems start.
  api.SetHint(std::string(texts::kBackgroundHint).c_str(), "1");
  if (!api.Init(kInitFlags)) {
    // The text is copied out before the library that holds it is unloaded.
    std::string why = sdl_error_text(api);
    drop_sdl3_library(std::move(lib));
    return Result<Sdl3Library>::failure(std::string(texts::kInitFailed) + why);
  }
  api.UpdateGamepads();
  api.UpdateJoysticks();
  return lib;
}

// Taking the library by value does the work: the parameter's destructor releases it.
void drop_sdl3_library(Sdl3Library library) { (void)library; }

// Never returns an empty text; a null or blank message gives the fallback, where sdl_text gives
// none.
std::string sdl_error_text(const Sdl3Api& api) {
  const char* e = api.GetError();
  std::string t = e ? trim_ascii(valid_utf8(e)) : std::string();
  if (t.empty()) return std::string(texts::kUnknownSdlError);
  return t;
}

std::optional<std::string> sdl_text(const char* text) {
  if (text == nullptr) return std::nullopt;
  std::string t = trim_ascii(valid_utf8(text));
  if (t.empty()) return std::nullopt;
  return t;
}

}  // namespace kavel::sdl3
