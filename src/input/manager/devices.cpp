/*
 * Keeps a table of open controller handles in step with what SDL lists and polls each one for its
 * held codes. refresh_devices drives the rest: it lists, closes, opens and describes, then reads.
 * The caller keeps the two maps between calls and passes them together, since they must hold the
 * same ids. A device is described once, when opened; later refreshes replace just its pressed
 * codes.
 */
#include "input/manager/devices.hpp"

#include <algorithm>

namespace kavel::input {

using sdl3::DeviceKind;
using sdl3::SdlGamepad;
using sdl3::SdlJoystick;

std::optional<std::vector<JoystickId>> list_joysticks(const sdl3::Sdl3Api& api) {
  // The button, hat and axis reads that follow return the state as of these updates.
  api.UpdateGamepads();
  api.UpdateJoysticks();
  int count = 0;
  JoystickId* ids = api.GetJoysticks(&count);
  if (!ids) return std::nullopt;
  std::vector<JoystickId> out;
  if (count > 0) out.assign(ids, ids + count);
  // SDL hands over ownership of the array, so it is copied and then released with SDL's own free,
  // also when the count is 0.
  api.free(ids);
  return out;
}

std::vector<std::uint16_t> read_codes(const sdl3::Sdl3Api& api, const sdl3::OpenDevice& device) {
  std::vector<std::uint16_t> codes;
  if (device.kind == DeviceKind::Gamepad) {
    auto* pad = static_cast<SdlGamepad*>(device.handle);
    // For a gamepad the code is SDL's button index, and its axes are not read here.
    for (int b = 0; b < kGamepadButtons; ++b)
      if (api.GetGamepadButton(pad, b)) codes.push_back(static_cast<std::uint16_t>(b));
    return codes;
  }
  auto* stick = static_cast<SdlJoystick*>(device.handle);
  // SDL reports a failed count as a negative number, which the clamp turns into no buttons; the
  // upper limit bounds the codes a device can produce.
  const int buttons = std::clamp(api.GetNumJoystickButtons(stick), 0, kJoystickButtonsMax);
  for (int b = 0; b < buttons; ++b)
    if (api.GetJoystickButton(stick, b)) codes.push_back(static_cast<std::uint16_t>(b));
  const int hats = std::clamp(api.GetNumJoystickHats(stick), 0, kJoystickHatsMax);
  for (int h = 0; h < hats; ++h) hat_codes(h, api.GetJoystickHat(stick, h), codes);
  const int axes = std::clamp(api.GetNumJoystickAxes(stick), 0, kJoystickAxesMax);
  for (int a = 0; a < axes; ++a) axis_codes(a, api.GetJoystickAxis(stick, a), codes);
  return codes;
}

InputDeviceStatus describe_device(const sdl3::Sdl3Api& api, JoystickId id, const sdl3::OpenDevice& device) {
  const bool gamepad = device.kind == DeviceKind::Gamepad;
  InputDeviceStatus s;
  s.instanceId = id;
  s.isGamepad = gamepad;
  s.backend = std::string(gamepad ? kGamepadBackend : kJoystickBackend);
  s.name = sdl3::sdl_text(gamepad ? api.GetGamepadNameForID(id) : api.GetJoystickNameForID(id))
               .value_or(std::string(gamepad ? kGamepadDefaultName : kJoystickDefaultName));
  s.vendorId = gamepad ? api.GetGamepadVendorForID(id) : api.GetJoystickVendorForID(id);
  s.productId = gamepad ? api.GetGamepadProductForID(id) : api.GetJoystickProductForID(id);
  // The serial is read from the open handle, while name, vendor and product are asked by id, so
  // the device must be open before this call.
  s.serial = sdl3::sdl_text(gamepad ? api.GetGamepadSerial(static_cast<SdlGamepad*>(device.handle))
                                    : api.GetJoystickSerial(static_cast<SdlJoystick*>(device.handle)));
  // Built from the fields above, so they must be filled in first.
  s.stableId = stable_device_id(s.vendorId, s.productId, s.serial, s.name, id);
  s.connected = true;
  return s;
}

DeviceRefresh refresh_devices(const sdl3::Sdl3Api& api, OpenDevices& open, DeviceStatuses& statuses) {
  DeviceRefresh out;
  auto listed = list_joysticks(api);
  if (!listed) {
    // Read at once, before another SDL call can replace the error text; both maps stay as they
    // were.
    out.error = sdl3::sdl_error_text(api);
    return out;
  }
  // Close what SDL no longer lists (ids first, then each one).
  std::vector<JoystickId> gone;
  // Ids are collected first because erasing from the map inside this loop would invalidate its
  // iterator.
  for (const auto& [id, _] : open)
    if (std::find(listed->begin(), listed->end(), id) == listed->end()) gone.push_back(id);
  for (JoystickId id : gone) {
    // Copied before the erase, since the handle is still needed to close the device.
    sdl3::OpenDevice d = open[id];
    open.erase(id);
    statuses.erase(id);
    if (d.kind == DeviceKind::Gamepad) api.CloseGamepad(static_cast<SdlGamepad*>(d.handle));
    else api.CloseJoystick(static_cast<SdlJoystick*>(d.handle));
  }
  // Open what is new; a device that does not open is tried again next time.
  for (JoystickId id : *listed) {
    if (open.count(id)) continue;
    sdl3::OpenDevice d;
    // The kind is stored with the untyped handle because it later selects the matching cast, read
    // and close calls.
    if (api.IsGamepad(id)) {
      d.kind = DeviceKind::Gamepad;
      d.handle = api.OpenGamepad(id);
    } else {
      d.kind = DeviceKind::Joystick;
      d.handle = api.OpenJoystick(id);
    }
    // Nothing is stored for a failed open, so the id still counts as new and the two maps stay
    // paired.
    if (!d.handle) continue;
    open[id] = d;
    statuses[id] = describe_device(api, id, d);
  }
  for (auto& [id, device] : open) {
    // Finds the entry made at opening, so the name and ids are kept and the codes are overwritten,
    // not added to.
    InputDeviceStatus& s = statuses[id];
    s.pressedCodes = read_codes(api, device);
    out.devices.push_back(s);
  }
  return out;  // std::map keeps ascending instance ids
}

}  // namespace kavel::input
