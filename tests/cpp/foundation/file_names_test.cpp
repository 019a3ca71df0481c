/*
 * Checks how a suggested file name becomes a path that can be written. clean_file_name replaces
 * unsafe characters, and choose_free_path then numbers the name when the folder already has an
 * entry by it.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "shell/file_names.hpp"

namespace fs = std::filesystem;
using kavel::shell::choose_free_path;
using kavel::shell::clean_file_name;

TEST(GeneratedFileNames, CleansEveryCharacterOutsideTheSafeSet) {
  struct Case { const char* in; const char* out; };
  // Each replaced character gives one underscore, not one per byte: "ñ" takes two bytes and "€"
  // three, yet "ñandú €" becomes "_and___". Dots stay, and an empty name gets a default.
  const Case cases[] = {
      {"Reporte final 2026/09.json", "Reporte_final_2026_09.json"},
      {"", "kavel_export.html"},
      {"árbitro.txt", "_rbitro.txt"},
      {"../../etc/passwd", ".._.._etc_passwd"},
      {"a:b\\c", "a_b_c"},
      {"llave-1_A.svg", "llave-1_A.svg"},
      {"ñandú €", "_and___"},
  };
  for (const auto& c : cases) EXPECT_EQ(clean_file_name(c.in), c.out) << c.in;
}

TEST(GeneratedFileNames, NumbersTakenNames) {
  fs::path dir = fs::temp_directory_path() / ("kavel-names-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  // Creating the file is what makes the name taken for the next call.
  auto take = [&](const std::string& name) {
    auto p = choose_free_path(dir, name);
    EXPECT_TRUE(p.ok());
    std::ofstream(*p) << "x";
    return p->filename().string();
  };
  EXPECT_EQ(take("llave.svg"), "llave.svg");
  EXPECT_EQ(take("llave.svg"), "llave_2.svg");
  EXPECT_EQ(take("llave.svg"), "llave_3.svg");
  EXPECT_EQ(take("notas"), "notas");
  EXPECT_EQ(take("notas"), "notas_2");
  EXPECT_EQ(take("datos.tar.gz"), "datos.tar.gz");
  // The number goes before the last extension only, so the stem here is "datos.tar".
  EXPECT_EQ(take("datos.tar.gz"), "datos.tar_2.gz");
  // A dangling link counts as taken: it is never written through.
  fs::create_symlink(dir / "no-existe", dir / "enlace.txt");
  EXPECT_EQ(take("enlace.txt"), "enlace_2.txt");
  fs::remove_all(dir);
}
