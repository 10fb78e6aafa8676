#pragma once
// Google sign-in for an installed application: the consent page opens in
// the user's browser, Google redirects back to a listener on 127.0.0.1 (a
// port the system picks), and the code is exchanged with PKCE ("S256").
#include <chrono>
#include <cstddef>
#include <string>

#include "auth/token.h"
#include "platform/endpoints.h"
#include "platform/opener.h"
#include "util/result.h"

namespace auth {

// The scopes of every sign-in: mail and calendar events.
extern const char* const kScopes;

// `n` characters drawn uniformly from A-Z, a-z and 0-9 with the
// cryptographically secure generator.
std::string random_string(std::size_t n);

// base64url (no padding) of the SHA-256 of the verifier.
std::string code_challenge(const std::string& verifier);

// The consent page address with its query in the fixed order.
std::string authorization_url(const std::string& auth_endpoint, const std::string& client_id,
                              const std::string& redirect_uri, const std::string& challenge,
                              const std::string& state);

// The listener's reply: the status and a page with `text` as its heading,
// inserted as given.
struct HtmlReply {
  int status = 200;
  std::string content_type;
  std::string body;
};
HtmlReply html_response(int status, const std::string& text);

// The browser step and the code exchange. Waits at most `wait` for the
// redirect; only a request carrying the expected state can end the wait.
Result<TokenResp> login(const Endpoints& endpoints, platform::LinkOpener& browser, const std::string& client_id,
                        const std::string& client_secret, std::chrono::seconds wait = std::chrono::seconds(300));

}  // namespace auth
