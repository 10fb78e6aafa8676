#pragma once
// Shared pieces of the update tests: a HOME of their own, a clock that jumps,
// a recorder of the events the page would get, minisign keys made for the
// run, and an HTTPS manifest server on loopback with its own test CA.
#include <gtest/gtest.h>
#include <httplib.h>
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/events.h"
#include "support/temp_dir.h"
#include "support/test_ca.h"
#include "update/config.h"
#include "update/manifest.h"

namespace update_test {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

inline void write(const fs::path& p, const std::string& bytes) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary | std::ios::trunc) << bytes;
}

inline std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// HOME points at a fresh folder for the object's life.
class Home {
 public:
  Home() {
    const char* old = std::getenv("HOME");
    if (old) old_ = old;
    ::setenv("HOME", dir_.path().c_str(), 1);
  }
  ~Home() {
    if (old_)
      ::setenv("HOME", old_->c_str(), 1);
    else
      ::unsetenv("HOME");
  }
  const fs::path& path() const { return dir_.path(); }

 private:
  testing_support::TempDir dir_;
  std::optional<std::string> old_;
};

// Every event emitted, in order; waits for the next ones.
class Events : public platform::EventSink {
 public:
  void emit(const std::string& event, const nlohmann::ordered_json& payload) override {
    std::lock_guard lock(mu_);
    seen_.emplace_back(event, payload);
    cv_.notify_all();
  }
  // Waits until `count` events arrived or `limit` passed; gives them all.
  std::vector<std::pair<std::string, Json>> wait_for(std::size_t count, std::chrono::milliseconds limit) {
    std::unique_lock lock(mu_);
    cv_.wait_for(lock, limit, [&] { return seen_.size() >= count; });
    return seen_;
  }
  std::vector<std::pair<std::string, Json>> seen() {
    std::lock_guard lock(mu_);
    return seen_;
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<std::pair<std::string, Json>> seen_;
};

// A clock that the test moves forward.
inline std::atomic<std::int64_t>& clock_offset_s() {
  static std::atomic<std::int64_t> s{0};
  return s;
}
inline void advance(std::chrono::seconds s) { clock_offset_s() += s.count(); }

// The update configuration of a test: the jumping clock, a short settling
// pause, a restart that only records. Restored afterwards.
class Seams {
 public:
  Seams() {
    update::Config c = update::default_config();
    c.now = [] { return std::chrono::steady_clock::now() + std::chrono::seconds(clock_offset_s().load()); };
    c.settle = std::chrono::milliseconds(300);
    c.restart = [this](const fs::path& exe) {
      std::lock_guard lock(mu);
      restarts.push_back(exe);
    };
    old_ = update::set_config(c);
  }
  ~Seams() { update::set_config(old_); }
  template <class F>
  void change(F&& f) {
    update::Config c = update::config();
    f(c);
    update::set_config(c);
  }

  std::mutex mu;
  std::vector<fs::path> restarts;

 private:
  update::Config old_;
};

// A minisign key pair made with the minisign tool.
class Keys {
 public:
  Keys() {
    run("minisign -G -W -p " + q(dir_ / "pub") + " -s " + q(dir_ / "sec"));
  }
  std::string pub_file() const { return slurp(dir_ / "pub"); }
  std::string pubkey_b64() const { return b64(pub_file()); }
  // The signature file of `data`.
  std::string sign(const std::string& data, const std::string& trusted, bool legacy = false) const {
    write(dir_ / "data", data);
    ::unlink((dir_ / "data.minisig").c_str());
    run(std::string("minisign -S ") + (legacy ? "-l " : "") + "-s " + q(dir_ / "sec") + " -m " + q(dir_ / "data") +
        " -t " + q(fs::path(trusted)));
    return slurp(dir_ / "data.minisig");
  }
  static std::string b64(const std::string& s) {
    static const char* t = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    std::size_t i = 0;
    for (; i + 2 < s.size(); i += 3) {
      unsigned v = (unsigned char)s[i] << 16 | (unsigned char)s[i + 1] << 8 | (unsigned char)s[i + 2];
      for (int k = 18; k >= 0; k -= 6) out += t[(v >> k) & 63];
    }
    if (i + 1 == s.size()) {
      unsigned v = (unsigned char)s[i] << 16;
      out += t[(v >> 18) & 63];
      out += t[(v >> 12) & 63];
      out += "==";
    } else if (i + 2 == s.size()) {
      unsigned v = (unsigned char)s[i] << 16 | (unsigned char)s[i + 1] << 8;
      out += t[(v >> 18) & 63];
      out += t[(v >> 12) & 63];
      out += t[(v >> 6) & 63];
      out += '=';
    }
    return out;
  }

 private:
  static std::string q(const fs::path& p) { return "'" + p.string() + "'"; }
  static void run(const std::string& cmd) {
    if (std::system((cmd + " >/dev/null 2>&1").c_str()) != 0) throw std::runtime_error("failed: " + cmd);
  }
  testing_support::TempDir dir_;
};

// The manifest and the package over HTTPS on loopback; SSL_CERT_FILE names
// its CA while it lives.
class ManifestServer {
 public:
  ManifestServer() : server_(ca_.server_cert().c_str(), ca_.server_key().c_str()) {
    server_.set_keep_alive_max_count(1);
    server_.Get("/latest.json", [this](const httplib::Request&, httplib::Response& res) {
      std::lock_guard lock(mu_);
      ++manifest_requests;
      res.status = manifest_status_;
      res.set_content(manifest_, "application/json");
    });
    server_.Get("/pkg", [this](const httplib::Request&, httplib::Response& res) {
      std::lock_guard lock(mu_);
      ++package_requests;
      res.status = package_status_;
      res.set_content(package_, "application/octet-stream");
    });
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ::setenv("SSL_CERT_FILE", ca_.ca_cert().c_str(), 1);
  }
  ~ManifestServer() {
    ::unsetenv("SSL_CERT_FILE");
    server_.stop();
    thread_.join();
  }
  std::string base() const { return "https://127.0.0.1:" + std::to_string(port_); }
  std::string manifest_url() const { return base() + "/latest.json"; }
  void set_manifest(std::string body, int status = 200) {
    std::lock_guard lock(mu_);
    manifest_ = std::move(body);
    manifest_status_ = status;
  }
  void set_package(std::string bytes, int status = 200) {
    std::lock_guard lock(mu_);
    package_ = std::move(bytes);
    package_status_ = status;
  }
  // A manifest offering `version` with this platform's package at /pkg.
  Json offer(const std::string& version, const std::string& signature_file, const std::string& notes = "") const;

  std::atomic<int> manifest_requests{0};
  std::atomic<int> package_requests{0};

 private:
  testing_support::TestCa ca_;
  httplib::SSLServer server_;
  int port_ = 0;
  std::thread thread_;
  std::mutex mu_;
  std::string manifest_ = "{}";
  int manifest_status_ = 200;
  std::string package_;
  int package_status_ = 200;
};

inline Json ManifestServer::offer(const std::string& version, const std::string& signature_file,
                                  const std::string& notes) const {
  Json entry = {{"url", base() + "/pkg"}, {"signature", Keys::b64(signature_file)}};
  Json platforms = Json::object();
  platforms[update::platform_key()] = entry;
  return Json{{"version", version}, {"notes", notes}, {"platforms", platforms}};
}

}  // namespace update_test
