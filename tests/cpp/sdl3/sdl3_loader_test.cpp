#include <dlfcn.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "input/sdl3_dynamic/sdl3_library.hpp"
#include "input/sdl3_dynamic/texts.hpp"
#include "sdl3_double_control.h"

namespace fs = std::filesystem;
using namespace kavel::sdl3;

namespace {

const fs::path kDoubles = KAVEL_SDL3_DOUBLE_DIR;
const std::string kFile(texts::kLibraryFile);

// The control side of the double loaded from a folder; the same instance the loader gets.
struct DoubleControl {
  void* handle = nullptr;
  explicit DoubleControl(const fs::path& dir) {
    // Opening a library that is already loaded adds a reference to the same instance, so the
    // loader and this handle share one set of counters. They stay readable after the loader has
    // let go.
    handle = dlopen((dir / kFile).c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle) fn<void (*)()>("kavel_sdl3_double_reset")();
  }
  ~DoubleControl() {
    if (handle) dlclose(handle);
  }
  // The caller supplies the function pointer type, and nothing checks it against the symbol, so it
  // must match the double's signature exactly.
  template <class F>
  F fn(const char* name) {
    return reinterpret_cast<F>(dlsym(handle, name));
  }
  int calls(const char* name) { return fn<int (*)(const char*)>("kavel_sdl3_double_calls")(name); }
  int open_count() { return fn<int (*)()>("kavel_sdl3_double_open_count")(); }
};

// An empty folder, so a candidate path inside it names a file that does not exist unless the test
// writes one.
struct TempDir {
  fs::path path;
  TempDir() {
    char tmpl[] = "/tmp/kavel-sdl3-XXXXXX";
    path = mkdtemp(tmpl);
  }
  ~TempDir() { fs::remove_all(path); }
};

}  // namespace

TEST(Sdl3Candidates, ResourceThenExecutableThenBareName) {
  auto c = sdl3_candidates(fs::path("/opt/res"), fs::path("/opt/bin"));
  std::vector<std::string> want = {"/opt/res/libSDL3.so.0", "/opt/res/resources/libSDL3.so.0",
                                   "/opt/bin/libSDL3.so.0", "/opt/bin/resources/libSDL3.so.0",
                                   "libSDL3.so.0"};
  EXPECT_EQ(c, want);
}

TEST(Sdl3Candidates, MissingFoldersAreSkippedAndTheWorkingFolderIsNeverSearched) {
  EXPECT_EQ(sdl3_candidates(std::nullopt, std::nullopt), std::vector<std::string>{"libSDL3.so.0"});
  auto c = sdl3_candidates(std::nullopt, fs::path("/opt/bin"));
  // Two paths for the folder given, then the bare name.
  ASSERT_EQ(c.size(), 3u);
  EXPECT_EQ(c[0], "/opt/bin/libSDL3.so.0");
  // A name without a slash is looked up by the system's library search, whereas a relative path
  // with one would depend on the working folder. Each candidate must therefore be absolute or the
  // bare name.
  for (const auto& p : sdl3_candidates(fs::path("/r"), fs::path("/b")))
    EXPECT_TRUE(p == kFile || p.front() == '/') << p;
}

TEST(Sdl3Loader, LoadsTheFirstCandidateThatExistsAndInitialises) {
  DoubleControl ctl(kDoubles / "full");
  ASSERT_NE(ctl.handle, nullptr);
  TempDir empty;
  const std::string good = (kDoubles / "full" / kFile).string();
  // The first two paths do not exist, so the third must be used, and the bare name after it must
  // not be reached.
  auto lib = load_sdl3_from({(empty.path / kFile).string(), (empty.path / "resources" / kFile).string(),
                             good, kFile});
  ASSERT_TRUE(lib.ok()) << lib.error();
  EXPECT_EQ(lib->loaded_from(), good);
  EXPECT_TRUE(lib->open_devices().empty());
  EXPECT_EQ(ctl.calls("SDL_Init"), 1);
  EXPECT_EQ(ctl.fn<uint32_t (*)()>("kavel_sdl3_double_init_flags")(), 0x6200u);
  EXPECT_STREQ(ctl.fn<const char* (*)(const char*)>("kavel_sdl3_double_hint")(
                   "SDL_JOYSTICK_ALLOW_BACKGROUND_EVENTS"),
               "1");
  // One update of each kind is made by the load itself, before a caller has polled anything.
  EXPECT_EQ(ctl.calls("SDL_UpdateGamepads"), 1);
  EXPECT_EQ(ctl.calls("SDL_UpdateJoysticks"), 1);
}

TEST(Sdl3Loader, ResourceFolderIsTheFirstPlaceLooked) {
  DoubleControl ctl(kDoubles / "full");
  auto lib = load_sdl3(kDoubles / "full");
  ASSERT_TRUE(lib.ok()) << lib.error();
  EXPECT_EQ(lib->loaded_from(), (kDoubles / "full" / kFile).string());
}

TEST(Sdl3Loader, NothingLoadsReportsTheLastCandidateOnly) {
  TempDir empty;
  auto lib = load_sdl3_from({(empty.path / kFile).string(), "/nonexistent-kavel/libSDL3.so.0"});
  ASSERT_FALSE(lib.ok());
  const std::string prefix = "SDL3 no encontrado. /nonexistent-kavel/libSDL3.so.0: dlopen failed: ";
  EXPECT_EQ(lib.error().rfind(prefix, 0), 0u) << lib.error();
  // The first candidate failed as well, but its folder must not appear in the message.
  EXPECT_EQ(lib.error().find(empty.path.string()), std::string::npos);
}

TEST(Sdl3Loader, DamagedCandidateIsSkipped) {
  TempDir dir;
  // The file exists under the right name, so checking for existence would not be enough; dlopen
  // has to reject it before the next candidate is tried.
  std::ofstream(dir.path / kFile) << "not a library";
  DoubleControl ctl(kDoubles / "full");
  auto lib = load_sdl3_from({(dir.path / kFile).string(), (kDoubles / "full" / kFile).string()});
  ASSERT_TRUE(lib.ok()) << lib.error();
}

TEST(Sdl3Loader, MissingFunctionNamesItAndUnloads) {
  // No DoubleControl here: its handle would keep the library resident and spoil the last check.
  const fs::path path = kDoubles / "missing_axis" / kFile;
  auto lib = load_sdl3_from({path.string()});
  ASSERT_FALSE(lib.ok());
  EXPECT_EQ(lib.error().rfind("Falta símbolo SDL SDL_GetJoystickAxis: dlsym failed", 0), 0u) << lib.error();
  // Unloaded: nothing else holds the library, so it is no longer resident.
  EXPECT_EQ(dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD), nullptr);
}

TEST(Sdl3Loader, InitFailureGivesTheSdlErrorAndReleases) {
  struct Case {
    const char* sdl_error;
    std::string want;
  };
  // The first error is trimmed before it is shown; the second is blank after trimming and is
  // replaced by a fixed text.
  for (const Case& c : {Case{"  no joystick subsystem \n", "SDL_Init falló: no joystick subsystem"},
                        Case{"   ", "SDL_Init falló: Error SDL3 desconocido"}}) {
    DoubleControl ctl(kDoubles / "full");
    // Set after the constructor's reset and before the load, so that the SDL_Init call inside the
    // load is the one that fails.
    ctl.fn<void (*)(const char*)>("kavel_sdl3_double_fail_init")(c.sdl_error);
    auto lib = load_sdl3_from({(kDoubles / "full" / kFile).string()});
    ASSERT_FALSE(lib.ok());
    EXPECT_EQ(lib.error(), c.want);
    EXPECT_EQ(ctl.calls("SDL_UpdateGamepads"), 0);
  }
}

TEST(Sdl3Loader, ReleaseClosesEveryOpenDeviceWithItsOwnKind) {
  DoubleControl ctl(kDoubles / "full");
  auto add = ctl.fn<void (*)(uint32_t, int, const char*, uint16_t, uint16_t, const char*, int, int, int)>(
      "kavel_sdl3_double_add_device");
  add(1, 1, "Pad", 0x054c, 0x0ce6, nullptr, 16, 0, 0);
  add(2, 0, "Stick", 0x1a2b, 0x00c4, "SN", 8, 1, 2);
  auto lib = load_sdl3_from({(kDoubles / "full" / kFile).string()});
  ASSERT_TRUE(lib.ok()) << lib.error();
  const Sdl3Api& api = lib->api();
  // The stored kind decides which close function the release uses, so it has to match the function
  // that opened the device.
  lib->open_devices()[1] = OpenDevice{DeviceKind::Gamepad, api.OpenGamepad(1)};
  lib->open_devices()[2] = OpenDevice{DeviceKind::Joystick, api.OpenJoystick(2)};
  ASSERT_EQ(ctl.open_count(), 2);
  // The library object is moved in and is not used again, nor is api. The control handle still
  // holds the double, so the close counters can be read afterwards.
  drop_sdl3_library(std::move(lib.value()));
  EXPECT_EQ(ctl.calls("SDL_CloseGamepad"), 1);
  EXPECT_EQ(ctl.calls("SDL_CloseJoystick"), 1);
  EXPECT_EQ(ctl.open_count(), 0);
}

TEST(Sdl3Text, TrimsAndRefusesBlank) {
  EXPECT_EQ(sdl_text(nullptr), std::nullopt);
  EXPECT_EQ(sdl_text(" \t "), std::nullopt);
  EXPECT_EQ(sdl_text("  Pad Pro 2 (USB) "), "Pad Pro 2 (USB)");
  // A byte that is not valid UTF-8 becomes the replacement character U+FFFD, three bytes long,
  // while the valid two-byte letter in the next check passes unchanged.
  EXPECT_EQ(sdl_text("Pad\xff"), "Pad\xEF\xBF\xBD");
  EXPECT_EQ(sdl_text("Mando \xC3\xB1"), "Mando \xC3\xB1");
}
