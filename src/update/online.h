#pragma once
// The signed online channel: the manifest at the update address offers a
// version when it is newer than the running one; its package is downloaded,
// verified against the build's public key and put in place of the program,
// which then starts anew.
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "update/manifest.h"
#include "util/result.h"

namespace app {
class AppState;
}

namespace update {

// What the updater needs: the manifest's address and the public key.
struct Updater {
  std::string manifest_url;
  std::string pubkey;
};

// The updater of the configuration: the address must be https and the key
// readable; otherwise the reason.
Result<Updater> updater(const app::AppState& state);

// Fetches the manifest: the offer when its version is newer than `current`,
// nothing when it is not (an older or equal version is never offered).
Result<std::optional<Offer>> find_offer(const Updater& u, const std::string& current);

// The online answer (version, release notes), remembered for an hour also
// when there was none or the request failed.
std::optional<std::pair<std::string, std::string>> check_online(const app::AppState& state,
                                                                const std::string& current);

// The whole online installation; ends in a restart or in "update-failed".
void install_online(std::shared_ptr<app::AppState> state);

}  // namespace update
