/*
 * Holds the fixed names and messages of SDL3 loading as compile-time string views.
 */
#pragma once
// Texts of the SDL3 loader, shared by the code and its tests.
#include <string_view>

namespace kavel::sdl3::texts {

inline constexpr std::string_view kLibraryFile = "libSDL3.so.0";
inline constexpr std::string_view kResourcesSubfolder = "resources";
// Ends in a space, as the next two do, so text joined after it needs no separator.
inline constexpr std::string_view kNotFound = "SDL3 no encontrado. ";
inline constexpr std::string_view kMissingSymbol = "Falta símbolo SDL ";
inline constexpr std::string_view kInitFailed = "SDL_Init falló: ";
inline constexpr std::string_view kUnknownSdlError = "Error SDL3 desconocido";
inline constexpr std::string_view kLoadFailed = "dlopen failed";
// dlerror may return null, so a failure without a report has its own text.
inline constexpr std::string_view kLoadFailedSilent = "dlopen failed, but system did not report the error";
inline constexpr std::string_view kLookupFailed = "dlsym failed";
inline constexpr std::string_view kLookupFailedSilent = "dlsym failed, but system did not report the error";
// SDL matches hint names by exact spelling.
inline constexpr std::string_view kBackgroundHint = "SDL_JOYSTICK_ALLOW_BACKGROUND_EVENTS";

}  // namespace kavel::sdl3::texts
