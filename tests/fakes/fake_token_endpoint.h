#pragma once
// Google's token endpoint on loopback (an ephemeral port): records every
// form it receives and answers with a configurable reply, optionally after
// a delay.
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace fakes {

class FakeTokenEndpoint {
 public:
  using Form = std::vector<std::pair<std::string, std::string>>;  // in arrival order

  FakeTokenEndpoint();
  ~FakeTokenEndpoint();

  // "http://127.0.0.1:<port>/token"
  std::string url() const;

  // The next replies (until changed).
  void reply(int status, std::string body);
  void delay(std::chrono::milliseconds d);

  int requests() const { return requests_.load(); }
  std::vector<Form> forms() const;

 private:
  httplib::Server server_;
  std::thread thread_;
  int port_ = 0;
  std::atomic<int> requests_{0};
  mutable std::mutex mu_;
  int status_ = 200;
  std::string body_ = R"({"access_token":"at-1","expires_in":3599,"token_type":"Bearer"})";
  std::chrono::milliseconds delay_{0};
  std::vector<Form> forms_;
  std::condition_variable stop_cv_;
  bool stopping_ = false;
};

}  // namespace fakes
