#pragma once
// Run-time loader of SDL3: finds libSDL3.so.0, resolves the functions the controller
// thread uses by name and initialises the joystick, gamepad and event subsystems.
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"

namespace kavel::sdl3 {

using JoystickId = std::uint32_t;
struct SdlGamepad;   // opaque SDL_Gamepad
struct SdlJoystick;  // opaque SDL_Joystick

inline constexpr std::uint32_t kInitJoystick = 0x200;
inline constexpr std::uint32_t kInitGamepad = 0x2000;
inline constexpr std::uint32_t kInitEvents = 0x4000;
inline constexpr std::uint32_t kInitFlags = kInitJoystick | kInitGamepad | kInitEvents;

// The entry points, in lookup order (SDL3's published signatures).
struct Sdl3Api {
  bool (*Init)(std::uint32_t flags);
  bool (*SetHint)(const char* name, const char* value);
  const char* (*GetError)();
  JoystickId* (*GetJoysticks)(int* count);
  void (*free)(void* mem);
  bool (*IsGamepad)(JoystickId id);
  void (*UpdateGamepads)();
  void (*UpdateJoysticks)();
  SdlGamepad* (*OpenGamepad)(JoystickId id);
  void (*CloseGamepad)(SdlGamepad* pad);
  bool (*GetGamepadButton)(SdlGamepad* pad, int button);
  const char* (*GetGamepadNameForID)(JoystickId id);
  std::uint16_t (*GetGamepadVendorForID)(JoystickId id);
  std::uint16_t (*GetGamepadProductForID)(JoystickId id);
  const char* (*GetGamepadSerial)(SdlGamepad* pad);
  SdlJoystick* (*OpenJoystick)(JoystickId id);
  void (*CloseJoystick)(SdlJoystick* stick);
  const char* (*GetJoystickNameForID)(JoystickId id);
  std::uint16_t (*GetJoystickVendorForID)(JoystickId id);
  std::uint16_t (*GetJoystickProductForID)(JoystickId id);
  const char* (*GetJoystickSerial)(SdlJoystick* stick);
  int (*GetNumJoystickButtons)(SdlJoystick* stick);
  bool (*GetJoystickButton)(SdlJoystick* stick, int button);
  int (*GetNumJoystickHats)(SdlJoystick* stick);
  std::uint8_t (*GetJoystickHat)(SdlJoystick* stick, int hat);
  int (*GetNumJoystickAxes)(SdlJoystick* stick);
  std::int16_t (*GetJoystickAxis)(SdlJoystick* stick, int axis);
};

// The names looked up, in the order of the fields above.
inline constexpr std::string_view kSymbolNames[] = {
    "SDL_Init", "SDL_SetHint", "SDL_GetError", "SDL_GetJoysticks", "SDL_free", "SDL_IsGamepad",
    "SDL_UpdateGamepads", "SDL_UpdateJoysticks", "SDL_OpenGamepad", "SDL_CloseGamepad",
    "SDL_GetGamepadButton", "SDL_GetGamepadNameForID", "SDL_GetGamepadVendorForID",
    "SDL_GetGamepadProductForID", "SDL_GetGamepadSerial", "SDL_OpenJoystick", "SDL_CloseJoystick",
    "SDL_GetJoystickNameForID", "SDL_GetJoystickVendorForID", "SDL_GetJoystickProductForID",
    "SDL_GetJoystickSerial", "SDL_GetNumJoystickButtons", "SDL_GetJoystickButton",
    "SDL_GetNumJoystickHats", "SDL_GetJoystickHat", "SDL_GetNumJoystickAxes", "SDL_GetJoystickAxis"};
inline constexpr std::size_t kSymbolCount = std::size(kSymbolNames);
static_assert(sizeof(Sdl3Api) == kSymbolCount * sizeof(void*));

enum class DeviceKind { Gamepad, Joystick };

// One opened controller. The controller thread keeps its latest status beside it.
struct OpenDevice {
  DeviceKind kind = DeviceKind::Joystick;
  void* handle = nullptr;  // SdlGamepad* or SdlJoystick*
};

// The loaded library. Movable, not copyable; the destructor releases it.
class Sdl3Library {
 public:
  Sdl3Library(Sdl3Library&& other) noexcept;
  Sdl3Library& operator=(Sdl3Library&& other) noexcept;
  Sdl3Library(const Sdl3Library&) = delete;
  Sdl3Library& operator=(const Sdl3Library&) = delete;
  ~Sdl3Library();

  const Sdl3Api& api() const { return api_; }
  std::map<JoystickId, OpenDevice>& open_devices() { return open_devices_; }
  const std::map<JoystickId, OpenDevice>& open_devices() const { return open_devices_; }
  // The path the library was loaded from (the bare file name when the system found it).
  const std::string& loaded_from() const { return loaded_from_; }

 private:
  friend Result<Sdl3Library> load_sdl3_from(const std::vector<std::string>& candidates);
  Sdl3Library(void* module, Sdl3Api api, std::string loaded_from);
  void release();

  void* module_ = nullptr;
  Sdl3Api api_{};
  std::map<JoystickId, OpenDevice> open_devices_;
  std::string loaded_from_;
};

// The candidate paths in search order: the resource folder (directly, then below
// "resources"), the executable's folder (the same two), then the bare file name, which
// leaves the search to the system's library path. The working folder is never searched.
std::vector<std::string> sdl3_candidates(const std::optional<std::filesystem::path>& resource_dir,
                                         const std::optional<std::filesystem::path>& exe_dir);

// The folder of the running executable, when the system tells it.
std::optional<std::filesystem::path> executable_dir();

// Loads SDL3 from the standard candidates.
Result<Sdl3Library> load_sdl3(const std::optional<std::filesystem::path>& resource_dir);
// Loads SDL3 trying exactly these candidates, in order.
Result<Sdl3Library> load_sdl3_from(const std::vector<std::string>& candidates);

// Releases a library: closes every open device with the close function of its kind,
// then unloads it. SDL's own shutdown is never called.
void drop_sdl3_library(Sdl3Library library);

// SDL_GetError trimmed; "Error SDL3 desconocido" when that leaves nothing.
std::string sdl_error_text(const Sdl3Api& api);
// A text from SDL: none for null or blank, else the trimmed text with invalid UTF-8 replaced.
std::optional<std::string> sdl_text(const char* text);

}  // namespace kavel::sdl3
