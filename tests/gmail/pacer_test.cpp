// The pace of bulk Gmail requests: the unit bucket holds requests back,
// the requests in flight follow the latency, a rate limit holds every
// start; and a fetch against a fake Google whose quota lies below the pace
// loses no message.
#include "gmail/pacer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "fakes/google_fake.h"
#include "gmail/bulk.h"
#include "gmail/client.h"
#include "gmail/sync_ops.h"
#include "support/temp_dir.h"

namespace {

using Clock = std::chrono::steady_clock;
using gmail::PaceSettings;
using gmail::Pacer;

double seconds_since(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

// `requests` requests over `threads` threads, each taking `latency`; gives
// the most that were in flight at once.
int run_requests(Pacer& pacer, int requests, int threads, std::chrono::milliseconds latency) {
  std::atomic<int> next{0}, now{0}, most{0};
  std::vector<std::thread> workers;
  for (int t = 0; t < threads; ++t) {
    workers.emplace_back([&] {
      while (next.fetch_add(1) < requests) {
        pacer.start();
        const int in = ++now;
        for (int seen = most.load(); in > seen && !most.compare_exchange_weak(seen, in);) {
        }
        const auto t0 = Clock::now();
        std::this_thread::sleep_for(latency);
        --now;
        pacer.finish(Clock::now() - t0, false);
      }
    });
  }
  for (auto& w : workers) w.join();
  return most.load();
}

TEST(Pacer, StartsNoFasterThanTheUnitsComeIn) {
  PaceSettings s;
  s.units_per_second = 500;
  s.burst_units = 10;
  Pacer pacer(s);
  const auto t0 = Clock::now();
  run_requests(pacer, 60, 8, std::chrono::milliseconds(0));
  // 300 units, of which the first 10 were there at once.
  EXPECT_GE(seconds_since(t0), 0.9 * 290.0 / 500.0);
}

TEST(Pacer, RequestsInFlightFollowTheLatency) {
  PaceSettings s;
  s.most_in_flight = 12;
  Pacer pacer(s);
  // At 230 units a second, 46 requests a second: about nine at once when
  // each takes 200 ms.
  const int most = run_requests(pacer, 60, 16, std::chrono::milliseconds(200));
  EXPECT_LE(most, 12);
  EXPECT_GE(most, 4);
  EXPECT_GE(pacer.in_flight_bound(), 4u);
}

TEST(Pacer, ARateLimitHalvesTheRateAndHoldsEveryStart) {
  PaceSettings s;
  s.hold_after_limit = std::chrono::milliseconds(300);
  Pacer pacer(s);
  pacer.start();
  pacer.finish(std::chrono::milliseconds(10), true);
  EXPECT_DOUBLE_EQ(pacer.rate(), s.units_per_second / 2);
  const auto t0 = Clock::now();
  pacer.start();
  EXPECT_GE(seconds_since(t0), 0.29);
  pacer.finish(std::chrono::milliseconds(10), false);
  EXPECT_DOUBLE_EQ(pacer.rate(), s.units_per_second / 2 + s.regained_per_answer);
  // The rate never falls below its least.
  for (int i = 0; i < 20; ++i) {
    pacer.start();
    pacer.finish(std::chrono::milliseconds(1), true);
  }
  EXPECT_DOUBLE_EQ(pacer.rate(), s.least_units_per_second);
}

// Gmail answers 429 once the user's units of a second are spent; the
// fetch backs off and tries again, and what still fails is reported for
// the next sync: no message is lost.
TEST(PacedFetch, AQuotaBelowThePaceLosesNoMessage) {
  const std::string me = "me@example.lt";
  fakes::FakeGoogle google;
  google.add_user(me);
  google.set_quota(60);  // 12 messages a second
  for (int i = 0; i < 30; ++i)
    google.add_message(me,
                       "From: Ona <ona@example.lt>\r\nSubject: Laiškas " + std::to_string(i) +
                           "\r\nContent-Type: text/plain; charset=utf-8\r\n\r\nSveiki\r\n",
                       {"INBOX"});
  testing_support::TempDir dir;
  auto store = db::Db::open(dir / "box.sqlite3");
  ASSERT_TRUE(store.ok()) << store.error();
  const gmail::Api api{google.endpoints().gmail_api, google.issue_access_token(me)};
  const auto ids = google.message_ids(me);
  std::vector<std::string> failed;
  auto fetched = gmail::fetch_missing(**store, gmail::gmail_api(api), ids, false, &failed);
  ASSERT_TRUE(fetched.ok()) << fetched.error();
  EXPECT_GT(google.load().refused, 0) << "the quota was never reached";
  EXPECT_EQ(fetched->size() + failed.size(), ids.size());
  // What failed comes at the next try.
  if (!failed.empty()) {
    auto again = gmail::fetch_missing(**store, gmail::gmail_api(api), failed, false);
    ASSERT_TRUE(again.ok()) << again.error();
  }
  for (const auto& id : ids) EXPECT_TRUE((*store)->exists(id)) << id;
}

}  // namespace
