/*
 * Checks the controller bookkeeping on plain InputManager values, without a runtime or an SDL
 * cycle: stable ids, judge slots, button mappings, the stored configuration and the status JSON.
 * Most tests build a manager with with_devices and pass it to free functions that change it in
 * place. Slots hold stable ids, not pointers, so an id can outlive its controller; several cases
 * rest on that. Steps inside a test build on each other, so their order matters.
 */
#include <gtest/gtest.h>

#include "input/manager/manager.hpp"
#include "input/manager/texts.hpp"

using namespace kavel::input;

namespace {

// Vendor 1, product 2 and no serial, so pad(1) has the id "sdl3:0001:0002:pad-1:session-1". The
// instance number alone keeps two pads apart.
InputDeviceStatus pad(std::uint32_t instance, bool gamepad = true) {
  InputDeviceStatus d;
  d.instanceId = instance;
  d.isGamepad = gamepad;
  d.name = "Pad " + std::to_string(instance);
  d.stableId = stable_device_id(1, 2, std::nullopt, d.name, instance);
  return d;
}

// Starts with both slots empty and the backend not ready. The order of `instances` becomes the
// device order, which decides who is first in line for a slot.
InputManager with_devices(std::vector<std::uint32_t> instances) {
  InputManager m = input_manager_from(std::nullopt);
  for (auto i : instances) m.devices.push_back(pad(i));
  return m;
}

// Vendor and product become four lower-case hex digits. A serial replaces the name and keeps its
// case, while an empty one counts as none. In "Pad Pro 2 (USB)" the space and the bracket each
// give a dash, hence "pad-pro-2--usb-": runs are not merged and the ends are not trimmed.
// Lower-casing comes before the replacement, as the case with escaped bytes shows by expecting "k"
// and "i" from characters outside ASCII.
TEST(StableDeviceId, FollowsSerialOrSanitisedName) {
  struct Case {
    std::uint16_t vendor, product;
    std::optional<std::string> serial;
    std::string name;
    std::uint32_t instance;
    std::string id;
  } cases[] = {
      {0x1A2B, 0x00C4, std::nullopt, "Pad Pro 2 (USB)", 3, "sdl3:1a2b:00c4:pad-pro-2--usb-:session-3"},
      {0x054c, 0x0ce6, std::string("AbC-12"), "DualSense", 7, "sdl3:054c:0ce6:serial:AbC-12:session-7"},
      {0x054c, 0x0ce6, std::string(""), "X", 1, "sdl3:054c:0ce6:x:session-1"},
      // One "-" for each character outside ASCII letters and digits, whatever its length.
      {0, 0, std::nullopt, "Mandó 🎮", 12, "sdl3:0000:0000:mand---:session-12"},
      {0, 0, std::nullopt, "\xE2\x84\xAA-Pad \xC4\xB0", 5, "sdl3:0000:0000:k-pad-i-:session-5"},
      {0xffff, 1, std::nullopt, std::string(kGamepadDefaultName), 4294967295u,
       "sdl3:ffff:0001:gamepad-sdl3:session-4294967295"},
      {2, 3, std::nullopt, std::string(kJoystickDefaultName), 0, "sdl3:0002:0003:joystick-sdl3:session-0"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(stable_device_id(c.vendor, c.product, c.serial, c.name, c.instance), c.id) << c.name;
}

// assign_judge_device returns an error text, or nothing on success, so ASSERT_FALSE here means the
// assignment was accepted.
TEST(Assignment, MovesEmptiesAndRefuses) {
  InputManager m = with_devices({1, 2});
  const std::string a = m.devices[0].stableId, b = m.devices[1].stableId;

  // Slots are numbered 0 and 1, so 2 is refused even for a connected controller.
  EXPECT_EQ(assign_judge_device(m, 2, a), std::string(texts::kOnlyTwoJudges));
  EXPECT_EQ(assign_judge_device(m, 0, std::string("sdl3:dead:beef:x:session-9")),
            std::string(texts::kDeviceNotConnected));

  ASSERT_FALSE(assign_judge_device(m, 0, a));
  ASSERT_FALSE(assign_judge_device(m, 1, a));  // J1's controller to J2 leaves J1 empty
  EXPECT_EQ(m.assignments, (JudgeSlots{std::nullopt, a}));

  // Both slots are empty now. The next calls make them {b, empty} and then {b, a}, and only the
  // last lifts the suspension.
  ASSERT_FALSE(assign_judge_device(m, 1, std::nullopt));
  EXPECT_TRUE(m.auto_fill_suspended);
  ASSERT_FALSE(assign_judge_device(m, 0, b));  // one slot filled: still suspended
  EXPECT_TRUE(m.auto_fill_suspended);
  ASSERT_FALSE(assign_judge_device(m, 1, a));  // both filled: upkeep resumes
  EXPECT_FALSE(m.auto_fill_suspended);
}

TEST(SlotUpkeep, SlotsFollowTheConnectedControllers) {
  InputManager m = with_devices({1, 2});
  EXPECT_TRUE(keep_slots(m));  // A then B, in one pass
  EXPECT_EQ(m.assignments, (JudgeSlots{m.devices[0].stableId, m.devices[1].stableId}));
  // The return value says whether a slot changed; full slots with connected controllers are left
  // alone.
  EXPECT_FALSE(keep_slots(m));

  // A controller of an earlier run is replaced; a doubled slot is emptied, then refilled.
  InputManager old = with_devices({5, 6});
  old.assignments = {std::string("sdl3:0001:0002:pad-1:session-1"), std::string("sdl3:0001:0002:pad-1:session-1")};
  EXPECT_TRUE(keep_slots(old));
  EXPECT_EQ(old.assignments, (JudgeSlots{old.devices[0].stableId, old.devices[1].stableId}));

  // With a single pad in both slots, J1 keeps it and J2 is emptied. No other pad is free, so J2 is
  // not refilled.
  InputManager same = with_devices({3});
  same.assignments = {same.devices[0].stableId, same.devices[0].stableId};
  EXPECT_TRUE(keep_slots(same));
  EXPECT_EQ(same.assignments, (JudgeSlots{same.devices[0].stableId, std::nullopt}));

  // Emptied by hand: J2 stays empty while a controller is free.
  InputManager hand = with_devices({1, 2});
  // Fills both slots first, so that J2 is empty by hand and not because upkeep has yet to run.
  keep_slots(hand);
  ASSERT_FALSE(assign_judge_device(hand, 1, std::nullopt));
  EXPECT_FALSE(keep_slots(hand));
  EXPECT_FALSE(hand.assignments[1]);
}

TEST(SpareDevice, TakesTheFirstControllerNoOtherSlotHolds) {
  InputManager m = with_devices({2, 3});
  // A new manager starts with the backend not ready, and then no spare is given.
  m.backend_ready = true;
  m.assignments = {std::string("sdl3:lost"), m.devices[0].stableId};
  auto put = take_spare_device(m, 0);
  ASSERT_TRUE(put);
  EXPECT_EQ(put->instanceId, 3u);  // 2 belongs to J2
  EXPECT_EQ(m.assignments[0], m.devices[1].stableId);

  // Only pad 3 is left and J1 has just taken it, so J2 finds none free. Its lost id must survive
  // the failed try.
  m.devices.erase(m.devices.begin());  // J2's controller goes as well
  m.assignments[1] = "sdl3:lost";
  EXPECT_FALSE(take_spare_device(m, 1));  // nothing free: J2 keeps its id
  EXPECT_EQ(m.assignments[1], "sdl3:lost");
  EXPECT_FALSE(take_spare_device(m, 2));
}

TEST(SpareDevice, NoneForTheSlotsOwnControllerNorWhileTheBackendCannotRead) {
  InputManager m = with_devices({1, 2, 3});
  m.backend_ready = true;
  m.assignments = {m.devices[0].stableId, m.devices[1].stableId};
  // Pad 3 is free here, yet slot 0 gets nothing because the controller it names is still
  // connected.
  EXPECT_FALSE(take_spare_device(m, 0));  // its own pad comes first: no replacement
  EXPECT_EQ(m.assignments[0], m.devices[0].stableId);
  m.assignments[1] = "sdl3:lost";
  m.backend_ready = false;
  EXPECT_FALSE(take_spare_device(m, 1));
  EXPECT_EQ(m.assignments[1], "sdl3:lost");
  m.backend_ready = true;
  ASSERT_TRUE(take_spare_device(m, 1));
  // Pads 2 and 3 are both free, and the earlier one in the list wins.
  EXPECT_EQ(m.assignments[1], m.devices[1].stableId);
}

// Turns "no action" into an empty string, so the tables can list codes that must do nothing.
std::string action_name(const InputManager& m, const InputDeviceStatus& d, std::uint16_t code) {
  const ScoringAction* a = action_for_code(m, d, code);
  return a ? std::string(a->name) : "";
}

// The device's kind picks the default table: code 12 is rojo_punio on a gamepad and nothing on a
// joystick. The joystick is never added to the manager, as the lookup takes the device itself.
TEST(EffectiveMapping, DefaultsByKindWithLearnedBindingsOnTop) {
  InputManager m = with_devices({1});
  InputDeviceStatus gp = m.devices[0];
  InputDeviceStatus joy = pad(2, false);
  struct Case {
    const InputDeviceStatus* device;
    std::uint16_t code;
    std::string action;
  } defaults[] = {{&gp, 12, "rojo_punio"}, {&gp, 9, "rojo_cascogiro"}, {&gp, 0, "azul_punio"},
                  {&gp, 10, "azul_cascogiro"}, {&gp, 4, ""}, {&joy, 102, "rojo_punio"},
                  {&joy, 100, "rojo_casco"}, {&joy, 4, "rojo_cascogiro"}, {&joy, 5, "azul_cascogiro"},
                  {&joy, 12, ""}};
  for (const auto& c : defaults) EXPECT_EQ(action_name(m, *c.device, c.code), c.action) << c.code;

  // Learning code 0 for rojo_casco on a gamepad.
  learn_binding(m, gp.stableId, "rojo_casco", 0);
  EXPECT_EQ(action_name(m, gp, 0), "rojo_casco");
  // Code 11 is rojo_casco's default on a gamepad. A learned code replaces the default instead of
  // joining it, so 11 now does nothing.
  EXPECT_EQ(action_name(m, gp, 11), "");
  int defaults_left = 0;
  // Learning one binding must not disturb the defaults of the other codes: all eight here still
  // give an action.
  for (std::uint16_t c : {12, 14, 13, 9, 2, 3, 1, 10}) defaults_left += !action_name(m, gp, c).empty();
  EXPECT_EQ(defaults_left, 8);

  // Learning the same code again for another action moves it.
  learn_binding(m, gp.stableId, "azul_peto", 0);
  EXPECT_EQ(action_name(m, gp, 0), "azul_peto");
  // A code belongs to one action per device, so rojo_casco's entry is removed, not kept beside the
  // new one. Without an entry the action falls back to its default.
  EXPECT_EQ(m.mappings[gp.stableId], (std::map<std::string, std::uint16_t>{{"azul_peto", 0}}));
  EXPECT_EQ(action_name(m, gp, 11), "rojo_casco");  // back on its default
}

// Codes must be JSON integers that fit 16 bits: 70000, 2.0, -1 and "2" are each refused, and one
// bad value rejects the whole text. Both keys are required, but either may be empty.
TEST(InputConfig, ReadsStrictlyAndWritesCompactly) {
  struct Case {
    std::string text;
    bool reads;
  } cases[] = {
      {R"({"assignments":["a",null],"mappings":{"a":{"rojo_peto":14}}})", true},
      {R"({"mappings":{},"assignments":[]})", true},
      {R"({"assignments":["a"],"mappings":{"a":{"rojo_peto":70000}}})", false},
      {R"({"assignments":["a"],"mappings":{"a":{"rojo_peto":2.0}}})", false},
      {R"({"assignments":["a"],"mappings":{"a":{"rojo_peto":-1}}})", false},
      {R"({"assignments":["a"],"mappings":{"a":{"rojo_peto":"2"}}})", false},
      {R"({"assignments":[1],"mappings":{}})", false},
      {R"({"assignments":[]})", false},
      {R"({"assignments":{},"mappings":{}})", false},
      {"not json", false},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_input_config(c.text).has_value(), c.reads) << c.text;

  PersistedInputConfig cfg{{std::string("sdl3:1"), std::nullopt}, {}};
  // Compares the exact text: no spaces, assignments before mappings, and null for an empty slot.
  EXPECT_EQ(write_input_config(cfg), R"({"assignments":["sdl3:1",null],"mappings":{}})");
  // The parser accepts three assignments; the manager built from them keeps the first two. With no
  // configuration it still has two slots.
  auto back = parse_input_config(R"({"assignments":["a","b","c"],"mappings":{}})");
  EXPECT_EQ(input_manager_from(back).assignments, (JudgeSlots{std::string("a"), std::string("b")}));
  EXPECT_EQ(input_manager_from(std::nullopt).assignments.size(), 2u);
}

TEST(InputStatus, SlotsReportTheirControllerFromTheDeviceList) {
  InputManager m = with_devices({4});
  m.assignments = {m.devices[0].stableId, std::string("sdl3:gone")};
  auto s = input_status(m);
  // rfind with position 0 tests for a prefix. The keys must keep this order, with backendReady
  // before backendMessage, so sorted keys would fail.
  EXPECT_EQ(s.dump().rfind(R"({"backend":"SDL3","backendReady":false,"backendMessage":"Inicializando Input Engine","devices":[{"stableId":)", 0), 0u);
  EXPECT_EQ(s["assignments"][0]["connected"], true);
  EXPECT_EQ(s["assignments"][0]["deviceName"], "Pad 4");
  // A slot whose id matches no device is reported as not connected with a blank name.
  EXPECT_EQ(s["assignments"][1]["connected"], false);
  EXPECT_EQ(s["assignments"][1]["deviceName"], "");
  EXPECT_EQ(s["pollIntervalMs"], 10);
}

}  // namespace
