#pragma once
// An in-memory Gmail mailbox behind a gmail::GmailApi, for the tests of
// the synchronisation logic. It counts requests and the most that ran at
// once, and fails chosen ids.
#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include "gmail/sync_api.h"
#include "util/fmt.h"

namespace testing_support {

struct FakeGmailApi {
  std::mutex mu;
  std::map<std::string, db::Message> messages;  // the server's mailbox
  std::map<std::string, std::vector<std::string>> listings;  // query (or "label:" id) -> ids
  std::map<std::string, std::string> fail;  // id -> error text of its fetch and label read
  std::optional<gmail::History> history;  // answer of the history read
  std::string profile_id = "9000";
  std::vector<std::string> queries;  // listing queries in call order
  std::atomic<int> requests{0}, in_flight{0}, max_in_flight{0};
  std::chrono::milliseconds delay{0};
  // When set, each request waits (at most two seconds) until this many have
  // run at once, so a test of the concurrency limit does not depend on how
  // quickly a loaded machine starts the workers.
  int gather = 0;

  static db::Message msg(const std::string& id, const std::string& labels, int64_t date = 1000,
                         const std::string& from = "Ona <ona@example.lt>") {
    db::Message m;
    m.id = id;
    m.thread_id = "t-" + id;
    m.from_addr = from;
    m.subject = "Tema " + id;
    m.internal_date = date;
    m.labels = labels;
    m.is_unread = labels.find("UNREAD") != std::string::npos;
    return m;
  }

  void add(const db::Message& m) {
    std::lock_guard l(mu);
    messages[m.id] = m;
  }

  gmail::GmailApi api() {
    gmail::GmailApi a;
    a.get_message = [this](const std::string& id) -> Result<db::Message> {
      Request r(*this);
      std::lock_guard l(mu);
      if (auto f = fail.find(id); f != fail.end()) return err(f->second);
      auto it = messages.find(id);
      if (it == messages.end()) return err("Gmail klaida (404 Not Found): Requested entity was not found.");
      return it->second;
    };
    a.read_labels = [this](const std::string& id) -> Result<gmail::LabelsRead> {
      Request r(*this);
      std::lock_guard l(mu);
      if (auto f = fail.find(id); f != fail.end()) return err(f->second);
      auto it = messages.find(id);
      if (it == messages.end()) return gmail::LabelsRead{true, {}};
      gmail::LabelsRead out;
      std::string s = it->second.labels;
      for (size_t p = 0; !s.empty() && p <= s.size();) {
        size_t e = s.find(',', p);
        if (e == std::string::npos) e = s.size();
        out.labels.push_back(s.substr(p, e - p));
        p = e + 1;
      }
      return out;
    };
    a.history = [this](const std::string&) -> Result<gmail::History> {
      Request r(*this);
      std::lock_guard l(mu);
      if (!history) return err("Tinklo klaida: no history");
      return *history;
    };
    a.profile_history_id = [this]() -> Result<std::string> {
      Request r(*this);
      return profile_id;
    };
    a.list_ids = [this](const std::optional<std::string>& q, const std::optional<std::string>& label,
                        uint32_t max) -> Result<std::vector<std::string>> {
      Request r(*this);
      std::lock_guard l(mu);
      std::string key = label ? "label:" + *label + (q ? " " + *q : "") : q.value_or("");
      queries.push_back(key);
      if (auto f = fail.find("list:" + key); f != fail.end()) return err(f->second);
      auto ids = listings[key];
      if (ids.size() > max) ids.resize(max);
      return ids;
    };
    return a;
  }

 private:
  struct Request {
    explicit Request(FakeGmailApi& f) : f(f) {
      f.requests++;
      int now = ++f.in_flight;
      int seen = f.max_in_flight.load();
      while (now > seen && !f.max_in_flight.compare_exchange_weak(seen, now)) {
      }
      auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(2);
      while (f.max_in_flight.load() < f.gather && std::chrono::steady_clock::now() < give_up)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      if (f.delay.count()) std::this_thread::sleep_for(f.delay);
    }
    ~Request() { f.in_flight--; }
    FakeGmailApi& f;
  };
};

}  // namespace testing_support
