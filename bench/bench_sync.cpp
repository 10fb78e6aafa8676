// Gmail synchronisation against the loopback fake of Google: a full sync
// that stores 200 new messages, then an incremental sync of 200 more.
// Prints messages per second and the requests made.
#include <chrono>
#include <cstdio>
#include <string>

#include "db/db.h"
#include "fakes/google_fake.h"
#include "gmail/client.h"
#include "support/temp_dir.h"
#include "sync/bulk.h"
#include "sync/gmail_ops.h"

namespace {

std::string raw(int i) {
  std::string body;
  for (int k = 0; k < 40; ++k) body += "Sveiki, tai bandomasis laiškas numeris " + std::to_string(i) + ".\r\n";
  return "From: Ona <ona@example.lt>\r\nTo: me@example.lt\r\nSubject: Laiškas " + std::to_string(i) +
         "\r\nContent-Type: text/plain; charset=utf-8\r\n\r\n" + body;
}

double seconds_since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

}  // namespace

int main() {
  const std::string me = "me@example.lt";
  const int n = 200;
  fakes::FakeGoogle google;
  google.add_user(me);
  gmail::Api api{google.endpoints().gmail_api, google.issue_access_token(me)};
  testing_support::TempDir dir;
  auto store = db::Db::open(dir / "bench.sqlite3");
  if (!store.ok()) {
    std::fprintf(stderr, "%s\n", store.error().c_str());
    return 1;
  }

  for (int i = 0; i < n; ++i) google.add_message(me, raw(i), {"INBOX", "UNREAD"});
  google.clear_requests();
  auto t0 = std::chrono::steady_clock::now();
  auto full = mailsync::sync_gmail(*store.value(), api, me);
  double full_s = seconds_since(t0);
  if (!full.ok()) {
    std::fprintf(stderr, "full sync: %s\n", full.error().c_str());
    return 1;
  }
  std::printf("gmail full sync: %llu changes in %.3f s, %.0f messages/s, %zu requests, %zu in flight\n",
              static_cast<unsigned long long>(full->changed), full_s, n / full_s, google.requests().size(),
              mailsync::kFetchInFlight);

  for (int i = n; i < 2 * n; ++i) google.add_message(me, raw(i), {"INBOX", "UNREAD"});
  google.clear_requests();
  t0 = std::chrono::steady_clock::now();
  auto inc = mailsync::sync_gmail(*store.value(), api, me);
  double inc_s = seconds_since(t0);
  if (!inc.ok()) {
    std::fprintf(stderr, "incremental sync: %s\n", inc.error().c_str());
    return 1;
  }
  std::printf("gmail incremental sync: %llu changes, %zu announced, in %.3f s, %.0f messages/s, %zu requests\n",
              static_cast<unsigned long long>(inc->changed), inc->new_mail.size(), inc_s, n / inc_s,
              google.requests().size());
  return 0;
}
