// The seed format of the fake Google program: what end-to-end runs set
// through it must arrive in the model, and a wrong seed must be refused.
#include <gtest/gtest.h>

#include "fakes/google_fake.h"
#include "fakes/google_seed.h"
#include "gmail/client.h"

namespace {

using nlohmann::json;

// Headers, the blank line that ends them and the body are separated by CRLF, as a mail message
// needs. The subject alone tells the seeded messages apart.
std::string raw(const std::string& subject) {
  return "From: Jonas <jonas@imone.lt>\r\nTo: ona@pastas.lt\r\nSubject: " + subject +
         "\r\nContent-Type: text/plain; charset=utf-8\r\n\r\nSveika\r\n";
}

TEST(FakeGoogleSeed, UsersMessagesThreadsAndSignaturesArriveInTheModel) {
  // Messages a and c share the thread key "t" with b between them, so grouping cannot come from
  // neighbouring entries. b leaves out thread and date_ms, and the second user has nothing but an
  // address: a seed may omit these keys.
  const json seed = {
      {"client", {{"id", "e2e-id"}, {"secret", "e2e-secret"}}},
      {"users",
       {{{"email", "ona@pastas.lt"},
         {"send_as", {{{"email", "ona@pastas.lt"}, {"signature", "<b>Ona</b>"}, {"primary", true}}}},
         {"labels", {{{"id", "Label_7"}, {"name", "Projektai"}}}},
         {"messages",
          {{{"raw", raw("a")}, {"labels", {"INBOX"}}, {"thread", "t"}, {"date_ms", 1700000000000}},
           {{"raw", raw("b")}, {"labels", {"SENT"}}},
           {{"raw", raw("c")}, {"labels", {"INBOX", "Label_7"}}, {"thread", "t"}}}}},
        {{"email", "darbas@imone.lt"}}}},
      {"signer", "darbas@imone.lt"}};
  fakes::FakeGoogle google;
  ASSERT_TRUE(fakes::seed_google(google, seed).ok());

  // The ids come in the order of the seed, which the indexes below rely on: ids[0] is a, ids[1] is
  // b and ids[2] is c.
  auto ids = google.message_ids("ona@pastas.lt");
  ASSERT_EQ(ids.size(), 3u);
  const json a = google.message("ona@pastas.lt", ids[0], "minimal");
  const json b = google.message("ona@pastas.lt", ids[1], "minimal");
  const json c = google.message("ona@pastas.lt", ids[2], "minimal");
  EXPECT_EQ(a["threadId"], ids[0]);  // a thread is named after its first message
  EXPECT_EQ(c["threadId"], ids[0]);
  EXPECT_EQ(b["threadId"], ids[1]);
  // Seeded as a number, the date comes back as a string, the way the Gmail API writes
  // internalDate.
  EXPECT_EQ(a["internalDate"], "1700000000000");
  EXPECT_EQ(c["labelIds"], json({"INBOX", "Label_7"}));
  EXPECT_TRUE(google.message_ids("darbas@imone.lt").empty());

  // From here the seed is read through the client, with a token issued for this user, and no
  // longer through the fake's own accessors.
  const gmail::Api api{google.endpoints().gmail_api, google.issue_access_token("ona@pastas.lt")};
  auto sig = gmail::signature(api, "ona@pastas.lt");
  ASSERT_TRUE(sig.ok()) << sig.error();
  EXPECT_EQ(sig.value(), "<b>Ona</b>");
  auto labels = gmail::user_labels(api);
  ASSERT_TRUE(labels.ok()) << labels.error();
  // The seeded label is searched for instead of comparing the whole list, so other labels in the
  // answer do not matter.
  bool seeded_label = false;
  for (const auto& l : labels.value()) seeded_label = seeded_label || (l.id == "Label_7" && l.name == "Projektai");
  EXPECT_TRUE(seeded_label);
}

TEST(FakeGoogleSeed, AMistakenSeedIsRefusedWithWhereItWent) {
  const json user = {{"email", "ona@pastas.lt"}};
  const struct {
    json seed;
    std::string error;
  } cases[] = {
      {json::array(), "seed: expected an object"},
      {{{"user", json::array()}}, "seed: unknown key \"user\""},
      {{{"client", {{"id", "x"}}}}, "client: \"secret\" is missing"},
      {{{"users", {{{"mail", "ona@pastas.lt"}}}}}, "users[0]: unknown key \"mail\""},
      {{{"users", {json::object()}}}, "users[0]: \"email\" is missing"},
      {{{"users", {user, user}}}, "users[1]: \"ona@pastas.lt\" is seeded twice"},
      {{{"users", {{{"email", "ona@pastas.lt"}, {"messages", {{{"labels", {"INBOX"}}}}}}}}},
       "users[0] (ona@pastas.lt) messages: \"raw\" is missing"},
      {{{"users", {{{"email", "ona@pastas.lt"}, {"messages", {{{"raw", "x"}, {"labels", {1}}}}}}}}},
       "\"labels\" holds a non-string"},
      {{{"users", {{{"email", "ona@pastas.lt"}, {"messages", {{{"raw", "x"}, {"date_ms", "vakar"}}}}}}}},
       "\"date_ms\" is not a positive whole number"},
      {{{"users", {{{"email", "ona@pastas.lt"}, {"send_as", {{{"email", "a@b.lt"}, {"primary", "taip"}}}}}}}},
       "send_as: \"primary\" is not true or false"},
      {{{"users", {user}}, {"signer", "kitas@pastas.lt"}}, "the signer \"kitas@pastas.lt\" is not one of the users"},
  };
  for (const auto& c : cases) {
    // Each seed gets a fresh fake, so a user left by an earlier case cannot cause a false "seeded
    // twice".
    fakes::FakeGoogle google;
    auto r = fakes::seed_google(google, c.seed);
    ASSERT_FALSE(r.ok()) << c.seed.dump();
    // Only a fragment has to match, so the cases for labels and date_ms leave out where in the
    // seed the value stood.
    EXPECT_NE(r.error().find(c.error), std::string::npos) << r.error();
  }
}

}  // namespace
