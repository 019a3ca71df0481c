// The one loader of system libraries loaded at their first use (libcurl, libzip), on zlib,
// which every system here has.
#include "core/system_library.hpp"

#include <gtest/gtest.h>

#include <string_view>

namespace {

// A table of function pointers filled by symbol name. The signatures must match zlib's own, since
// nothing checks a looked-up address against its type.
struct Zlib {
  const char* (*version)();
  unsigned long (*crc32)(unsigned long, const unsigned char*, unsigned int);
};

TEST(SystemLibrary, TheEntryPointsTakenAreTheLibrarysOwnAndItIsLoadedOnce) {
  int fills = 0;
  auto load = [&] {
    return kavel::load_system_library<Zlib>("libz.so.1", [&](void* lib, Zlib& api) {
      // Counts the runs of the set-up callback; after two loads it must still be 1, and both loads
      // must give the same pointer.
      ++fills;
      return kavel::take_symbols(lib, "zlibVersion", api.version, "crc32", api.crc32);
    });
  };
  const Zlib* z = load();
  ASSERT_NE(z, nullptr);
  EXPECT_EQ(z->version()[0], '1');
  const std::string_view abc = "abc";
  // 0x352441c2 is the standard CRC-32 of "abc", so a match proves that the pointer reaches the
  // real function.
  EXPECT_EQ(z->crc32(0, reinterpret_cast<const unsigned char*>(abc.data()), 3), 0x352441c2UL);
  EXPECT_EQ(load(), z);
  EXPECT_EQ(fills, 1);
}

TEST(SystemLibrary, AMissingLibraryEntryPointOrFailedSetUpGivesNothing) {
  EXPECT_EQ(kavel::load_system_library<Zlib>("libkavel-missing.so.0", [](void*, Zlib&) { return true; }), nullptr);
  EXPECT_EQ(kavel::load_system_library<Zlib>("libz.so.1",
                                              [](void* lib, Zlib& api) {
                                                // The first name exists and the second does not: one
                                                // missing entry point is enough to fail the whole
                                                // load.
                                                return kavel::take_symbols(lib, "zlibVersion", api.version,
                                                                           "kavel_no_such_entry", api.crc32);
                                              }),
            nullptr);
  // Here the library itself opens, but a callback that returns false still yields null.
  EXPECT_EQ(kavel::load_system_library<Zlib>("libz.so.1", [](void*, Zlib&) { return false; }), nullptr);
}

}  // namespace
