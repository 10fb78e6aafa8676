#pragma once
// Google's token endpoint: the code exchange of a sign-in and the
// refresh-token grant, both form POSTs answered with a TokenResp.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/http.h"
#include "util/result.h"

namespace auth {

struct TokenResp {
  std::string access_token;
  std::uint64_t expires_in = 0;  // seconds
  std::optional<std::string> refresh_token;
};

// Strict reading of a token reply: access_token (string) and expires_in
// (unsigned integer) required, refresh_token optional; a member given twice
// or of the wrong type makes the reply unreadable. Other members are ignored.
Result<TokenResp> parse_token_resp(std::string_view body);

inline constexpr std::chrono::seconds kTokenTimeout{30};

// The outcome of one POST to the token endpoint.
struct TokenCall {
  enum class Outcome { Ok, Refused, Unreadable } outcome = Outcome::Ok;
  TokenResp reply;     // Ok
  std::string detail;  // Refused: the reply body; Unreadable: the decoding message
};

// Posts `fields` as a form to `token_url`. An error only when the request
// could not be sent or got no reply, already formed as "Tinklo klaida: {}".
Result<TokenCall> post_token(const std::string& token_url, const http::Form& fields,
                             std::chrono::milliseconds timeout = kTokenTimeout);

// The refresh-token grant. Refusal: "Nepavyko atnaujinti Gmail prisijungimo
// – prisijunk iš naujo. ({})" with the reply body.
Result<TokenResp> refresh(const std::string& token_url, const std::string& client_id,
                          const std::string& client_secret, const std::string& refresh_token,
                          std::chrono::milliseconds timeout = kTokenTimeout);

// The authorization-code exchange of a sign-in. Refusal: "Nepavyko gauti
// Google rakto: {}" with the reply body.
Result<TokenResp> exchange_code(const std::string& token_url, const std::string& client_id,
                                const std::string& client_secret, const std::string& code,
                                const std::string& code_verifier, const std::string& redirect_uri,
                                std::chrono::milliseconds timeout = kTokenTimeout);

}  // namespace auth
