// The controller cycle over the real loader and the test-double libSDL3.so.0, with devices
// scripted through its control functions.
#include <dlfcn.h>

#include "input_fixture.hpp"
#include "sdl3_double_control.h"

using namespace kavel;
using namespace kavel::runtime;
namespace t = kavel::input::texts;
using njson = nlohmann::json;

namespace {

const std::string kDouble = std::string(KAVEL_SDL3_DOUBLE_DIR) + "/full/libSDL3.so.0";

// The test's own dlopen and the loader name the same file, so both reach one loaded copy: what the
// control functions script is what the cycle reads through lib. Devices are changed between calls
// to cycle_once, and a change shows only when the next cycle reads it.
class DoubleCycle : public kavel::testing::InputFixture {
 protected:
  void* control = nullptr;
  std::optional<sdl3::Sdl3Library> lib;

  void SetUp() override {
    InputFixture::SetUp();
    control = dlopen(kDouble.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(control, nullptr) << dlerror();
    // The reset comes before the loader runs, so no device or scripted failure from an earlier
    // test is left in the library.
    fn<void (*)()>("kavel_sdl3_double_reset")();
    auto loaded = sdl3::load_sdl3_from({kDouble});
    ASSERT_TRUE(loaded.ok()) << loaded.error();
    lib.emplace(std::move(loaded).value());
  }
  // GoogleTest runs this even when an ASSERT in SetUp stopped early, so lib may be empty and
  // control null. The loaded library is dropped before the control handle is closed.
  void TearDown() override {
    if (lib) sdl3::drop_sdl3_library(std::move(*lib));
    lib.reset();
    if (control) dlclose(control);
    InputFixture::TearDown();
  }
  template <class F>
  F fn(const char* name) {
    // The symbol is looked up at run time, and callers use decltype only to take the signature
    // from the header, so the test needs no link to the library. The name and the type F must
    // agree, as the cast checks nothing.
    return reinterpret_cast<F>(dlsym(control, name));
  }
  void add(std::uint32_t id, bool gamepad, const char* name, int buttons, int hats, int axes) {
    fn<decltype(&kavel_sdl3_double_add_device)>("kavel_sdl3_double_add_device")(id, gamepad, name, 0x2dc8, 0x3106,
                                                                                nullptr, buttons, hats, axes);
  }
  void remove(std::uint32_t id) { fn<decltype(&kavel_sdl3_double_remove_device)>("kavel_sdl3_double_remove_device")(id); }
  void button(std::uint32_t id, int b, bool down) {
    fn<decltype(&kavel_sdl3_double_set_button)>("kavel_sdl3_double_set_button")(id, b, down);
  }
  void hat(std::uint32_t id, int h, std::uint8_t mask) {
    fn<decltype(&kavel_sdl3_double_set_hat)>("kavel_sdl3_double_set_hat")(id, h, mask);
  }
  void axis(std::uint32_t id, int a, std::int16_t v) {
    fn<decltype(&kavel_sdl3_double_set_axis)>("kavel_sdl3_double_set_axis")(id, a, v);
  }
  void fail_listing(bool fail, int count) {
    fn<decltype(&kavel_sdl3_double_fail_listing)>("kavel_sdl3_double_fail_listing")(fail, count);
  }
  // The open devices live in lib, so handles opened in one cycle are still there for the next.
  std::chrono::milliseconds cycle_once() { return cycle->run(lib->api(), lib->open_devices()); }
  std::vector<std::string> pressed_actions() {
    std::vector<std::string> out;
    for (const auto& e : events(t::kInputButtonEvent)) out.push_back(e["action"]);
    return out;
  }
};

TEST_F(DoubleCycle, ScriptedPadsScoreComeAndGo) {
  add(7, false, "Arcade Stick", 8, 1, 2);  // J1: a plain joystick
  add(9, true, nullptr, 26, 0, 0);         // J2: a gamepad without a name
  cycle_once();
  // With no serial, the stable id carries the name in lower case with hyphens, and the nameless
  // pad gets a default one; the session number is the instance id.
  EXPECT_EQ(slots(), (JudgeSlots{std::string("sdl3:2dc8:3106:arcade-stick:session-7"),
                                 std::string("sdl3:2dc8:3106:gamepad-sdl3:session-9")}));

  hat(7, 0, 4);           // hat 0 down: rojo_punio
  // The least push that counts. The code is 200 + 2 * 1 + 1 = 203; it shows in pressedCodes but
  // gives no action.
  axis(7, 1, 19661);      // axis 1 high: code 203, unbound
  button(9, 14, true);    // D-pad right: rojo_peto
  cycle_once();
  EXPECT_EQ(pressed_actions(), (std::vector<std::string>{"rojo_punio", "rojo_peto"}));
  EXPECT_EQ(events(texts::kInputStatusEvent).back()["devices"][0]["pressedCodes"], (njson{102, 203}));

  // Within the window both judges press the same technique during the fight.
  start_clock();
  // Both inputs go back to rest for one cycle, because the D-pad button is still down from before
  // and a held button does not press again.
  hat(7, 0, 0);
  button(9, 14, false);
  cycle_once();
  hat(7, 0, 2);          // hat 0 right: rojo_peto
  button(9, 14, true);
  cycle_once();
  EXPECT_EQ(state().rojo.score, 2);

  // The gamepad unplugged while the clock runs: a one-judge round.
  remove(9);
  cycle_once();
  EXPECT_EQ(alert_kinds(), (std::vector<std::string>{"judge_degraded_round"}));
  // Only the joystick's handle remains, so the removed gamepad's was really closed.
  EXPECT_EQ(fn<int (*)()>("kavel_sdl3_double_open_count")(), 1);

  // A failed listing leaves everything; the next good one carries on.
  fail_listing(true, 0);
  // The listing fails with a count of 0, yet the joystick must stay open: the open count below is
  // still 1.
  EXPECT_EQ(cycle_once(), kInputFailurePause);
  EXPECT_EQ(events(texts::kInputErrorEvent).back(), (njson{{"error", "listing failed"}, {"graceMs", 3000}}));
  EXPECT_EQ(fn<int (*)()>("kavel_sdl3_double_open_count")(), 1);
  fail_listing(false, 0);
  EXPECT_EQ(cycle_once(), kInputCyclePause);
  EXPECT_EQ(events(texts::kInputStatusEvent).back()["backendReady"], true);
}

}  // namespace
