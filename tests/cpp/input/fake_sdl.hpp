/*
 * Answers SDL calls from one static world that tests edit directly between calls. Opening a device
 * puts its id in the world's open set and returns the id disguised as a pointer; each read through
 * that handle looks the id up again. Devices and open ids are kept apart, so erasing a device acts
 * like pulling its plug: reads stop finding it, but its handle still has to be closed. The world
 * outlives each test, so call reset before scripting a new one.
 */
#pragma once
// An in-process stand-in for the SDL entry points: scripted devices, their buttons, hats
// and axes, unopenable devices and failed listings. One world per test process.
#include <cstdint>
#include <cstdlib>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "input/sdl3_dynamic/sdl3_library.hpp"

namespace kavel::testing {

// Hats and axes absent from their maps read as 0, at rest. The down set is not limited by the
// button count, so a test can hold button 5 on a pad with 4 and see whether the reader stops at
// the count.
struct FakeDevice {
  bool gamepad = true;
  std::optional<std::string> name;
  std::uint16_t vendor = 0x054c, product = 0x0ce6;
  std::optional<std::string> serial;
  int buttons = 26, hats = 0, axes = 0;  // counts a joystick reports (may be negative)
  std::set<int> down;                    // buttons held
  std::map<int, std::uint8_t> hat;
  std::map<int, std::int16_t> axis;
  bool opens = true;
};

struct FakeSdl {
  std::map<std::uint32_t, FakeDevice> devices;
  bool listing_fails = false;
  int failed_count = 0;  // the count a failed listing reports
  std::string error = "joystick subsystem lost";
  std::set<std::uint32_t> open;
  // These count close calls by kind, which shows which of the two close functions was used.
  int closed_gamepads = 0, closed_joysticks = 0;

  static FakeSdl& world() {
    static FakeSdl w;
    return w;
  }
  // Assigns over the same object, so references to the world stay valid, but pointers to its
  // devices do not.
  static void reset() { world() = FakeSdl{}; }
};

namespace fake_detail {

using sdl3::JoystickId;
using sdl3::SdlGamepad;
using sdl3::SdlJoystick;

inline FakeSdl& w() { return FakeSdl::world(); }
// A handle is the instance id plus one, so null stays free.
template <class H>
H* handle(JoystickId id) {
  // The pointer is only a number and must never be dereferenced: id 7 travels as 8, and dev
  // subtracts the one again.
  return reinterpret_cast<H*>(static_cast<std::uintptr_t>(id) + 1);
}
template <class H>
FakeDevice* dev(H* h) {
  auto id = static_cast<JoystickId>(reinterpret_cast<std::uintptr_t>(h) - 1);
  auto it = w().devices.find(id);
  // Null both for a device that was erased and for a handle already closed, so callers see -1 for
  // counts, and buttons up.
  return it == w().devices.end() || !w().open.count(id) ? nullptr : &it->second;
}
// Needs no open handle, since names, vendors and products are asked for by id.
inline const FakeDevice* by_id(JoystickId id) {
  auto it = w().devices.find(id);
  return it == w().devices.end() ? nullptr : &it->second;
}
inline const char* name_of(JoystickId id) {
  const FakeDevice* d = by_id(id);
  return d && d->name ? d->name->c_str() : nullptr;
}
inline const char* serial_of(FakeDevice* d) { return d && d->serial ? d->serial->c_str() : nullptr; }
template <class H>
H* open_one(JoystickId id) {
  const FakeDevice* d = by_id(id);
  if (!d || !d->opens) return nullptr;
  // Opening an id twice keeps a single entry, so one close ends both.
  w().open.insert(id);
  return handle<H>(id);
}
template <class H>
void close_one(H* h) {
  // Touches only the open set, so it works for a device already erased.
  w().open.erase(static_cast<JoystickId>(reinterpret_cast<std::uintptr_t>(h) - 1));
}

}  // namespace fake_detail

inline sdl3::Sdl3Api fake_sdl_api() {
  using namespace fake_detail;
  sdl3::Sdl3Api api{};
  api.Init = [](std::uint32_t) { return true; };
  api.SetHint = [](const char*, const char*) { return true; };
  api.GetError = [] { return w().error.c_str(); };
  api.GetJoysticks = [](int* n) -> JoystickId* {
    // The count is written on failure too, so a test can pair a null listing with a misleading
    // number.
    if (w().listing_fails) {
      *n = w().failed_count;
      return nullptr;
    }
    // The extra slot keeps the size above zero: malloc(0) may return null, which would turn an
    // empty listing into a failed one. The caller releases the array through api.free.
    auto* ids = static_cast<JoystickId*>(std::malloc(sizeof(JoystickId) * (w().devices.size() + 1)));
    int k = 0;
    // The map is walked in key order, so ids come out ascending whatever order they were added in.
    for (const auto& [id, _] : w().devices) ids[k++] = id;
    *n = k;
    return ids;
  };
  api.free = [](void* p) { std::free(p); };
  api.IsGamepad = [](JoystickId id) { return by_id(id) && by_id(id)->gamepad; };
  api.UpdateGamepads = [] {};
  api.UpdateJoysticks = [] {};
  api.OpenGamepad = [](JoystickId id) { return open_one<SdlGamepad>(id); };
  api.CloseGamepad = [](SdlGamepad* h) {
    ++w().closed_gamepads;
    close_one(h);
  };
  api.GetGamepadButton = [](SdlGamepad* h, int b) { return dev(h) && dev(h)->down.count(b) > 0; };
  api.GetGamepadNameForID = name_of;
  api.GetGamepadVendorForID = [](JoystickId id) -> std::uint16_t { return by_id(id) ? by_id(id)->vendor : 0; };
  api.GetGamepadProductForID = [](JoystickId id) -> std::uint16_t { return by_id(id) ? by_id(id)->product : 0; };
  api.GetGamepadSerial = [](SdlGamepad* h) { return serial_of(dev(h)); };
  api.OpenJoystick = [](JoystickId id) { return open_one<SdlJoystick>(id); };
  api.CloseJoystick = [](SdlJoystick* h) {
    ++w().closed_joysticks;
    close_one(h);
  };
  api.GetJoystickNameForID = name_of;
  api.GetJoystickVendorForID = api.GetGamepadVendorForID;
  api.GetJoystickProductForID = api.GetGamepadProductForID;
  api.GetJoystickSerial = [](SdlJoystick* h) { return serial_of(dev(h)); };
  api.GetNumJoystickButtons = [](SdlJoystick* h) { return dev(h) ? dev(h)->buttons : -1; };
  api.GetJoystickButton = [](SdlJoystick* h, int b) { return dev(h) && dev(h)->down.count(b) > 0; };
  api.GetNumJoystickHats = [](SdlJoystick* h) { return dev(h) ? dev(h)->hats : -1; };
  api.GetJoystickHat = [](SdlJoystick* h, int i) -> std::uint8_t {
    auto* d = dev(h);
    // The index is not checked against the hat count, so a test can see whether the reader keeps
    // to its own limit.
    return d && d->hat.count(i) ? d->hat.at(i) : 0;
  };
  api.GetNumJoystickAxes = [](SdlJoystick* h) { return dev(h) ? dev(h)->axes : -1; };
  api.GetJoystickAxis = [](SdlJoystick* h, int i) -> std::int16_t {
    auto* d = dev(h);
    return d && d->axis.count(i) ? d->axis.at(i) : 0;
  };
  return api;
}

}  // namespace kavel::testing
