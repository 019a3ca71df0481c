#pragma once
// Control functions of the test-double libSDL3.so.0. A test opens the same library file
// (dlopen gives it the loaded instance) and scripts devices and failures through these.
#include <stdint.h>

// A program started by a test can be scripted through a file instead: when the variable
// KAVEL_SDL3_DOUBLE_SCRIPT names one, every SDL_UpdateJoysticks reads it again and the
// devices become exactly those it lists, one a line:
//   pad <id> <gamepad 0|1> <vendor hex> <product hex> <buttons> <hats> <axes> <name...>
//   down <id> <button>...      (buttons held)
//   hat <id> <hat> <mask>
//   axis <id> <axis> <value>
//   fail <count>               (the listing fails)
// Write it to another name and rename it over, so a read never sees half a file.

#ifdef __cplusplus
extern "C" {
#endif

// Forgets every device, counter, hint and scripted failure.
void kavel_sdl3_double_reset(void);
// Makes SDL_Init answer false with this SDL_GetError text (null restores success).
void kavel_sdl3_double_fail_init(const char* error_text);
// Connects a device; joystick ids are SDL instance ids.
void kavel_sdl3_double_add_device(uint32_t id, int is_gamepad, const char* name, uint16_t vendor,
                                  uint16_t product, const char* serial, int buttons, int hats,
                                  int axes);
void kavel_sdl3_double_remove_device(uint32_t id);
void kavel_sdl3_double_set_button(uint32_t id, int button, int pressed);
void kavel_sdl3_double_set_hat(uint32_t id, int hat, uint8_t mask);
void kavel_sdl3_double_set_axis(uint32_t id, int axis, int16_t value);
// Makes SDL_GetJoysticks answer null with this count (fail 0 restores the listing).
void kavel_sdl3_double_fail_listing(int fail, int count);
// How often the named SDL function was called since the last reset.
int kavel_sdl3_double_calls(const char* sdl_function_name);
// The value last set for a hint, or null.
const char* kavel_sdl3_double_hint(const char* name);
// The flags of the last SDL_Init call.
uint32_t kavel_sdl3_double_init_flags(void);
// Handles currently open.
int kavel_sdl3_double_open_count(void);

#ifdef __cplusplus
}
#endif
