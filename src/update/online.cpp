/*
 * Looks for a newer version at the manifest address and, on request, installs it and restarts the
 * program. Both the check and the installation go through the same configuration test and the same
 * fetch. The check keeps its last answer behind a mutex and hides failures, while the installation
 * fetches afresh and reports each failure as an event.
 */
#include "update/online.h"

#include <chrono>
#include <mutex>

#include "app/app_state.h"
#include "platform/events.h"
#include "platform/http.h"
#include "update/config.h"
#include "update/install.h"
#include "update/minisign.h"
#include "update/version.h"
#include "util/fmt.h"

namespace update {
namespace {

using Pair = std::pair<std::string, std::string>;

// An empty `pair` is an answer too: it records that there was no offer or that the request failed.
struct Last {
  std::chrono::steady_clock::time_point at;
  std::optional<Pair> pair;
};

std::mutex g_last_mu;
std::optional<Last> g_last;

constexpr auto kCacheFor = std::chrono::seconds(3600);

bool is_https(const std::string& url) { return url.rfind("https://", 0) == 0; }

void fail(const std::string& message) { platform::emit_event("update-failed", message); }

}  // namespace

Result<Updater> updater(const app::AppState& state) {
  Updater u{manifest_url(state), config().pubkey};
  if (u.manifest_url.empty()) return err("nenustatytas atnaujinimų adresas");
  if (!is_https(u.manifest_url)) return err("atnaujinimų adresas turi būti https");
  // The parsed key is dropped; this only makes an unreadable key fail before anything is
  // requested.
  TB_TRY(minisign::parse_public_key(u.pubkey));
  return u;
}

Result<std::optional<Offer>> find_offer(const Updater& u, const std::string& current) {
  http::Request req = http::get(u.manifest_url);
  req.timeout = std::chrono::seconds(30);
  req.max_reply_bytes = kMaxManifest;
  TB_ASSIGN(http::Response resp, http::send(req));
  if (!resp.success()) return err(util::fmt("atnaujinimų serveris atsakė {}", resp.status));
  TB_ASSIGN(Offer offer, parse_manifest(resp.body, platform_key()));
  if (!is_newer(offer.version, current)) return std::optional<Offer>();
  return std::optional<Offer>(std::move(offer));
}

std::optional<Pair> check_online(const app::AppState& state, const std::string& current) {
  auto now = config().now;
  {
    std::lock_guard lock(g_last_mu);
    // An answer 3599 seconds old is still returned; at 3600 a new request is made.
    if (g_last && now() - g_last->at < kCacheFor) return g_last->pair;
  }
  std::optional<Pair> result;
  if (auto u = updater(state); u.ok()) {
    auto offer = find_offer(*u, current);
    if (offer.ok() && offer->has_value()) result = Pair{(*offer)->version, (*offer)->notes};
  }
  // The lock is not held during the request, so other callers need not wait for the network. When
  // two requests overlap, the later to finish is remembered.
  std::lock_guard lock(g_last_mu);
  g_last = Last{now(), result};
  return result;
}

void install_online(std::shared_ptr<app::AppState> state) {
  auto u = updater(*state);
  if (!u.ok()) return fail(u.error());
  // The remembered answer holds only version and notes, while installing needs the address and
  // signature as well.
  auto offer = find_offer(*u, running_version());
  if (!offer.ok()) return fail(util::fmt("Nepavyko patikrinti atnaujinimo: {}", offer.error()));
  if (!offer->has_value()) return fail("Naujesnės versijos nėra");
  Config c = config();
  std::filesystem::path exe = c.executable();
  Status installed = install_package(**offer, u->pubkey, exe);
  if (!installed.ok()) return fail(util::fmt("Nepavyko įdiegti atnaujinimo: {}", installed.error()));
  // Reached only when the new file has been renamed into place.
  c.restart(exe);
}

}  // namespace update
