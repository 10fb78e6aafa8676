#pragma once
// Google sign-in of a mailbox: the browser step, the code exchange and the
// mailbox's address. Stores nothing; callers keep the tokens.
#include <string>
#include <utility>

#include "auth/token.h"
#include "platform/opener.h"
#include "util/result.h"

namespace app {
class AppState;
}

namespace gmail {

struct SignIn {
  auth::TokenResp tokens;
  std::string email;  // "" when the profile names none
};

// Reads the client id (main store) and secret (secret store), signs in
// through `browser` and reads the profile. "Nustatymuose įvesk Google
// Client ID ir Client Secret" when either is empty.
Result<SignIn> google_login(app::AppState& state, platform::LinkOpener& browser);
// The same through the platform's link opener.
Result<SignIn> google_login(app::AppState& state);

}  // namespace gmail
