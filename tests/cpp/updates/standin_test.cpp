// The updater against the stand-in update service on 127.0.0.1 (node, HTTPS with a CA and
// minisign keys made at start).
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include <nlohmann/json.hpp>

#include "fixtures.hpp"
#include "node_standin.hpp"
#include "test_deadline.hpp"
#include "updates/texts.hpp"
#include "updates/updates.hpp"

namespace u = kavel::updates;
namespace t = kavel::updates::texts;
using namespace kavel::updates::testing;
using njson = nlohmann::json;
using namespace std::chrono_literals;
using kavel::test_wait::scaled;

namespace {

// One stand-in process for the whole suite.
class Standin : public ::testing::Test {
 protected:
  // Static because the tests share one server. info is the JSON that start returns, and the other
  // helpers take the port, the public key and the CA file from it, so nothing here can be used
  // before SetUpTestSuite has run.
  static inline kavel::testing::NodeStandin process;
  static inline njson info;

  static void SetUpTestSuite() {
    info = process.start(std::string(KAVEL_SOURCE_DIR) + "/tests/update_standin/main.mjs");
    ASSERT_TRUE(info.is_object()) << "stand-in did not start";
  }
  static void TearDownTestSuite() { process.stop(); }

  // Not static, so each test gets its own folder and cannot see another's install. It stands
  // before where, which is built from its path.
  TempDir root;
  u::ProgramLocation where{root.path() / "kavel", "kavel-dorun"};
  void SetUp() override { write_file(where.install_dir / "kavel-dorun", "programa 2.4.9"); }

  // The manifest name picks the behaviour of the server; port and address stay the same
  // throughout.
  std::string endpoint(const std::string& manifest) const {
    return "https://127.0.0.1:" + std::to_string(info["port"].get<int>()) + "/updates/public/" + manifest + ".json";
  }
  // The fields are filled by position, so their order has to follow UpdaterConfig. The data folder
  // lies under root beside the install folder, which matters to the test that counts what is left
  // there.
  u::UpdaterConfig config(const std::string& url, std::chrono::milliseconds timeout = 20s) const {
    return {url, info["publicKey"], info["caFile"], "2.4.9", timeout, where, root.path() / "data"};
  }
  u::UpdateHost check_host(const std::string& url, std::chrono::milliseconds timeout = 20s) const {
    u::UpdateHost h;
    h.current_version = "2.4.9";
    // The configuration is captured by value, because the factory is called after this function
    // has returned. The duration it is handed is ignored, so the timeout given to check_host is
    // the one that applies.
    h.service = [c = config(url, timeout)](std::chrono::milliseconds) { return u::make_update_service(c); };
    return h;
  }
  std::string program() const { return read_file(where.install_dir / "kavel-dorun"); }

  struct Installed {
    kavel::Status status = kavel::ok_status();
    // One entry for each progress report, empty where the total size was not known. No entries at
    // all means that no progress was reported.
    std::vector<std::optional<std::uint64_t>> totals;
    bool downloaded = false;
  };
  // Goes through the whole course: build the service, check, then download and install what was
  // offered. The offer is dereferenced, so the manifest has to announce a version newer than
  // 2.4.9. The cancel flag is passed as a pointer and must outlive the call.
  Installed install(const std::string& manifest, std::chrono::milliseconds timeout = 20s,
                    const std::atomic<bool>* cancel = nullptr) {
    auto c = config(endpoint(manifest), timeout);
    c.cancel = cancel;
    auto service = u::make_update_service(c);
    EXPECT_TRUE(service.ok());
    auto offered = (*service)->check();
    EXPECT_TRUE(offered.ok() && offered->has_value()) << manifest;
    Installed r;
    // The callbacks write into r by reference: the first collects the totals, the second notes
    // that the download was completed.
    r.status = (*service)->download_and_install(
        **offered, [&](std::uint64_t, std::optional<std::uint64_t> total) { r.totals.push_back(total); },
        [&] { r.downloaded = true; });
    return r;
  }
};

TEST_F(Standin, CheckAnswersTheOfferOrWhyItFailed) {
  // With nothing to offer, notes and version are still present as null; an equal or a lower
  // version is an answer and not an error.
  const njson none = {{"available", false}, {"currentVersion", "2.4.9"}, {"notes", nullptr}, {"version", nullptr}};
  struct Case {
    std::string manifest;
    njson answer;       // when the check succeeds
    std::string error;  // otherwise
  };
  const std::string cannot = std::string(t::kCannotCheck) + ": ";
  const std::vector<Case> cases = {
      {"newer", {{"available", true}, {"currentVersion", "2.4.9"}, {"notes", "Novedades de 2.5.0"}, {"version", "2.5.0"}}, ""},
      {"newer-without-notes", {{"available", true}, {"currentVersion", "2.4.9"}, {"notes", nullptr}, {"version", "2.5.0"}}, ""},
      {"equal", none, ""},
      {"lower", none, ""},
      {"invalid", {}, cannot + std::string(t::kBadManifest)},
      {"server-error", {}, cannot + std::string(t::kHttpStatus) + "500"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.manifest);
    auto r = u::run_update_check(check_host(endpoint(c.manifest)));
    if (c.error.empty()) {
      ASSERT_TRUE(r.ok()) << r.error();
      EXPECT_EQ(*r, c.answer);
      // Character 0 is the opening brace, so position 1 means that "available" comes first, as it
      // does alphabetically among the four keys.
      EXPECT_EQ(r->dump().find("\"available\""), 1u);  // keys sorted
    } else {
      ASSERT_FALSE(r.ok());
      EXPECT_TRUE(r.error().starts_with(c.error)) << r.error();
    }
  }
}

TEST_F(Standin, TimeOutsAndPlainHttpRedirectsAreRefused) {
  // The 300 ms limit replaces the 20 s default so that the slow answer runs into it quickly.
  auto slow = u::run_update_check(check_host(endpoint("slow"), 300ms));
  EXPECT_EQ(slow.error(), std::string(t::kCannotCheck) + ": " + std::string(t::kTimedOut));
  auto redirect = u::run_update_check(check_host(info["redirectHttp"]));
  EXPECT_EQ(redirect.error(), std::string(t::kCannotCheck) + ": " + std::string(t::kRedirectNotHttps));
  auto untrusted = config(endpoint("newer"));
  untrusted.ca_file = "/nonexistent/ca.pem";
  auto service = u::make_update_service(untrusted);
  // An unusable CA file does not stop the service from being built; the failure shows at the
  // check. The error has no kCannotCheck in front because the service is called directly and not
  // through run_update_check.
  EXPECT_TRUE((*service)->check().error().starts_with(t::kNetwork));
  // A certificate for another name is said so, not taken for a network fault.
  std::string other_name = endpoint("newer");
  other_name.replace(other_name.find("127.0.0.1"), 9, "localhost");
  auto named = u::run_update_check(check_host(other_name));
  EXPECT_EQ(named.error(), std::string(t::kCannotCheck) + ": " + std::string(t::kCertificate) + std::string(t::kCertificateName));
}

TEST_F(Standin, AGoodPackageIsInstalledWithOrWithoutItsLength) {
  for (const char* manifest : {"package-good", "package-chunked"}) {
    SCOPED_TRACE(manifest);
    auto r = install(manifest);
    ASSERT_TRUE(r.status.ok()) << r.status.error();
    EXPECT_TRUE(r.downloaded);
    EXPECT_EQ(program(), "programa 2.5.0\n");
    EXPECT_EQ(read_file(where.install_dir / "resources/TERMINOS.txt"), "términos\n");
    // The program must come out executable, or the replaced install could not be started.
    EXPECT_EQ(access((where.install_dir / "kavel-dorun").c_str(), X_OK), 0);
    ASSERT_FALSE(r.totals.empty());
    const bool chunked = std::string(manifest) == "package-chunked";
    // The chunked answer gives no length, so every report lacks a total; the other one has it
    // every time.
    for (const auto& total : r.totals) EXPECT_EQ(total.has_value(), !chunked);
    // Puts the old text back, so that the second round proves its own install and not the first
    // one's.
    write_file(where.install_dir / "kavel-dorun", "programa 2.4.9");
  }
}

TEST_F(Standin, BrokenOrForgedPackagesLeaveTheProgramAsItWas) {
  struct Case {
    std::string manifest;
    std::string error;
    std::chrono::milliseconds timeout = 20s;
  };
  // Only the two cases that must run out of time get a short limit of 1 s; the others keep 20 s so
  // that their own fault is what ends them.
  const std::vector<Case> cases = {
      {"package-truncated", std::string(t::kNetwork) + std::string(t::kNetworkCut)},
      {"package-slow", std::string(t::kTimedOut), 1000ms},
      {"package-badSignature", std::string(t::kSignatureInvalid)},
      {"package-wrongKey", std::string(t::kWrongKey)},
      {"package-redirectHttp", std::string(t::kRedirectNotHttps)},
      {"package-otherName", std::string(t::kCertificate) + std::string(t::kCertificateName)},
      // 2 B/s of an announced 10 MB: never a stall, but far below the minimum rate.
      {"package-trickle", std::string(t::kTooSlow), 1000ms},
      // Signed, and its program entry says 1 KiB while it inflates to 32 MiB.
      {"package-lying", std::string(t::kBadArchive) + std::string(t::kUnpackedTooLarge)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.manifest);
    const auto start = std::chrono::steady_clock::now();
    auto r = install(c.manifest, c.timeout);
    // Before scaling, 15 s is less than the default timeout of 20 s, so a case that merely waited
    // for that timeout would fail here.
    EXPECT_LT(std::chrono::steady_clock::now() - start, scaled(15s));
    ASSERT_FALSE(r.status.ok());
    EXPECT_TRUE(r.status.error().starts_with(c.error)) << r.status.error();
    EXPECT_EQ(program(), "programa 2.4.9");
    std::size_t beside = 0;
    // An entry named .kavel is allowed and counts as 0. A kavel.previous or a forgotten staging
    // folder would raise the count to 3.
    for (const auto& e : std::filesystem::directory_iterator(root.path())) beside += e.path().filename() == ".kavel" ? 0 : 1;
    EXPECT_EQ(beside, 2u);  // the install folder and the data folder only
  }
}

TEST_F(Standin, TheOperatorsStopEndsATricklingDownload) {
  // Atomic because the stopper thread writes it while the download reads it through the pointer in
  // the configuration.
  std::atomic<bool> stop{false};
  std::thread stopper([&] {
    std::this_thread::sleep_for(1500ms);
    stop = true;
  });
  const auto start = std::chrono::steady_clock::now();
  auto r = install("package-trickle", 20s, &stop);
  // Taken before the join, so that waiting for the thread is not counted. The time includes the
  // 1.5 s before the stop, which leaves 4.5 s of the unscaled 6 s for the download to notice it.
  const auto took = std::chrono::steady_clock::now() - start;
  stopper.join();
  EXPECT_EQ(r.status.error(), t::kCancelled);
  EXPECT_FALSE(r.downloaded);
  EXPECT_LT(took, scaled(6s)) << "within a few seconds of the stop (its error says it was the stop)";
  EXPECT_EQ(program(), "programa 2.4.9");
}

TEST_F(Standin, AReadOnlyInstallFolderIsRefusedBeforeTheDownload) {
  // Reading and entering the folder stay possible; only writing is taken away.
  std::filesystem::permissions(where.install_dir, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
  // Root is not held back by permission bits, so the refusal could not be provoked and the test is
  // skipped.
  if (access(where.install_dir.c_str(), W_OK) == 0) GTEST_SKIP() << "this user can write anywhere";
  auto r = install("package-good");
  EXPECT_TRUE(r.status.error().starts_with(t::kReadOnlyInstall)) << r.status.error();
  // No progress report came, which shows that the refusal preceded any received data.
  EXPECT_TRUE(r.totals.empty());
}

}  // namespace
