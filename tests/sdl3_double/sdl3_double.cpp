// A stand-in for libSDL3.so.0 exporting the functions the console uses, with devices and
// failures scripted through sdl3_double_control.h.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <mutex>
#include <string>
#include <vector>

#include "sdl3_double_control.h"

namespace {

// Keeps a set of pretend gamepads and joysticks in memory and answers SDL3's calls from it. One
// World holds the devices, open handles, hints, call counts, error text and scripted failures.
// Tests change it through the kavel_sdl3_double functions, or through a script file that is read
// again at every SDL_UpdateJoysticks. The exported functions take the world's mutex first, and the
// internal helpers rely on it being held. A handle stores a device's id and is looked up at each
// use, so a device can vanish or be replaced while it is open.
struct Device {
  bool gamepad = false;
  std::string name;
  bool has_name = false;
  uint16_t vendor = 0, product = 0;
  std::string serial;
  bool has_serial = false;
  std::vector<bool> buttons;
  std::vector<uint8_t> hats;
  std::vector<int16_t> axes;
};

// Holds the id and no pointer to the Device, because read_script replaces the whole map and would
// leave such a pointer dangling.
struct Handle {
  uint32_t id;
  bool gamepad;
};

struct World {
  std::mutex m;
  // Ordered by id, so SDL_GetJoysticks lists the devices in ascending order whatever the order in
  // which they were added.
  std::map<uint32_t, Device> devices;
  std::map<std::string, int> calls;
  std::map<std::string, std::string> hints;
  // Only the keys matter: a handle is open while it is in here, and the stored value is true for
  // each one.
  std::map<Handle*, bool> open;
  bool init_fails = false;
  std::string init_error;
  // Text of the latest failure. Calls that succeed do not clear it; it stays until another failure
  // or a reset.
  std::string error;
  uint32_t init_flags = 0;
  bool listing_fails = false;
  int failed_count = 0;
};

// Built at the first call, which the language makes safe between threads, and the same object is
// returned from then on.
World& world() {
  static World w;
  return w;
}

// Does not lock: the mutex is not recursive and the caller already holds it.
void count(const char* fn) { ++world().calls[fn]; }

Device* device_of(Handle* h) {
  if (h == nullptr) return nullptr;
  auto& w = world();
  // The pointer is looked up among the open handles before it is dereferenced, so one that was
  // closed is never read. Null comes back for a closed handle and also for an open one whose
  // device is gone.
  if (!w.open.count(h)) return nullptr;
  auto it = w.devices.find(h->id);
  return it == w.devices.end() ? nullptr : &it->second;
}

// The pointer leads into the device's own string, so it lasts only until that device is removed or
// replaced. An empty name that was set is returned as such; null means there is no name.
const char* name_for(uint32_t id) {
  auto& w = world();
  auto it = w.devices.find(id);
  if (it == w.devices.end() || !it->second.has_name) return nullptr;
  return it->second.name.c_str();
}

// Replaces the devices by those of the script file, when there is one (the world is locked).
void read_script(World& w) {
  const char* path = std::getenv("KAVEL_SDL3_DOUBLE_SCRIPT");
  // Without a script, or with one that cannot be opened, the world keeps what the control
  // functions set.
  if (path == nullptr || *path == 0) return;
  std::ifstream in(path);
  if (!in) return;
  // Collected apart and moved in at the end, so the file describes the full state: a device it
  // does not list disappears.
  std::map<uint32_t, Device> devices;
  bool fails = false;
  int failed_count = 0;
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream f(line);
    std::string word;
    f >> word;
    uint32_t id = 0;
    // As an example, "pad 3 1 00ff 0010 4 1 2 My Pad" is device 3, a gamepad with vendor 255,
    // product 16, four buttons, one hat and two axes. Lines with an unknown first word are
    // skipped.
    if (word == "pad") {
      Device d;
      int gamepad = 0, buttons = 0, hats = 0, axes = 0;
      std::string vendor, product;
      // Vendor and product are read as words because they are hexadecimal, which the stream would
      // not accept as plain numbers.
      f >> id >> gamepad >> vendor >> product >> buttons >> hats >> axes;
      // Takes the rest of the line after the blanks, so a name may contain spaces.
      std::getline(f >> std::ws, d.name);
      d.has_name = !d.name.empty();
      d.gamepad = gamepad != 0;
      d.vendor = static_cast<uint16_t>(std::stoul(vendor, nullptr, 16));
      d.product = static_cast<uint16_t>(std::stoul(product, nullptr, 16));
      // A negative count becomes 0; passed on as it is, it would turn into a huge unsigned size.
      d.buttons.assign(buttons > 0 ? buttons : 0, false);
      d.hats.assign(hats > 0 ? hats : 0, 0);
      d.axes.assign(axes > 0 ? axes : 0, 0);
      devices[id] = std::move(d);
    } else if (word == "down" && f >> id && devices.count(id)) {
      // Reads button numbers to the end of the line: "down 3 0 2" presses 0 and 2 of device 3. The
      // pad line must come earlier in the file, since unknown ids are skipped, as are numbers out
      // of range.
      for (int b; f >> b;)
        if (b >= 0 && b < (int)devices[id].buttons.size()) devices[id].buttons[b] = true;
    } else if (word == "hat" && f >> id && devices.count(id)) {
      int h = 0, mask = 0;
      f >> h >> mask;
      if (h >= 0 && h < (int)devices[id].hats.size()) devices[id].hats[h] = static_cast<uint8_t>(mask);
    } else if (word == "axis" && f >> id && devices.count(id)) {
      int a = 0, v = 0;
      f >> a >> v;
      if (a >= 0 && a < (int)devices[id].axes.size()) devices[id].axes[a] = static_cast<int16_t>(v);
    } else if (word == "fail") {
      fails = true;
      // After "fail 5", SDL_GetJoysticks returns null and reports 5. Pads in the same file are
      // still loaded and can be opened by id.
      f >> failed_count;
    }
  }
  // Pressed buttons, hats and axes are replaced as well, so a button is up again once its down
  // line is gone. A file without a fail line also ends a failure set by
  // kavel_sdl3_double_fail_listing.
  w.devices = std::move(devices);
  w.listing_fails = fails;
  w.failed_count = failed_count;
  if (fails) w.error = "listing failed";
}

}  // namespace

#define KAVEL_EXPORT extern "C" __attribute__((visibility("default")))

// ---- control ----
KAVEL_EXPORT void kavel_sdl3_double_reset(void) {
  auto& w = world();
  std::lock_guard l(w.m);
  // The world owns the handles, so those a test left open are freed here. Emptying the set
  // afterwards makes the getters treat such old pointers as closed.
  for (auto& [h, _] : w.open) delete h;
  w.open.clear();
  w.devices.clear();
  w.calls.clear();
  w.hints.clear();
  w.init_fails = false;
  w.init_error.clear();
  w.error.clear();
  w.init_flags = 0;
  w.listing_fails = false;
  w.failed_count = 0;
}
KAVEL_EXPORT void kavel_sdl3_double_fail_init(const char* error_text) {
  auto& w = world();
  std::lock_guard l(w.m);
  // A null text turns the failure off; any other text, even an empty one, makes SDL_Init fail from
  // then on.
  w.init_fails = error_text != nullptr;
  w.init_error = error_text ? error_text : "";
}
KAVEL_EXPORT void kavel_sdl3_double_add_device(uint32_t id, int is_gamepad, const char* name,
                                               uint16_t vendor, uint16_t product, const char* serial,
                                               int buttons, int hats, int axes) {
  auto& w = world();
  std::lock_guard l(w.m);
  Device d;
  d.gamepad = is_gamepad != 0;
  // Null and empty are kept apart: the flag remembers whether a name was given, and name_for
  // returns null only where it was not. The serial works the same way.
  d.has_name = name != nullptr;
  d.name = name ? name : "";
  d.vendor = vendor;
  d.product = product;
  d.has_serial = serial != nullptr;
  d.serial = serial ? serial : "";
  d.buttons.assign(buttons > 0 ? buttons : 0, false);
  d.hats.assign(hats > 0 ? hats : 0, 0);
  d.axes.assign(axes > 0 ? axes : 0, 0);
  // An id already in use gets the new device in its place, with all inputs at rest, and handles
  // open on that id now read it.
  w.devices[id] = std::move(d);
}
KAVEL_EXPORT void kavel_sdl3_double_remove_device(uint32_t id) {
  auto& w = world();
  std::lock_guard l(w.m);
  // Open handles are left alone: they still count as open and have to be closed, but their getters
  // answer as if there were no device.
  w.devices.erase(id);
}
KAVEL_EXPORT void kavel_sdl3_double_set_button(uint32_t id, int button, int pressed) {
  auto& w = world();
  std::lock_guard l(w.m);
  auto it = w.devices.find(id);
  // An unknown device or a button out of range is ignored without a sign, so a mistyped number
  // shows only as a button that never goes down.
  if (it != w.devices.end() && button >= 0 && button < (int)it->second.buttons.size())
    it->second.buttons[button] = pressed != 0;
}
KAVEL_EXPORT void kavel_sdl3_double_set_hat(uint32_t id, int hat, uint8_t mask) {
  auto& w = world();
  std::lock_guard l(w.m);
  auto it = w.devices.find(id);
  if (it != w.devices.end() && hat >= 0 && hat < (int)it->second.hats.size()) it->second.hats[hat] = mask;
}
KAVEL_EXPORT void kavel_sdl3_double_set_axis(uint32_t id, int axis, int16_t value) {
  auto& w = world();
  std::lock_guard l(w.m);
  auto it = w.devices.find(id);
  if (it != w.devices.end() && axis >= 0 && axis < (int)it->second.axes.size()) it->second.axes[axis] = value;
}
KAVEL_EXPORT void kavel_sdl3_double_fail_listing(int fail, int count) {
  auto& w = world();
  std::lock_guard l(w.m);
  w.listing_fails = fail != 0;
  // Passed on unchanged to the caller of SDL_GetJoysticks, so a test can pair the null list with
  // any count.
  w.failed_count = count;
  if (w.listing_fails) w.error = "listing failed";
}
KAVEL_EXPORT int kavel_sdl3_double_calls(const char* fn) {
  auto& w = world();
  std::lock_guard l(w.m);
  // The key is the exact function name given to LOCKED, and a name never called gives 0. The
  // control functions are not counted.
  auto it = w.calls.find(fn);
  return it == w.calls.end() ? 0 : it->second;
}
KAVEL_EXPORT const char* kavel_sdl3_double_hint(const char* name) {
  auto& w = world();
  std::lock_guard l(w.m);
  auto it = w.hints.find(name);
  // Null means that the hint was never set, while a hint set to null is stored as empty text. The
  // pointer lasts until the hint is changed or the world is reset.
  return it == w.hints.end() ? nullptr : it->second.c_str();
}
KAVEL_EXPORT uint32_t kavel_sdl3_double_init_flags(void) {
  auto& w = world();
  std::lock_guard l(w.m);
  return w.init_flags;
}
KAVEL_EXPORT int kavel_sdl3_double_open_count(void) {
  auto& w = world();
  std::lock_guard l(w.m);
  return (int)w.open.size();
}

// ---- SDL3 ----
#define LOCKED(fn)        \
  auto& w = world();      \
  std::lock_guard l(w.m); \
  count(fn)

KAVEL_EXPORT bool SDL_Init(uint32_t flags) {
  // LOCKED declares w and the guard in this function's own scope, so the mutex is held until the
  // return. The call is counted before any failure is decided, so failed calls count too.
  LOCKED("SDL_Init");
  // Stored before the failure test, so the flags of a refused start can be read as well.
  w.init_flags = flags;
  if (w.init_fails) {
    w.error = w.init_error;
    return false;
  }
  return true;
}
KAVEL_EXPORT bool SDL_SetHint(const char* name, const char* value) {
  LOCKED("SDL_SetHint");
  if (name) w.hints[name] = value ? value : "";
  return true;
}
KAVEL_EXPORT const char* SDL_GetError(void) {
  LOCKED("SDL_GetError");
  // Points into the world's own string, so a later failure may change or invalidate the text; a
  // caller that needs it longer has to copy it.
  return w.error.c_str();
}
KAVEL_EXPORT uint32_t* SDL_GetJoysticks(int* n) {
  LOCKED("SDL_GetJoysticks");
  if (w.listing_fails) {
    if (n) *n = w.failed_count;
    return nullptr;
  }
  // One element more than there are devices, for the closing 0, which also keeps the request above
  // zero bytes when there are none. It comes from malloc because SDL_free releases it with free.
  // Devices 3 and 7 give 3, 7, 0 and a count of 2.
  auto* ids = static_cast<uint32_t*>(std::malloc(sizeof(uint32_t) * (w.devices.size() + 1)));
  int k = 0;
  for (const auto& [id, _] : w.devices) ids[k++] = id;
  ids[k] = 0;
  if (n) *n = k;
  return ids;
}
KAVEL_EXPORT void SDL_free(void* p) {
  LOCKED("SDL_free");
  std::free(p);
}
KAVEL_EXPORT bool SDL_IsGamepad(uint32_t id) {
  LOCKED("SDL_IsGamepad");
  auto it = w.devices.find(id);
  return it != w.devices.end() && it->second.gamepad;
}
// Only counted. The script is read by SDL_UpdateJoysticks alone, so calling just this one changes
// no device.
KAVEL_EXPORT void SDL_UpdateGamepads(void) { LOCKED("SDL_UpdateGamepads"); }
KAVEL_EXPORT void SDL_UpdateJoysticks(void) {
  LOCKED("SDL_UpdateJoysticks");
  read_script(w);
}

static Handle* open_handle(uint32_t id, bool gamepad) {
  auto& w = world();
  auto it = w.devices.find(id);
  // A gamepad can also be opened as a joystick, but a plain joystick cannot be opened as a
  // gamepad. Opening a device twice gives two handles, each to be closed.
  if (it == w.devices.end() || (gamepad && !it->second.gamepad)) {
    w.error = "Device not found";
    return nullptr;
  }
  auto* h = new Handle{id, gamepad};
  w.open[h] = true;
  return h;
}
static void close_handle(Handle* h) {
  auto& w = world();
  // Deletes only what was still in the set, so a null, unknown or already closed handle does
  // nothing and none is freed twice.
  if (h && w.open.erase(h)) delete h;
}

KAVEL_EXPORT Handle* SDL_OpenGamepad(uint32_t id) {
  LOCKED("SDL_OpenGamepad");
  return open_handle(id, true);
}
KAVEL_EXPORT void SDL_CloseGamepad(Handle* h) {
  LOCKED("SDL_CloseGamepad");
  close_handle(h);
}
KAVEL_EXPORT bool SDL_GetGamepadButton(Handle* h, int b) {
  LOCKED("SDL_GetGamepadButton");
  Device* d = device_of(h);
  // Reads the same numbered list as SDL_GetJoystickButton; there is no mapping between the two
  // numberings.
  return d && b >= 0 && b < (int)d->buttons.size() && d->buttons[b];
}
KAVEL_EXPORT const char* SDL_GetGamepadNameForID(uint32_t id) {
  LOCKED("SDL_GetGamepadNameForID");
  return name_for(id);
}
KAVEL_EXPORT uint16_t SDL_GetGamepadVendorForID(uint32_t id) {
  LOCKED("SDL_GetGamepadVendorForID");
  auto it = w.devices.find(id);
  return it == w.devices.end() ? 0 : it->second.vendor;
}
KAVEL_EXPORT uint16_t SDL_GetGamepadProductForID(uint32_t id) {
  LOCKED("SDL_GetGamepadProductForID");
  auto it = w.devices.find(id);
  return it == w.devices.end() ? 0 : it->second.product;
}
KAVEL_EXPORT const char* SDL_GetGamepadSerial(Handle* h) {
  LOCKED("SDL_GetGamepadSerial");
  Device* d = device_of(h);
  // Null stands for a closed handle, a missing device and a device without a serial alike.
  return d && d->has_serial ? d->serial.c_str() : nullptr;
}
KAVEL_EXPORT Handle* SDL_OpenJoystick(uint32_t id) {
  LOCKED("SDL_OpenJoystick");
  return open_handle(id, false);
}
KAVEL_EXPORT void SDL_CloseJoystick(Handle* h) {
  LOCKED("SDL_CloseJoystick");
  close_handle(h);
}
KAVEL_EXPORT const char* SDL_GetJoystickNameForID(uint32_t id) {
  LOCKED("SDL_GetJoystickNameForID");
  return name_for(id);
}
KAVEL_EXPORT uint16_t SDL_GetJoystickVendorForID(uint32_t id) {
  LOCKED("SDL_GetJoystickVendorForID");
  auto it = w.devices.find(id);
  return it == w.devices.end() ? 0 : it->second.vendor;
}
KAVEL_EXPORT uint16_t SDL_GetJoystickProductForID(uint32_t id) {
  LOCKED("SDL_GetJoystickProductForID");
  auto it = w.devices.find(id);
  return it == w.devices.end() ? 0 : it->second.product;
}
KAVEL_EXPORT const char* SDL_GetJoystickSerial(Handle* h) {
  LOCKED("SDL_GetJoystickSerial");
  Device* d = device_of(h);
  return d && d->has_serial ? d->serial.c_str() : nullptr;
}
KAVEL_EXPORT int SDL_GetNumJoystickButtons(Handle* h) {
  LOCKED("SDL_GetNumJoystickButtons");
  Device* d = device_of(h);
  // -1 tells a closed handle or a removed device from a real device with no buttons, which gives
  // 0. Hats and axes are counted the same way.
  return d ? (int)d->buttons.size() : -1;
}
KAVEL_EXPORT bool SDL_GetJoystickButton(Handle* h, int b) {
  LOCKED("SDL_GetJoystickButton");
  Device* d = device_of(h);
  return d && b >= 0 && b < (int)d->buttons.size() && d->buttons[b];
}
KAVEL_EXPORT int SDL_GetNumJoystickHats(Handle* h) {
  LOCKED("SDL_GetNumJoystickHats");
  Device* d = device_of(h);
  return d ? (int)d->hats.size() : -1;
}
KAVEL_EXPORT uint8_t SDL_GetJoystickHat(Handle* h, int i) {
  LOCKED("SDL_GetJoystickHat");
  Device* d = device_of(h);
  // 0 is SDL's centred position, so a missing device or a hat out of range looks like one at rest.
  return d && i >= 0 && i < (int)d->hats.size() ? d->hats[i] : 0;
}
KAVEL_EXPORT int SDL_GetNumJoystickAxes(Handle* h) {
  LOCKED("SDL_GetNumJoystickAxes");
  Device* d = device_of(h);
  return d ? (int)d->axes.size() : -1;
}
#ifndef KAVEL_SDL3_DOUBLE_WITHOUT_AXIS
// Left out when KAVEL_SDL3_DOUBLE_WITHOUT_AXIS is defined, which gives a library that lacks this
// one symbol while SDL_GetNumJoystickAxes is still there.
KAVEL_EXPORT int16_t SDL_GetJoystickAxis(Handle* h, int i) {
  LOCKED("SDL_GetJoystickAxis");
  Device* d = device_of(h);
  return d && i >= 0 && i < (int)d->axes.size() ? d->axes[i] : 0;
}
#endif
