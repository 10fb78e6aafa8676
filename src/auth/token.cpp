/*
 * Talks to the OAuth token endpoint for both grants. refresh and exchange_code differ in their
 * form fields and refusal text; both send through post_token, which sorts the answer into a
 * TokenCall, and settle turns that into tokens or an error. Nothing is kept between calls.
 */
#include "auth/token.h"

#include "util/fmt.h"
#include "util/json_strict.h"

namespace auth {

// Checks run in order and the first failure names the member.
Result<TokenResp> parse_token_resp(std::string_view body) {
  auto doc = util::parse_json_strict(body);
  if (!doc.ok()) return err(util::fmt("Nepavyko perskaityti atsakymo: {}", doc.error()));
  const auto& o = *doc;
  auto bad = [](const char* why) { return err(util::fmt("Nepavyko perskaityti atsakymo: {}", why)); };
  if (!o.is_object()) return bad("ne JSON objektas");
  TokenResp r;
  auto at = o.find("access_token");
  if (at == o.end() || !at->is_string()) return bad("nėra access_token");
  r.access_token = at->get<std::string>();
  auto ex = o.find("expires_in");
  // 3600 is accepted; "3600" in quotes, -1 and 3599.5 are not, since the test wants a JSON integer
  // without a sign.
  if (ex == o.end() || !ex->is_number_unsigned()) return bad("nėra expires_in");
  r.expires_in = ex->get<std::uint64_t>();
  // A null refresh_token counts as absent; any other type than a string rejects the whole reply.
  if (auto rt = o.find("refresh_token"); rt != o.end() && !rt->is_null()) {
    if (!rt->is_string()) return bad("netinkamas refresh_token");
    r.refresh_token = rt->get<std::string>();
  }
  return r;
}

Result<TokenCall> post_token(const std::string& token_url, const http::Form& fields,
                             std::chrono::milliseconds timeout) {
  http::Request req = http::post_form(token_url, fields);
  req.timeout = timeout;
  auto resp = http::send(req);
  if (!resp.ok()) return http::network_err(resp);
  TokenCall call;
  // A status that success() rejects counts as Refused whatever its code, and the body is kept
  // undecoded because it becomes part of the message shown.
  if (!resp->success()) {
    call.outcome = TokenCall::Outcome::Refused;
    call.detail = resp->body;
    return call;
  }
  // A reply that arrived but cannot be read is still a successful Result here, with Unreadable
  // inside, so that the error side means the network alone.
  auto parsed = parse_token_resp(resp->body);
  if (!parsed.ok()) {
    call.outcome = TokenCall::Outcome::Unreadable;
    call.detail = parsed.error();
    return call;
  }
  call.reply = std::move(parsed).value();
  return call;
}

namespace {

// refused_fmt needs one "{}" for the reply body. Only a refusal gets ErrKind::auth, which lets a
// caller tell it from a network failure, passed through unchanged, and from an unreadable reply,
// which leaves the switch for the plain error at the end. The call is taken by value so that the
// tokens can be moved out.
Result<TokenResp> settle(Result<TokenCall> call, const char* refused_fmt) {
  if (!call.ok()) return call.take_err();
  switch (call->outcome) {
    case TokenCall::Outcome::Ok:
      return std::move(call->reply);
    case TokenCall::Outcome::Refused:
      return err(ErrKind::auth, util::fmt(refused_fmt, call->detail));
    case TokenCall::Outcome::Unreadable:
      break;
  }
  return err(call->detail);
}

}  // namespace

Result<TokenResp> refresh(const std::string& token_url, const std::string& client_id,
                          const std::string& client_secret, const std::string& refresh_token,
                          std::chrono::milliseconds timeout) {
  // A reply to this grant commonly has no refresh_token, so the caller should go on using the one
  // it sent.
  return settle(post_token(token_url, {{"client_id", client_id},
                                       {"client_secret", client_secret},
                                       {"refresh_token", refresh_token},
                                       {"grant_type", "refresh_token"}},
                           timeout),
                "Nepavyko atnaujinti Gmail prisijungimo – prisijunk iš naujo. ({})");
}

Result<TokenResp> exchange_code(const std::string& token_url, const std::string& client_id,
                                const std::string& client_secret, const std::string& code,
                                const std::string& code_verifier, const std::string& redirect_uri,
                                std::chrono::milliseconds timeout) {
  // code_verifier must be the string whose hash went into the consent address, and redirect_uri
  // must equal the one sent there, port included; otherwise Google refuses the code.
  return settle(post_token(token_url, {{"client_id", client_id},
                                       {"client_secret", client_secret},
                                       {"code", code},
                                       {"code_verifier", code_verifier},
                                       {"grant_type", "authorization_code"},
                                       {"redirect_uri", redirect_uri}},
                           timeout),
                "Nepavyko gauti Google rakto: {}");
}

}  // namespace auth
