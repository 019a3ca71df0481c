/*
 * Checks refresh_devices against scripted pads in FakeSdl's world: which codes come from buttons,
 * hats and axes, which devices are opened or closed between listings, and what a failed listing
 * leaves alone. The fixture keeps open and statuses from call to call, so repeated refreshes in a
 * test act like successive cycles over the same handles. The world is one static object shared by
 * the whole process, so SetUp resets it before each test.
 */
#include <gtest/gtest.h>

#include "fake_sdl.hpp"
#include "input/manager/devices.hpp"

using namespace kavel::input;
using kavel::testing::FakeDevice;
using kavel::testing::FakeSdl;

namespace {

class Devices : public ::testing::Test {
 protected:
  kavel::sdl3::Sdl3Api api = kavel::testing::fake_sdl_api();
  OpenDevices open;
  DeviceStatuses statuses;
  void SetUp() override { FakeSdl::reset(); }
  FakeDevice& add(std::uint32_t id, FakeDevice d = {}) { return FakeSdl::world().devices[id] = d; }
  DeviceRefresh refresh() { return refresh_devices(api, open, statuses); }
  // Each call runs a whole refresh. The {99} marks a device absent from the result, so that it
  // can't pass for a pad at rest, whose list is empty.
  std::vector<std::uint16_t> codes(std::uint32_t id) {
    for (const auto& d : refresh().devices)
      if (d.instanceId == id) return d.pressedCodes;
    return {99};
  }
};

FakeDevice joystick(int buttons, int hats, int axes) {
  FakeDevice d;
  d.gamepad = false;
  d.buttons = buttons;
  d.hats = hats;
  d.axes = axes;
  return d;
}

TEST_F(Devices, ReadsButtonsHatsAndAxesAsCodes) {
  using Codes = std::vector<std::uint16_t>;
  struct Case {
    const char* what;
    FakeDevice device;
    // The expected values follow 100 + 4 * hat + bit, and 200 + 2 * axis with 1 added on the
    // positive side: hat 7 with mask 8 (bit 3) gives 100 + 28 + 3 = 131, and axis 15 pushed high
    // gives 200 + 30 + 1 = 231.
    Codes codes;
  } cases[] = {
      {"gamepad buttons 0..25 only", [] { FakeDevice d; d.down = {0, 25, 26}; return d; }(), {0, 25}},
      {"joystick buttons capped at 128", [] { auto d = joystick(200, 0, 0); d.down = {3, 127, 128}; return d; }(), {3, 127}},
      {"buttons beyond the count are not read", [] { auto d = joystick(4, 0, 0); d.down = {5}; return d; }(), {}},
      {"hat up-right gives both", [] { auto d = joystick(0, 2, 0); d.hat[1] = 1 | 2; return d; }(), {104, 105}},
      {"hats capped at 8", [] { auto d = joystick(0, 9, 0); d.hat[7] = 8; d.hat[8] = 1; return d; }(), {131}},
      {"axis at 19660 rests", [] { auto d = joystick(0, 0, 1); d.axis[0] = 19660; return d; }(), {}},
      {"axis at 19661 pushes", [] { auto d = joystick(0, 0, 1); d.axis[0] = 19661; return d; }(), {201}},
      {"axis at -19660 rests", [] { auto d = joystick(0, 0, 3); d.axis[2] = -19660; return d; }(), {}},
      {"axis at -19661 pushes", [] { auto d = joystick(0, 0, 3); d.axis[2] = -19661; return d; }(), {204}},
      {"axes capped at 16", [] { auto d = joystick(0, 0, 20); d.axis[15] = 32767; d.axis[16] = 32767; return d; }(), {231}},
      {"negative counts read nothing", [] { auto d = joystick(-1, -1, -1); d.down = {0}; return d; }(), {}},
      {"reading order: buttons, hats, axes",
       [] { auto d = joystick(2, 1, 1); d.down = {1}; d.hat[0] = 4; d.axis[0] = -32768; return d; }(), {1, 102, 200}},
  };
  for (const auto& c : cases) {
    // Every case reuses id 1, so the world, open and statuses are all emptied; otherwise the
    // gamepad opened by the first case would still be in open when a joystick takes its id.
    SetUp();
    open.clear();
    statuses.clear();
    add(1, c.device);
    EXPECT_EQ(codes(1), c.codes) << c.what;
  }
}

TEST_F(Devices, OpensNewDevicesClosesGoneOnesAndRetriesUnopenable) {
  FakeDevice named;
  named.name = "  Arcade Stick  ";
  named.serial = " SN1 ";
  add(3, named);
  add(1, joystick(4, 1, 0));
  FakeDevice stubborn;
  // Listed but refused on opening: it must be left out of the result without turning the refresh
  // into an error.
  stubborn.opens = false;
  add(2, stubborn);

  DeviceRefresh r = refresh();
  ASSERT_FALSE(r.error);
  ASSERT_EQ(r.devices.size(), 2u);
  EXPECT_EQ(r.devices[0].instanceId, 1u);  // ascending instance ids
  EXPECT_EQ(r.devices[0].name, kJoystickDefaultName);
  EXPECT_EQ(r.devices[0].backend, kJoystickBackend);
  EXPECT_FALSE(r.devices[0].serial);
  EXPECT_EQ(r.devices[1].name, "Arcade Stick");
  EXPECT_EQ(r.devices[1].serial, "SN1");
  EXPECT_EQ(r.devices[1].backend, kGamepadBackend);
  EXPECT_EQ(r.devices[1].stableId, "sdl3:054c:0ce6:serial:SN1:session-3");

  // One refresh has to retry the refused device and close the vanished one, while joystick 1 stays
  // open.
  FakeSdl::world().devices[2].opens = true;
  FakeSdl::world().devices.erase(3);
  r = refresh();
  ASSERT_EQ(r.devices.size(), 2u);
  EXPECT_EQ(r.devices[1].instanceId, 2u);
  EXPECT_EQ(FakeSdl::world().closed_gamepads, 1);
  EXPECT_EQ(open.count(3), 0u);
}

TEST_F(Devices, ANullListingFailsWhateverTheCount) {
  add(1);
  ASSERT_EQ(refresh().devices.size(), 1u);
  // The null pointer alone means failure, so a count of 0 must not pass for an empty listing,
  // which would close the open pad.
  for (int count : {0, 3, -1}) {
    FakeSdl::world().listing_fails = true;
    FakeSdl::world().failed_count = count;
    DeviceRefresh r = refresh();
    EXPECT_EQ(r.error, "joystick subsystem lost") << count;
    EXPECT_EQ(open.size(), 1u);  // nothing closed
  }
  FakeSdl::world().listing_fails = false;
  FakeSdl::world().devices.clear();
  DeviceRefresh r = refresh();  // an empty array is a good, empty listing
  EXPECT_FALSE(r.error);
  EXPECT_TRUE(r.devices.empty());
}

}  // namespace
