#pragma once
// The controllers as SDL3 sees them: one refresh lists the joysticks, closes the ones gone,
// opens the new ones and reads every button, hat and axis as button codes. Works over a
// table of SDL entry points, so a test can stand in for the library.
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "input/manager/manager.hpp"
#include "input/sdl3_dynamic/sdl3_library.hpp"

namespace kavel::input {

using sdl3::JoystickId;
using OpenDevices = std::map<JoystickId, sdl3::OpenDevice>;
// The latest status of each open device, beside the library's table.
using DeviceStatuses = std::map<JoystickId, InputDeviceStatus>;

struct DeviceRefresh {
  std::optional<std::string> error;      // the listing failed: nothing else was done
  std::vector<InputDeviceStatus> devices;  // by ascending instance id
};

// Updates SDL's state and asks for the list. A null array is a failed listing whatever the
// count (SDL answers an empty array when nothing is connected).
std::optional<std::vector<JoystickId>> list_joysticks(const sdl3::Sdl3Api& api);

// The codes held down on one open device, in reading order.
std::vector<std::uint16_t> read_codes(const sdl3::Sdl3Api& api, const sdl3::OpenDevice& device);

// The status of a device SDL lists, opened just now.
InputDeviceStatus describe_device(const sdl3::Sdl3Api& api, JoystickId id, const sdl3::OpenDevice& device);

// List, close the gone, open the new, poll all.
DeviceRefresh refresh_devices(const sdl3::Sdl3Api& api, OpenDevices& open, DeviceStatuses& statuses);

}  // namespace kavel::input
