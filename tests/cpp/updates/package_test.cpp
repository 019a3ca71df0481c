// Signatures, archive entries and versions of the update package; the release manifest.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>

#include "fixtures.hpp"
#include "updates/install_tree.hpp"
#include "updates/manifest.hpp"
#include "updates/minisign.hpp"
#include "updates/package.hpp"
#include "updates/reasons.hpp"
#include "updates/service.hpp"
#include "updates/texts.hpp"
#include "updates/version.hpp"

namespace u = kavel::updates;
namespace t = kavel::updates::texts;
using namespace kavel::updates::testing;

namespace {

// Builds signed zip packages in memory, passes them to the update code and compares the folders
// and error texts that come back. The installing tests start from Installed, a temporary folder
// holding the old program, and then check that the program was either replaced or left as it was.
// The remaining tests call single steps directly: key decoding, entry names, unpacking, disk room,
// the manifest and version order. span_of lends a string's bytes without copying them, so the
// string has to outlive the call that reads the span.
std::span<const std::uint8_t> span_of(const std::string& s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// An install folder with the old program, beside which the package is unpacked.
struct Installed {
  // Declared before where, whose initialiser reads root.path(); members are initialised in
  // declaration order, so swapping the two would read an unbuilt TempDir.
  TempDir root;
  u::ProgramLocation where{root.path() / "kavel", "kavel-dorun"};
  Installed() { write_file(where.install_dir / "kavel-dorun", "programa 2.4.9"); }
  std::string program() const { return read_file(where.install_dir / "kavel-dorun"); }
};

TEST(Signature, OnlyTheSignedBytesOfTheOfferedVersionAreInstalled) {
  // Only key's public half is given to install_package; other signs just the wrong-key case.
  Signer key, other;
  const auto pk = u::decode_minisign_public_key(key.public_key_setting());
  ASSERT_TRUE(pk.ok()) << pk.error();
  const std::string package = make_zip({{"kavel-dorun", "programa 2.5.0", 0100755}, {"resources/", "", 040755}});
  const std::string comment = "timestamp:1792059300\tfile:kavel-dorun-2.5.0.zip\tversion:2.5.0";
  std::string changed = package;
  // Flips the lowest bit of the middle byte. The length stays the same and the signature is still
  // made over the unchanged package, so the content is the only thing that differs.
  changed[changed.size() / 2] ^= 1;
  std::string altered_comment = key.sign(package, comment);
  // The 13 characters of "version:2.5.0" are swapped for 13 others inside the finished signature
  // text, so its layout is intact and only the signed comment no longer matches its signature.
  altered_comment.replace(altered_comment.find("version:2.5.0"), 13, "version:2.6.0");
  struct Case {
    const char* what;
    std::string bytes, signature, version;
    std::string error;  // "" = installed
  };
  // Each refused row breaks one thing. The altered comment is offered as 2.6.0 so that the
  // versions agree and the refusal has to come from the comment's own signature. The older package
  // is correctly signed, but its comment says 2.4.0 while 2.5.0 is offered.
  const std::vector<Case> cases = {
      {"valid, prehashed", package, key.sign(package, comment), "2.5.0", ""},
      {"valid, whole file", package, key.sign(package, comment, false), "2.5.0", ""},
      {"one byte changed", changed, key.sign(package, comment), "2.5.0", std::string(t::kSignatureInvalid)},
      {"another key", package, other.sign(package, comment), "2.5.0", std::string(t::kWrongKey)},
      {"trusted comment changed", package, altered_comment, "2.6.0", std::string(t::kTrustedCommentInvalid)},
      {"older signed package offered as newer", package, key.sign(package, "version:2.4.0"), "2.5.0",
       std::string(t::kSignedVersionMismatch)},
      {"unreadable signature", package, "firma", "2.5.0", std::string(t::kBadSignatureText)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh folder for each case, so that the .previous folder of an earlier success is not
    // counted in a later one.
    Installed dir;
    const u::AvailableUpdate update{c.version, std::nullopt, {"https://127.0.0.1/p.zip", c.signature}};
    auto s = u::install_package(*pk, update, span_of(c.bytes), dir.where);
    if (c.error.empty()) {
      ASSERT_TRUE(s.ok()) << s.error();
      EXPECT_EQ(dir.program(), "programa 2.5.0");
      EXPECT_TRUE(std::filesystem::is_directory(dir.where.install_dir / "resources"));
      // The suffix is added to the folder's own path, so the old program is looked for in
      // kavel.previous beside kavel and not inside it.
      EXPECT_EQ(read_file(dir.where.install_dir.string() + ".previous/kavel-dorun"), "programa 2.4.9");
    } else {
      ASSERT_FALSE(s.ok());
      EXPECT_TRUE(s.error().starts_with(c.error)) << s.error();
      EXPECT_EQ(dir.program(), "programa 2.4.9");
    }
    // Nothing is left beside the install folder but what the swap keeps.
    std::size_t beside = 0;
    // Each comparison adds 0 or 1, so this counts the entries other than the install folder: 1
    // after a success, which is kavel.previous, and 0 after a refusal.
    for (const auto& e : std::filesystem::directory_iterator(dir.root.path())) beside += e.path() != dir.where.install_dir;
    EXPECT_EQ(beside, c.error.empty() ? 1u : 0u);
  }
}

TEST(Signature, PublicKeySettingIsCheckedWhenTheUpdaterIsBuilt) {
  // The third setting is good base64 on the outside, but its key line has four characters, which
  // hold at most three bytes, too few for a minisign public key. All three must give the same
  // error.
  for (const std::string& bad : {std::string(), std::string("no es base64"), b64(bytes_of("untrusted comment: x\nRWQ=\n"))}) {
    u::UpdaterConfig config;
    config.endpoint = "https://127.0.0.1:1/latest.json";
    config.public_key = bad;
    auto service = u::make_update_service(config);
    ASSERT_FALSE(service.ok()) << bad;
    EXPECT_EQ(service.error(), t::kBadPublicKey);
  }
  // The key is a good one here, so the plain http endpoint is the only reason left for the
  // refusal.
  u::UpdaterConfig plain;
  plain.endpoint = "http://127.0.0.1:1/latest.json";
  plain.public_key = Signer().public_key_setting();
  EXPECT_TRUE(u::make_update_service(plain).error().starts_with(t::kNotHttps));
}

TEST(Archive, EntryNamesMustStayInsideTheFolder) {
  struct Case {
    const char* name;
    bool ok;
  };
  // An empty part is refused in the middle of a name, as in "a//b", yet a single closing slash is
  // accepted because that is how a zip names a folder. "resources/../../fuera" shows that a parent
  // step is refused after a good first part too.
  const std::vector<Case> cases = {
      {"kavel-dorun", true},      {"resources/TERMINOS.txt", true}, {"resources/", true},
      {"/etc/passwd", false},     {"../fuera", false},              {"resources/../../fuera", false},
      {"a/./b", false},           {"a//b", false},                  {"a\\b", false},
      {"", false},                {"..", false},
  };
  for (const auto& c : cases) EXPECT_EQ(u::check_entry_name(c.name).ok(), c.ok) << c.name;
}

TEST(Archive, LinksAndEscapingEntriesAreRefusedWithoutWritingOutside) {
  struct Case {
    const char* what;
    std::vector<ZipEntry> entries;
  };
  // The third field is a Unix mode whose high bits give the file type: 0120000 is a symbolic link
  // and 010000 a FIFO. The link row starts with a good entry, so the bad one is met second.
  const std::vector<Case> cases = {
      {"link", {{"kavel-dorun", "p"}, {"resources", "/etc", 0120777}}},
      {"absolute path", {{"/tmp/kavel-escape", "x"}}},
      {"parent folder", {{"../kavel-escape", "x"}}},
      {"device or other type", {{"fifo", "", 010644}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    // Unpacking goes one level down, so that "../kavel-escape" would land in dir.path(), where the
    // check below looks for it.
    std::filesystem::create_directories(dir.path() / "in");
    auto s = u::unpack_package(span_of(make_zip(c.entries)), dir.path() / "in");
    ASSERT_FALSE(s.ok());
    EXPECT_TRUE(s.error().starts_with(t::kBadEntry)) << s.error();
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "kavel-escape"));
    // is_symlink looks at the link itself; exists would follow it and answer for /etc.
    EXPECT_FALSE(std::filesystem::is_symlink(dir.path() / "in/resources"));
  }
  TempDir dir;
  // The text begins with the letters PK but has no zip structure behind them. The error is the
  // general archive prefix followed by the particular reason.
  EXPECT_EQ(u::unpack_package(span_of(std::string("PK no zip")), dir.path()).error(),
            std::string(t::kBadArchive) + std::string(t::kZipNotZip));
}

TEST(Archive, UnpackingCountsTheBytesReallyWrittenAndStopsAtTheBound) {
  // 8 MiB of one repeated byte deflates to very little, so small archives can test large unpacked
  // sizes.
  const std::string zeros(8u << 20, '\0');
  const std::string too_large = std::string(t::kBadArchive) + std::string(t::kUnpackedTooLarge);
  struct Case {
    const char* what;
    std::string zip;
    std::uint64_t max_bytes;
    std::string error;  // "" = unpacked
    // Ceiling for the bytes found on disk afterwards, checked for refused packages as well as
    // unpacked ones.
    std::uint64_t written_at_most;
  };
  // Both the declared size and the overall bound stop the writing. The first entry declares 1024
  // bytes and may leave no more than that, although the bound is kMaxUnpacked. Two honest 8 MiB
  // entries make 16 MiB and pass the 12 MiB bound. The third declares 1 MiB under a 2 MiB bound
  // and stops at 1 MiB. The last writes 8 MiB plus one byte, exactly its bound, so reaching the
  // bound is allowed.
  const std::vector<Case> cases = {
      {"an entry that inflates past its declared 1 KiB",
       lie_about_size(make_zip({{"kavel-dorun", zeros, 0100755}}), "kavel-dorun", 1024), u::kMaxUnpacked, too_large,
       1024},
      {"honest entries past the bound", make_zip({{"a", zeros}, {"b", zeros}}), 12u << 20, too_large, 12u << 20},
      {"a lying entry within a bound its real size passes",
       lie_about_size(make_zip({{"a", zeros}}), "a", 1u << 20), 2u << 20, too_large, 1u << 20},
      {"honest entries within the bound", make_zip({{"a", zeros}, {"b", "x"}}), (8u << 20) + 1, "", (8u << 20) + 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    auto s = u::unpack_package(span_of(c.zip), dir.path(), c.max_bytes);
    if (c.error.empty()) {
      EXPECT_TRUE(s.ok()) << s.error();
    } else {
      EXPECT_EQ(s.error(), c.error);
    }
    // Adds up what lies on disk, so part of a file left by a refused entry counts too.
    std::uint64_t written = 0;
    for (const auto& e : std::filesystem::recursive_directory_iterator(dir.path()))
      if (e.is_regular_file()) written += e.file_size();
    EXPECT_LE(written, c.written_at_most);
  }
}

TEST(Archive, APackageWithoutTheProgramIsNotInstalled) {
  Signer key;
  const auto pk = u::decode_minisign_public_key(key.public_key_setting());
  // The package is properly signed for the offered version, which leaves the absent program as the
  // only cause of refusal.
  const std::string package = make_zip({{"otro-programa", "x", 0100755}});
  Installed dir;
  auto s = u::install_package(*pk, {"2.5.0", std::nullopt, {"", key.sign(package, "version:2.5.0")}}, span_of(package),
                              dir.where);
  EXPECT_EQ(s.error(), std::string(t::kNoProgram) + "kavel-dorun");
  EXPECT_EQ(dir.program(), "programa 2.4.9");
}

// What a stopped install left beside the program goes at the next one; two at once are not run.
TEST(Archive, AStoppedInstallsStagingFoldersAreSweptAndOneInstallRunsAtATime) {
  Signer key;
  const auto pk = u::decode_minisign_public_key(key.public_key_setting());
  const std::string package = make_zip({{"kavel-dorun", "programa 2.5.0", 0100755}});
  Installed dir;
  // Staging folders are made beside the install folder and carry its name, so the leftovers are
  // planted in the parent.
  const auto parent = dir.where.install_dir.parent_path();
  for (const char* left : {".kavel.staging-AbC123", ".kavel.staging-XyZ789.old"})
    write_file(parent / left / "resources" / "grande.bin", std::string(4096, 'x'));
  // It has the same pattern but another program's name, and must survive the sweep.
  write_file(parent / ".otra.staging-AbC123" / "f", "de otro programa");
  {
    // The first folder keeps its claim while held is alive, so a second request gets kBusy even
    // from the same process. The inner scope ends that claim before install_package needs its own.
    auto held = u::make_staging_folder(dir.where.install_dir);
    ASSERT_TRUE(held.ok()) << held.error();
    EXPECT_EQ(u::make_staging_folder(dir.where.install_dir).error(), t::kBusy);
  }
  auto s = u::install_package(*pk, {"2.5.0", std::nullopt, {"", key.sign(package, "version:2.5.0")}}, span_of(package),
                              dir.where);
  ASSERT_TRUE(s.ok()) << s.error();
  std::vector<std::string> left;
  // Only folders are listed, so plain files beside them do not affect the result. The iteration
  // order is unspecified, hence the sort.
  for (const auto& e : std::filesystem::directory_iterator(parent))
    if (e.is_directory()) left.push_back(e.path().filename().string());
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{".otra.staging-AbC123", "kavel", "kavel.previous"}));
}

// The system's and the disk's faults are told in Spanish, with the room needed and free.
TEST(Archive, FaultsOfTheDiskAreToldWithTheRoomNeeded) {
  EXPECT_EQ(u::system_reason(ENOSPC), t::kErrNoSpace);
  EXPECT_EQ(u::system_reason(std::make_error_code(std::errc::permission_denied)), t::kErrAccess);
  // EHOSTDOWN has no text of its own, so the reason falls back to the general prefix and the error
  // number.
  EXPECT_EQ(u::system_reason(EHOSTDOWN), std::string(t::kErrOther) + std::to_string(EHOSTDOWN));
  constexpr std::uint64_t kMb = 1024 * 1024;
  // The free room is 12 MB and 5 bytes and is shown as 13 MB, so a started megabyte counts as a
  // whole one.
  EXPECT_EQ(u::check_room("/opt", 157 * kMb, 12 * kMb + 5).error(),
            "no hay espacio suficiente en el disco: hacen falta 157 MB y quedan 13 MB libres en /opt");
  // Having exactly the room needed is enough, and an unknown amount of free room does not block
  // the install.
  EXPECT_TRUE(u::check_room("/opt", 12 * kMb, 12 * kMb).ok());
  EXPECT_TRUE(u::check_room("/opt", 12 * kMb, std::nullopt).ok());
  TempDir dir;
  const auto free = u::free_bytes(dir.path());
  ASSERT_TRUE(free.has_value());
  // No free figure is passed here, so check_room has to measure the folder itself; one byte more
  // than was just measured is refused.
  EXPECT_TRUE(u::check_room(dir.path(), *free + 1).error().starts_with(t::kNoRoom));
}

// A key that is there with the wrong type is said so, not called missing.
TEST(Manifest, EachFaultIsNamed) {
  // A bare member without outer braces, so that each case can join it to its own fields and close
  // the object itself.
  const std::string pkg = R"("packages":{"linux-x86_64":{"url":"https://x/p.zip","signature":"s"}})";
  // A null for notes reads like an absent field, while a number or an object there is a fault.
  // Faults inside a package carry the package's name before the reason.
  const struct {
    std::string text;
    std::string fault;  // after kBadManifest; "" when read
  } cases[] = {
      {R"({"version":"2.5.0",)" + pkg + "}", ""},
      {R"({"version":"2.5.0","notes":null,"publishedUtc":"2026-12-15T10:00:00Z",)" + pkg + "}", ""},
      {"[1]", "no es un objeto JSON"},
      {"{" + pkg + "}", "falta `version`"},
      {R"({"version":2.5,)" + pkg + "}", "`version` no es un texto"},
      {R"({"version":"2.5.0","notes":7,)" + pkg + "}", "`notes` no es un texto"},
      {R"({"version":"2.5.0","publishedUtc":{},)" + pkg + "}", "`publishedUtc` no es un texto"},
      {R"({"version":"2.5.0"})", "falta `packages`"},
      {R"({"version":"2.5.0","packages":[]})", "`packages` no es un objeto"},
      {R"({"version":"2.5.0","packages":{"linux-x86_64":"x"}})", "el paquete linux-x86_64: no es un objeto"},
      {R"({"version":"2.5.0","packages":{"linux-x86_64":{"signature":"s"}}})", "el paquete linux-x86_64: falta `url`"},
      {R"({"version":"2.5.0","packages":{"linux-x86_64":{"url":"u","signature":1}}})",
       "el paquete linux-x86_64: `signature` no es un texto"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto m = u::parse_release_manifest(c.text);
    if (c.fault.empty()) {
      ASSERT_TRUE(m.ok()) << m.error();
      EXPECT_EQ(m->version, "2.5.0");
      EXPECT_EQ(m->packages.at("linux-x86_64").url, "https://x/p.zip");
    } else {
      EXPECT_EQ(m.error(), std::string(t::kBadManifest) + c.fault);
    }
  }
}

TEST(Version, SemanticOrder) {
  struct Case {
    const char* a;
    const char* b;
    int order;
  };
  // Numbers compare as numbers, so 2.10.0 is above 2.9.9 and rc.2 below rc.10. A pre-release ranks
  // below its release, a word such as alpha ranks above a numeric identifier, and build data after
  // the plus sign is ignored.
  const std::vector<Case> cases = {
      {"2.5.0", "2.4.9", 1},        {"2.4.9", "2.4.9", 0},          {"2.10.0", "2.9.9", 1},
      {"2.5.0-rc.1", "2.5.0", -1},  {"2.5.0-rc.2", "2.5.0-rc.10", -1}, {"2.5.0-alpha", "2.5.0-1", 1},
      {"2.5.0+b7", "2.5.0", 0},     {"3.0.0", "2.99.99", 1},
  };
  for (const auto& c : cases) {
    auto a = u::parse_semver(c.a), b = u::parse_semver(c.b);
    ASSERT_TRUE(a && b) << c.a << " " << c.b;
    const int got = u::compare_semver(*a, *b);
    // Reduces the result to its sign, so compare_semver may return any size of number: 7 gives 1 -
    // 0 = 1, and -3 gives 0 - 1 = -1.
    EXPECT_EQ((got > 0) - (got < 0), c.order) << c.a << " vs " << c.b;
  }
  // Exactly three numbers are required, with no leading zeros there or in a numeric pre-release
  // part, no empty pre-release and no leading v.
  for (const char* bad : {"2.5", "2.5.0.1", "02.5.0", "2.5.0-", "v2.5.0", "2.5.0-rc.01", ""})
    EXPECT_FALSE(u::parse_semver(bad)) << bad;
}

}  // namespace
