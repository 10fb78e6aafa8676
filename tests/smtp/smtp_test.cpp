// SMTP envelope checks and transport settings, and sending through the real
// Postfix of the tests.
#include "smtp/smtp.h"

#include <curl/curl.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "imap_acc/session.h"
#include "smtp/smtp_refuser.h"
#include "support/mail_peers.h"

namespace {

TEST(Smtp, PlainAddressCheck) {
  struct Case {
    const char* text;
    const char* error;  // nullptr: accepted
  } cases[] = {
      {"jonas@pastas.lt", nullptr},
      {"jonas.jonaitis+ziema@pastas.example.lt", nullptr},
      {"o'brien@[192.0.2.1]", nullptr},
      {"nodomain", "Missing domain or user"},
      {"@pastas.lt", "Missing domain or user"},
      {"jonas@", "Missing domain or user"},
      {"jo nas@pastas.lt", "Invalid email user"},
      {"jonas\r\n@pastas.lt", "Invalid email user"},
      {"<jonas@pastas.lt", "Invalid email user"},
      {"Jonas <jonas@pastas.lt>", "Invalid email user"},
      {"jo..nas@pastas.lt", "Invalid email user"},
      {"jonas@pastas.lt>", "Invalid email domain"},
      {"jonas@pastas.lt\r\nRCPT TO:<kitas@pastas.lt", "Invalid email user"},
      {"jonas@pastas.lt\r\nDATA", "Invalid email domain"},
      {"jonas@pas tas.lt", "Invalid email domain"},
      {"jonas@-pastas.lt", "Invalid email domain"},
      {"jonas@pastas..lt", "Invalid email domain"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto r = smtp::parse_address(c.text);
    if (c.error) {
      ASSERT_FALSE(r.ok());
      EXPECT_EQ(r.error(), c.error);
    } else {
      ASSERT_TRUE(r.ok()) << r.error();
      // An accepted address must come back unchanged, with the plus tag, the apostrophe or the
      // bracketed IP address still in it.
      EXPECT_EQ(r->str(), c.text);
    }
  }
}

// The address is what stands between the first "<" and the last ">", trimmed. That is why the
// quoted name in the third case leaves "b>" in the result. In the last case the ">" comes before
// the "<", so there is no pair and the whole text is returned.
TEST(Smtp, BareAddress) {
  EXPECT_EQ(smtp::bare("Jonas Jonaitis <jonas@pastas.lt>"), "jonas@pastas.lt");
  EXPECT_EQ(smtp::bare("  jonas@pastas.lt \t"), "jonas@pastas.lt");
  EXPECT_EQ(smtp::bare("\"a <b>\" < jonas@pastas.lt >"), "b>\" < jonas@pastas.lt");
  EXPECT_EQ(smtp::bare("x > y < z"), "x > y < z");
}

TEST(Smtp, TransportModesByPort) {
  accounts::Conn c;
  c.smtp_host = " Mail.Pastas.lt ";
  c.username = " jonas ";
  c.password = " slaptas ";
  struct Case {
    uint16_t given, port;
    // Port 0 means no port was given and becomes 465. Of these ports 465 alone starts TLS at once;
    // 587 and 25 begin in plain text and have to upgrade.
    bool implicit;
  } cases[] = {{0, 465, true}, {465, 465, true}, {587, 587, false}, {25, 25, false}};
  for (const Case& k : cases) {
    c.smtp_port = k.given;
    auto t = smtp::smtp_transport(c);
    ASSERT_TRUE(t.ok()) << t.error();
    EXPECT_EQ(t->port, k.port);
    EXPECT_EQ(t->implicit_tls, k.implicit);
    EXPECT_EQ(t->host, "Mail.Pastas.lt");
    EXPECT_EQ(t->username, "jonas");
    // The host and the username are trimmed, but blanks may belong to a password, so it must stay
    // exactly as typed.
    EXPECT_EQ(t->password, " slaptas ");
    EXPECT_EQ(t->timeout_secs, 60);
  }
  // A host that would change the meaning of the URL is refused.
  for (const char* host : {"pastas.lt/kelias", "user@pastas.lt", "pastas.lt:25", "pastas.lt?x", ""}) {
    // The port 25 and the login left over from the loop above were accepted there, so the host
    // alone causes the refusal.
    c.smtp_host = host;
    auto t = smtp::smtp_transport(c);
    ASSERT_FALSE(t.ok()) << host;
    // A backward search starting at position 0 can match at the very start and nowhere else, so
    // this tests for a prefix.
    EXPECT_EQ(t.error().rfind("SMTP: ", 0), 0u) << t.error();
  }
}

TEST(Smtp, EnvelopeErrorsComeBeforeAnyConnection) {
  accounts::Conn c;
  c.smtp_host = "127.0.0.1";
  c.smtp_port = 9;  // nothing listens: reaching it would be another error
  c.email = "jonas@pastas.lt";
  // The list is split at the comma and the error names the one bad entry, although the recipient
  // before it is fine.
  EXPECT_EQ(smtp::smtp_deliver(c, "x", "Ona <ona@pastas.lt>, be-eta", "").error(),
            "Neteisingas adresas „be-eta“: Missing domain or user");
  // Fields holding nothing but blanks count as no recipient at all, not as a malformed address.
  EXPECT_EQ(smtp::smtp_deliver(c, "x", "   ", " ").error(), "Nenurodytas gavėjas");
  c.email = "jonas";
  EXPECT_EQ(smtp::smtp_deliver(c, "x", "ona@pastas.lt", "").error(),
            "Neteisingas siuntėjas: Missing domain or user");
}

// A reply code of the 4xx class makes a failure passing and one of the 5xx class makes it
// permanent, whatever libcurl's result is: CURLE_LOGIN_DENIED passes with 454 but not with 535.
// With no reply (0) or with 354, which refuses nothing, the result code decides. A certificate
// that fails verification or a malformed URL will not mend itself, so those do not pass.
TEST(Smtp, PassingFailuresByResultAndReplyCode) {
  struct Case {
    CURLcode rc;
    long reply;
    bool passes;
  } cases[] = {
      {CURLE_COULDNT_RESOLVE_HOST, 0, true},
      {CURLE_COULDNT_CONNECT, 0, true},
      {CURLE_OPERATION_TIMEDOUT, 0, true},    // "Operation too slow" and time-outs alike
      {CURLE_OPERATION_TIMEDOUT, 354, true},  // stalled while the message went over
      {CURLE_SSL_CONNECT_ERROR, 0, true},
      {CURLE_RECV_ERROR, 0, true},
      {CURLE_SEND_ERROR, 0, true},
      {CURLE_GOT_NOTHING, 0, true},
      {CURLE_WEIRD_SERVER_REPLY, 421, true},  // "421 try again later" as the greeting
      {CURLE_SEND_ERROR, 451, true},
      {CURLE_LOGIN_DENIED, 454, true},
      {CURLE_SEND_ERROR, 550, false},
      {CURLE_RECV_ERROR, 552, false},
      {CURLE_LOGIN_DENIED, 535, false},
      {CURLE_PEER_FAILED_VERIFICATION, 0, false},
      {CURLE_WEIRD_SERVER_REPLY, 0, false},
      {CURLE_URL_MALFORMAT, 0, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(smtp::smtp_failure_passes(c.rc, c.reply), c.passes) << curl_easy_strerror(c.rc) << " " << c.reply;
}

// The kind goes with the error: the reply class first, then libcurl's result.
TEST(Smtp, FailureKindByReplyClassThenResultCode) {
  // Within the 5xx class the codes still differ: 530 and 535 are about the login, 550 and 552
  // refuse the message or an address. So CURLE_SEND_ERROR gives auth with 530 and refused with
  // 550. Rows with 0 or 354 fall through to the result code.
  struct Case {
    CURLcode rc;
    long reply;
    ErrKind kind;
  } cases[] = {
      {CURLE_COULDNT_RESOLVE_HOST, 0, ErrKind::network},
      {CURLE_OPERATION_TIMEDOUT, 354, ErrKind::network},  // no refusal: the transfer stalled
      {CURLE_RECV_ERROR, 0, ErrKind::network},
      {CURLE_SSL_CONNECT_ERROR, 0, ErrKind::tls},
      {CURLE_PEER_FAILED_VERIFICATION, 0, ErrKind::certificate},
      {CURLE_LOGIN_DENIED, 0, ErrKind::auth},
      {CURLE_LOGIN_DENIED, 454, ErrKind::busy},  // the reply class wins over the result
      {CURLE_WEIRD_SERVER_REPLY, 421, ErrKind::busy},
      {CURLE_LOGIN_DENIED, 535, ErrKind::auth},
      {CURLE_SEND_ERROR, 530, ErrKind::auth},
      {CURLE_SEND_ERROR, 550, ErrKind::refused},
      {CURLE_RECV_ERROR, 552, ErrKind::refused},
      {CURLE_WEIRD_SERVER_REPLY, 0, ErrKind::other},
  };
  for (const auto& c : cases)
    EXPECT_EQ(smtp::smtp_failure_kind(c.rc, c.reply), c.kind) << curl_easy_strerror(c.rc) << " " << c.reply;
}

// The text in brackets is the server's own reply when there is one, else libcurl's message. Each
// row passes "Login denied" as that message, so it also appears behind the connection and name
// lookup failures; the words before the brackets must come from the codes alone.
TEST(Smtp, FailuresAreToldByKindWithTheServersReasonKept) {
  struct Case {
    CURLcode rc;
    long reply;
    const char* server;
    const char* want;
  } cases[] = {
      {CURLE_SEND_ERROR, 552, "552 5.3.4 Message size exceeds fixed limit",
       "laiškas per didelis šiam serveriui: sumažinkite ar išimkite priedus (serveris atsakė: 552 5.3.4 Message "
       "size exceeds fixed limit)"},
      {CURLE_RECV_ERROR, 550, "550 5.1.1 <x@y.lt>: Recipient address rejected",
       "serveris atmetė gavėjo arba siuntėjo adresą (serveris atsakė: 550 5.1.1 <x@y.lt>: Recipient address "
       "rejected)"},
      {CURLE_LOGIN_DENIED, 535, "", "serveris nepriėmė prisijungimo vardo ar slaptažodžio (Login denied)"},
      {CURLE_COULDNT_CONNECT, 0, "",
       "prie serverio prisijungti nepavyko: jis nepasiekiamas arba šis prievadas uždarytas (Login denied)"},
      {CURLE_COULDNT_RESOLVE_HOST, 0, "",
       "serverio pagal vardą rasti nepavyko: patikrinkite adresą ir interneto ryšį (Login denied)"},
      {CURLE_SEND_ERROR, 451, "451 4.3.0 Try again", "serveris laikinai negali priimti laiško (serveris atsakė: 451 4.3.0 Try again)"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(smtp::smtp_failure_text(c.rc, c.reply, c.server, "Login denied"), c.want) << c.reply;
}

// Sends through the real server and then looks into the recipient's mailbox over IMAP, since a
// successful send shows that the server took the message but not that it was delivered.
class SmtpPeers : public testing_support::PeersTest {
 protected:
  // Waits for a message whose text holds `marker` in the user's Inbox.
  bool arrived(const testing_support::PeerUser& u, const std::string& marker, int tries = 200) {
    // Delivery goes on after the sender has its answer, so the Inbox is polled: 200 tries with 50
    // ms between them wait at least 10 seconds. Each try opens a new session, and a failed
    // connection ends the wait with false.
    for (int i = 0; i < tries; ++i) {
      auto s = imap_acc::connect(peers().conn(u));
      if (!s.ok()) return false;
      auto box = s->select("INBOX");
      if (box.ok() && box->exists > 0) {
        // PEEK leaves the messages unread, so looking does not change the mailbox.
        auto f = s->uid_fetch("1:*", "(UID BODY.PEEK[])");
        if (f.ok())
          for (auto& m : *f)
            if (m.body && m.body->find(marker) != std::string::npos) return true;
      }
      imap_acc::logout(*s);
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }

  static std::string message(const std::string& from, const std::string& to, const std::string& marker) {
    // The last body line starts with a dot on purpose. A lone dot ends an SMTP message, so a
    // leading dot has to be doubled on the way and restored by the receiver.
    return "From: " + from + "\r\nTo: " + to + "\r\nSubject: " + marker +
           "\r\nContent-Type: text/plain; charset=utf-8\r\n\r\nLaiškas " + marker + "\r\n.taškas eilutės pradžioje\r\n";
  }
};

TEST_F(SmtpPeers, SentOverImplicitTlsAndStartTlsArrives) {
  auto sender = peers().new_user();
  auto rcpt = peers().new_user();
  struct Case {
    const char* name;
    uint16_t port;
  } cases[] = {{"implicit TLS", peers().smtps_port}, {"STARTTLS", peers().submission_port}};
  int n = 0;
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    accounts::Conn c = peers().conn(sender);
    c.smtp_port = k.port;
    // The counter and the recipient make the marker differ per round ("zyme-0-...", then
    // "zyme-1-..."), so the second round cannot be satisfied by the first round's message.
    std::string marker = "zyme-" + std::to_string(n++) + "-" + rcpt.email;
    // To of blanks, the one recipient in Cc.
    ASSERT_TRUE(smtp::smtp_deliver(c, message(sender.email, rcpt.email, marker), "  ", "Gavėjas <" + rcpt.email + ">").ok());
    EXPECT_TRUE(arrived(rcpt, marker));
    // The line break before the dot makes this strict: a line that arrived with two dots, or with
    // none, would not match.
    EXPECT_TRUE(arrived(rcpt, "\r\n.taškas eilutės pradžioje\r\n"));
  }
}

TEST_F(SmtpPeers, WrongPasswordNoStartTlsAndUntrustedCertificateFail) {
  auto u = peers().new_user();
  accounts::Conn c = peers().conn(u);
  // Each message below that must not get through carries this marker, so one look into the mailbox
  // at the end covers them together.
  const std::string msg = message(u.email, u.email, "niekada");

  // The good login has to work on both ports first, or the failures below would prove nothing
  // about the password. The second call in the line runs just when the expectation fails, to print
  // its error.
  EXPECT_TRUE(smtp::smtp_test(c).ok()) << smtp::smtp_test(c).error();
  c.smtp_port = peers().submission_port;
  EXPECT_TRUE(smtp::smtp_test(c).ok()) << smtp::smtp_test(c).error();

  accounts::Conn wrong = peers().conn(u);
  wrong.password = "neteisingas";
  for (uint16_t port : {peers().smtps_port, peers().submission_port}) {
    wrong.smtp_port = port;
    auto t = smtp::smtp_test(wrong);
    ASSERT_FALSE(t.ok());
    // The connection test and the delivery use different prefixes, "SMTP: " here and "SMTP klaida:
    // " below.
    EXPECT_EQ(t.error().rfind("SMTP: ", 0), 0u) << t.error();
    auto s = smtp::smtp_deliver(wrong, msg, u.email, "");
    ASSERT_FALSE(s.ok());
    EXPECT_EQ(s.error().rfind("SMTP klaida: ", 0), 0u) << s.error();
    // The error is shown to the user, so the password tried must not turn up in it.
    EXPECT_EQ(s.error().find("neteisingas"), std::string::npos) << s.error();
  }

  // A server that offers no STARTTLS is never used in the clear.
  accounts::Conn plain = peers().conn(u);
  plain.smtp_port = peers().smtp_plain_port;
  auto p = smtp::smtp_deliver(plain, msg, u.email, "");
  ASSERT_FALSE(p.ok());
  EXPECT_EQ(p.error().rfind("SMTP klaida: ", 0), 0u) << p.error();
  EXPECT_FALSE(smtp::smtp_test(plain).ok());

  // Postfix refuses a message over its size limit (10,240,000 bytes by
  // default): the user is told so, with the server's own words.
  {
    // The filler alone is 60,000 bytes over the limit, whatever the headers add.
    std::string big = msg + std::string(10'300'000, 'x') + "\r\n";
    auto r = smtp::smtp_deliver(peers().conn(u), big, u.email, "");
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().rfind("SMTP klaida: laiškas per didelis šiam serveriui", 0), 0u) << r.error();
    EXPECT_NE(r.error().find("Message size exceeds fixed limit"), std::string::npos) << r.error();
  }

  // What a scheduled send makes of real failures: a refused login (535) is
  // permanent whatever the addresses say, a server that is not there passes.
  {
    imap_test::SmtpRefuser refuser(peers().dir + "/tls/server.crt", peers().dir + "/tls/server.key");
    accounts::Conn c2 = peers().conn(u);
    c2.smtp_port = refuser.port();
    // The recipient is made of words and a number that look like network trouble. A check that
    // searched the error text for them could take this refusal for a passing failure.
    auto refused = smtp::smtp_deliver(c2, msg, "ssl.info404.timeout@" + peers().domain, "");
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().rfind("SMTP klaida: ", 0), 0u) << refused.error();
  }
  accounts::Conn closed = peers().conn(u);
  closed.smtp_port = 9;  // nothing listens on "discard"
  auto gone = smtp::smtp_deliver(closed, msg, u.email, "");
  ASSERT_FALSE(gone.ok());
  EXPECT_EQ(gone.error().rfind(smtp::kSmtpPassingPrefix, 0), 0u) << gone.error();

  setenv("SSL_CERT_FILE", peers().other_ca_file.c_str(), 1);
  auto untrusted = smtp::smtp_test(peers().conn(u));
  // The variable holds for the whole process, so it is set back before the assertion: a failed
  // ASSERT leaves the test at once and would hand the wrong CA to the tests after it.
  setenv("SSL_CERT_FILE", peers().ca_file.c_str(), 1);
  ASSERT_FALSE(untrusted.ok());
  EXPECT_EQ(untrusted.error().rfind("SMTP: ", 0), 0u);
  EXPECT_FALSE(arrived(u, "niekada", 1));
}

// The server's 250 to the end of the message is told at once, before the
// client's QUIT: a program ended while a server holds back its 221 has
// already written the message down as taken.
TEST_F(SmtpPeers, TheMessageIsTakenAtTheServersAnswerNotAtTheGoodbye) {
  auto u = peers().new_user();
  imap_test::SmtpRefuser server(peers().dir + "/tls/server.crt", peers().dir + "/tls/server.key",
                                /*offer_auth=*/false);
  // The server's thread reads and writes these while the client sets them from its own side, hence
  // the atomics.
  std::atomic<bool> taken{false}, taken_before_goodbye{false};
  // Takes a snapshot at the moment the server has read QUIT and not yet answered it. If the client
  // reported the message only after the goodbye, the snapshot would hold false although the send
  // succeeds.
  server.at_quit = [&] { taken_before_goodbye = taken.load(); };
  accounts::Conn c = peers().conn(u);
  c.smtp_port = server.port();
  auto sent = smtp::smtp_deliver(c, message(u.email, u.email, "atsisveikinimas"), u.email, "", [&] { taken = true; });
  ASSERT_TRUE(sent.ok()) << sent.error();
  // Exactly one, so the message was not sent a second time.
  EXPECT_EQ(server.messages_taken(), 1);
  EXPECT_TRUE(taken_before_goodbye);
}

}  // namespace
