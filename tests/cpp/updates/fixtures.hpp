#pragma once
// Test helpers: a temporary folder, a minisign signer over libsodium and ZIP archives
// written with libzip.
#include <sodium.h>
#include <zip.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace kavel::updates::testing {

namespace fs = std::filesystem;

class TempDir {
 public:
  TempDir() {
    std::string pattern = "/tmp/kavel-updates-XXXXXX";
    path_ = ::mkdtemp(pattern.data());
  }
  ~TempDir() {
    std::error_code ec;
    fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(path_, ec);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

inline std::string b64(const std::vector<unsigned char>& bytes) {
  std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), bytes.data(), bytes.size(), sodium_base64_VARIANT_ORIGINAL);
  out.resize(out.size() - 1);
  return out;
}

inline std::vector<unsigned char> bytes_of(const std::string& s) { return {s.begin(), s.end()}; }

// A minisign key pair made for the test.
struct Signer {
  unsigned char pk[crypto_sign_PUBLICKEYBYTES];
  unsigned char sk[crypto_sign_SECRETKEYBYTES];
  unsigned char id[8];

  Signer() {
    if (sodium_init() < 0) std::abort();
    crypto_sign_keypair(pk, sk);
    randombytes_buf(id, sizeof id);
  }

  // The build setting: Base64 of the public key file's two lines.
  std::string public_key_setting() const {
    std::vector<unsigned char> key = {'E', 'd'};
    key.insert(key.end(), id, id + 8);
    key.insert(key.end(), pk, pk + 32);
    return b64(bytes_of("untrusted comment: minisign public key\n" + b64(key) + "\n"));
  }

  // A signature file for `data` (prehashed unless told otherwise).
  std::string sign(const std::string& data, const std::string& trusted_comment, bool prehashed = true) const {
    std::vector<unsigned char> message(data.begin(), data.end());
    if (prehashed) {
      message.assign(crypto_generichash_BYTES_MAX, 0);
      crypto_generichash(message.data(), message.size(), reinterpret_cast<const unsigned char*>(data.data()),
                         data.size(), nullptr, 0);
    }
    unsigned char sig[64];
    crypto_sign_detached(sig, nullptr, message.data(), message.size(), sk);
    std::vector<unsigned char> sig_line = {'E', static_cast<unsigned char>(prehashed ? 'D' : 'd')};
    sig_line.insert(sig_line.end(), id, id + 8);
    sig_line.insert(sig_line.end(), sig, sig + 64);
    std::vector<unsigned char> global(sig, sig + 64);
    global.insert(global.end(), trusted_comment.begin(), trusted_comment.end());
    unsigned char gsig[64];
    crypto_sign_detached(gsig, nullptr, global.data(), global.size(), sk);
    return "untrusted comment: signature from minisign secret key\n" + b64(sig_line) + "\ntrusted comment: " +
           trusted_comment + "\n" + b64(std::vector<unsigned char>(gsig, gsig + 64)) + "\n";
  }
};

struct ZipEntry {
  std::string name;
  std::string content;
  unsigned mode = 0100644;  // unix mode with its type bits; 0120777 makes a link
};

// The bytes of a ZIP holding `entries`.
inline std::string make_zip(const std::vector<ZipEntry>& entries) {
  TempDir dir;
  const auto file = dir.path() / "p.zip";
  int err = 0;
  zip_t* z = zip_open(file.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
  for (const auto& e : entries) {
    zip_int64_t index;
    if (!e.name.empty() && e.name.back() == '/') {
      index = zip_dir_add(z, e.name.c_str(), ZIP_FL_ENC_UTF_8);
    } else {
      // libzip never frees an empty buffer handed to it, so an empty entry gets none.
      char* copy = nullptr;
      if (!e.content.empty()) {
        copy = static_cast<char*>(std::malloc(e.content.size()));
        std::copy(e.content.begin(), e.content.end(), copy);
      }
      zip_source_t* src = zip_source_buffer(z, copy, e.content.size(), 1);
      index = zip_file_add(z, e.name.c_str(), src, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE);
      if (index < 0) zip_source_free(src);
    }
    zip_file_set_external_attributes(z, static_cast<zip_uint64_t>(index), 0, ZIP_OPSYS_UNIX,
                                     static_cast<zip_uint32_t>(e.mode) << 16);
  }
  zip_close(z);
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The same ZIP with the uncompressed size of entry `name` rewritten to `declared` in its local
// and central headers: an entry that inflates to more than it says.
inline std::string lie_about_size(std::string zip, const std::string& name, std::uint32_t declared) {
  auto u16 = [&](std::size_t at) { return std::size_t(std::uint8_t(zip[at])) | std::size_t(std::uint8_t(zip[at + 1])) << 8; };
  auto put32 = [&](std::size_t at) {
    for (int i = 0; i < 4; ++i) zip[at + i] = static_cast<char>((declared >> (8 * i)) & 0xff);
  };
  for (std::size_t at = 0; at + 46 < zip.size(); ++at) {
    if (zip.compare(at, 4, "PK\x03\x04") == 0 && zip.compare(at + 30, name.size(), name) == 0 && u16(at + 26) == name.size())
      put32(at + 22);
    if (zip.compare(at, 4, "PK\x01\x02") == 0 && zip.compare(at + 46, name.size(), name) == 0 && u16(at + 28) == name.size())
      put32(at + 24);
  }
  return zip;
}

inline std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void write_file(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

}  // namespace kavel::updates::testing
