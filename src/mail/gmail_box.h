#pragma once
// The Gmail API of the current mailbox: its base address and a fresh
// access token.
#include "app/app_state.h"
#include "gmail/client.h"
#include "util/result.h"

namespace mail {

inline Result<gmail::Api> gmail_api(app::AppState& state) {
  TB_ASSIGN(auto token, state.token());
  return gmail::Api{state.endpoints().gmail_api, std::move(token)};
}

}  // namespace mail
