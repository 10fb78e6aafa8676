/*
 * Ranks the people a mailbox corresponds with, first from hand-made address rows and then from
 * stored messages. The BuildContacts tests call the scoring function directly with a fixed clock,
 * so scores can be stated exactly. The Contacts tests go through the list_contacts command or
 * through a cache kept between calls, and change the store in between. What they guard is that a
 * kept answer never differs from one computed afresh from the same rows, whichever kind of write
 * came before.
 */
#include "mail/contacts.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <random>

#include "db/batch.h"
#include "mail_fixture.h"
#include "util/fmt.h"

namespace {

using db::AddressRow;
using mail::build_contacts;

// Milliseconds, as are all dates here. A fixed moment makes the age of each row, and so its score,
// exact.
constexpr int64_t kNow = 1'800'000'000'000;
constexpr int64_t kDay = 86'400'000;

AddressRow received(std::string from, int64_t date = kNow, std::string cc = "") {
  return AddressRow{std::move(from), "ona@pastas.lt", std::move(cc), false, date};
}
AddressRow sent(std::string to, int64_t date = kNow, std::string cc = "") {
  return AddressRow{"ona@pastas.lt", std::move(to), std::move(cc), true, date};
}

TEST(BuildContacts, Scores) {
  struct Case {
    const char* what;
    std::vector<AddressRow> rows;
    std::string email;  // "" : no contact at all
    double score;
    std::string name;
  };
  // The expected scores fit a weight divided by (1 + age in days / 90), with weight 1 for a
  // received From, 3 for a sent To, 2 for a sent Cc and 0.3 for a received Cc. So a received Cc of
  // 90 days gives 0.3 / 2 = 0.15, and a sender of 270 days gives 1 / 4 = 0.25. Scores of one
  // address add up: 3 + 1 = 4 for a person both written to and heard from.
  const std::vector<Case> cases = {
      {"sender now", {received("Jonas Jonaitis <Jonas@Pastas.LT>")}, "jonas@pastas.lt", 1.0, "Jonas Jonaitis"},
      {"sent To and received From", {sent("jonas@pastas.lt"), received("jonas@pastas.lt")}, "jonas@pastas.lt", 4.0, ""},
      {"sent Cc", {sent("", kNow, "Petras <petras@b.lt>")}, "petras@b.lt", 2.0, "Petras"},
      {"received Cc 90 days old", {received("", kNow - 90 * kDay, "cc@b.lt")}, "cc@b.lt", 0.15, ""},
      {"270 days old", {received("old@b.lt", kNow - 270 * kDay)}, "old@b.lt", 0.25, ""},
      {"future date weighs 1", {received("f@b.lt", kNow + 10 * kDay)}, "f@b.lt", 1.0, ""},
      {"quoted name", {received("\"Jonaitis, Jonas\" <jj@b.lt>")}, "jj@b.lt", 1.0, "Jonaitis, Jonas"},
      {"twice in one field", {received("a@b.lt, A <a@b.lt>")}, "a@b.lt", 2.0, "A"},
      {"name with @ dropped", {received("kitas@b.lt <k@b.lt>")}, "k@b.lt", 1.0, ""},
      {"unicode lower-casing", {received("ŽILVINAS@PAŠTAS.LT")}, "žilvinas@paštas.lt", 1.0, ""},
      {"To of a received message adds nothing", {AddressRow{"", "to@b.lt", "", false, kNow}}, "", 0, ""},
      {"From of a sent message adds nothing", {AddressRow{"me@b.lt", "", "", true, kNow}}, "", 0, ""},
      {"no @", {received("Jonas <jonas>")}, "", 0, ""},
      {"space in address", {received("jo nas@b.lt")}, "", 0, ""},
      {"robot", {received("no-reply@b.lt")}, "", 0, ""},
      {"robot substring", {received("newsbounces@b.lt")}, "", 0, ""},
      {"robot list", {received("my-notifications-list@b.lt")}, "", 0, ""},
      {"own address in capitals", {received("ONA@PASTAS.LT")}, "", 0, ""},
      {"other own address", {received("ona@darbas.lt")}, "", 0, ""},
  };
  for (const auto& c : cases) {
    // The own addresses are given in mixed case and the rows use other spellings, so they have to
    // be matched regardless of case.
    auto got = build_contacts(c.rows, {"ona@pastas.lt", "Ona@Darbas.lt"}, kNow);
    if (c.email.empty()) {
      EXPECT_TRUE(got.empty()) << c.what;
      continue;
    }
    // Stops the test here, because the checks below read the first element.
    ASSERT_EQ(got.size(), 1u) << c.what;
    EXPECT_EQ(got[0].email, c.email) << c.what;
    EXPECT_NEAR(got[0].score, c.score, 1e-9) << c.what;
    EXPECT_EQ(got[0].name, c.name) << c.what;
  }
}

TEST(BuildContacts, FirstNameWinsAndIsNotCleared) {
  // All four rows share one date, so their order in the list decides: the first row has no name,
  // the second sets it, the third must not clear it and the fourth must not replace it.
  auto got = build_contacts({received("jonas@b.lt"), received("Jonas Naujas <jonas@b.lt>"),
                             received("jonas@b.lt"), received("Jonas Senas <jonas@b.lt>")},
                            {}, kNow);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].name, "Jonas Naujas");
}

TEST(BuildContacts, OrderAndTheCap) {
  std::vector<AddressRow> rows;
  // Each sender is one day older than the one before, so scores fall strictly and the cut is
  // unambiguous: a0 to a2999 stay, a3000 to a3499 go.
  for (int i = 0; i < 3500; ++i) rows.push_back(received("a" + std::to_string(i) + "@b.lt", kNow - i * kDay));
  auto got = build_contacts(rows, {}, kNow);
  ASSERT_EQ(got.size(), 3000u);
  EXPECT_EQ(got.front().email, "a0@b.lt");
  EXPECT_EQ(got.back().email, "a2999@b.lt") << "exactly the 3000 highest scores";
  for (size_t i = 1; i < got.size(); ++i) EXPECT_GE(got[i - 1].score, got[i].score);
}

class Contacts : public mailtest::GmailBox {};

TEST_F(Contacts, ThroughTheDispatcher) {
  auto empty = call("list_contacts");
  ASSERT_TRUE(empty.ok) << empty.error;
  EXPECT_EQ(empty.value, app::Json::array());

  // The command is given no time to reckon from, so the rows are dated by the system clock instead
  // of kNow.
  int64_t now = std::chrono::duration_cast<std::chrono::milliseconds>(
                    std::chrono::system_clock::now().time_since_epoch())
                    .count();
  auto m = mailtest::stored("r1", "t1", now);
  m.from_addr = "Petras <Petras@Imone.lt>";
  m.cc = "ona@pastas.lt";  // the mailbox's own address
  put(m);
  auto spam = mailtest::stored("s1", "t2", now, "SPAM");
  spam.from_addr = "spam@blogas.lt";
  put(spam);
  auto a = call("list_contacts");
  ASSERT_TRUE(a.ok) << a.error;
  ASSERT_EQ(a.value.size(), 1u) << a.value.dump();
  EXPECT_EQ(a.value[0]["name"], "Petras");
  EXPECT_EQ(a.value[0]["email"], "petras@imone.lt");
  // Some time passes between dating the row and scoring it, so the score is a little under 1. By
  // the curve above, the tolerance allows for about two hours.
  EXPECT_NEAR(a.value[0]["score"].get<double>(), 1.0, 1e-3);
  // Pins the key order of the answer: name has to be written first.
  EXPECT_EQ(a.value[0].dump().rfind(R"({"name":)", 0), 0u);
}

// The list is kept between calls while the store stays as it was; every
// write that changes it shows in the next answer, which is the one the
// rows give, whether the store's address table holds them yet or not.
TEST_F(Contacts, EachAnswerIsTheStoresOfThatMoment) {
  int64_t now = std::chrono::duration_cast<std::chrono::milliseconds>(
                    std::chrono::system_clock::now().time_since_epoch())
                    .count();
  auto emails = [&] {
    auto a = call("list_contacts");
    EXPECT_TRUE(a.ok) << a.error;
    std::vector<std::string> out;
    for (const auto& c : a.value) out.push_back(c["email"]);
    return out;
  };
  // Putting a message under an id already used replaces that row, which is how r1 is moved to SPAM
  // further down.
  auto from = [&](const char* id, const char* thread, int64_t date, const char* sender, const char* labels) {
    auto m = mailtest::stored(id, thread, date, labels);
    m.from_addr = sender;
    put(m);
  };
  from("r1", "t1", now - 1000, "Petras <petras@imone.lt>", "INBOX");
  from("r2", "t2", now - 2000, "Rasa <rasa@imone.lt>", "INBOX");
  EXPECT_EQ(emails(), (std::vector<std::string>{"petras@imone.lt", "rasa@imone.lt"}));
  // The bound keeps the test from hanging should the index never report that nothing is left.
  for (int steps = 0; steps < 10; ++steps) {
    auto left = store().index_substrings(300);
    ASSERT_TRUE(left.ok()) << left.error();
    if (!*left) break;
  }
  EXPECT_EQ(emails(), (std::vector<std::string>{"petras@imone.lt", "rasa@imone.lt"}));
  // Rasa now has two recent rows, about 2.0 together against about 1.0 for Petras, so she moves to
  // the front.
  from("r3", "t3", now - 3000, "Rasa <rasa@imone.lt>", "INBOX");
  EXPECT_EQ(emails(), (std::vector<std::string>{"rasa@imone.lt", "petras@imone.lt"}));
  // Writes that leave the newest addresses as they were, then the user's
  // own address changed with the rows as they were.
  ASSERT_TRUE(store().set_setting("kita", "1").ok());
  ASSERT_TRUE(store().modify_message_labels("r1", {"STARRED"}, {}).ok());
  EXPECT_EQ(emails(), (std::vector<std::string>{"rasa@imone.lt", "petras@imone.lt"}));
  // No message changes here, only whose mailbox it is, yet Rasa must drop out as an own address. A
  // kept list that looked at message rows alone would still show her.
  ASSERT_TRUE(app.state().set("account_email", "rasa@imone.lt").ok());
  EXPECT_EQ(emails(), (std::vector<std::string>{"petras@imone.lt"}));
  ASSERT_TRUE(app.state().set("account_email", mailtest::kMe).ok());
  EXPECT_EQ(emails(), (std::vector<std::string>{"rasa@imone.lt", "petras@imone.lt"}));
  // Petras has no other row, so marking this one as SPAM removes him altogether.
  from("r1", "t1", now - 1000, "Petras <petras@imone.lt>", "SPAM");
  EXPECT_EQ(emails(), (std::vector<std::string>{"rasa@imone.lt"}));
  ASSERT_TRUE(store().delete_message("r2").ok());
  ASSERT_TRUE(store().delete_message("r3").ok());
  EXPECT_EQ(emails(), (std::vector<std::string>{}));
}

// The book kept between calls is brought up to date from the rows that
// changed; after every kind of write its answer must be, to the last bit
// of each score, the one a book built afresh from the same rows gives. The
// rows asked for are fewer than the store holds, so that writes also move
// rows into and out of them.
TEST_F(Contacts, KeptBookAnswersAsAFreshOneAfterEveryWrite) {
  constexpr int64_t kRows = 120;
  // The seed is fixed, so a given build goes through the same messages on each run and a failure
  // can be repeated.
  std::mt19937 g(4711);
  auto pick = [&](int n) { return static_cast<int>(g() % static_cast<unsigned>(n)); };
  const char* labels[] = {"INBOX", "SENT", "SPAM", "INBOX,UNREAD", "SENT,TRASH", "DRAFT"};
  // Addresses and names come from small pools so that they collide: 40 sender addresses serve 300
  // messages, and one address turns up under several names, which makes the choice of name depend
  // on row order.
  auto message = [&](const std::string& id, int64_t date, const char* with) {
    auto m = mailtest::stored(id, util::fmt("t{}", pick(50)), date, with);
    m.from_addr = util::fmt("Asmuo {} <a{}@pvz.lt>", pick(5), pick(40));
    m.to_addr = util::fmt("b{}@pvz.lt, \"C {}\" <c{}@pvz.lt>", pick(20), pick(3), pick(30));
    m.cc = pick(3) ? "" : util::fmt("D <d{}@pvz.lt>", pick(25));
    return m;
  };
  // Dates lie on steps of six hours, from now back to 49.75 days. With 200 steps for 300 messages
  // some dates must coincide, so the order among equal dates is tested too.
  for (int i = 0; i < 300; ++i) put(message(util::fmt("m{}", i), kNow - pick(200) * kDay / 4, labels[pick(6)]));

  db::DbPtr db = app.state().db();
  std::vector<std::string> own = {mailtest::kMe};
  mail::ContactCache cache;
  auto same_as_fresh = [&](const std::string& after) {
    SCOPED_TRACE(after);
    // The rows are read anew on each call, with the same limit as the kept book gets, so both
    // sides describe the store as it is now.
    auto rows = db->address_rows(kRows);
    ASSERT_TRUE(rows.ok()) << rows.error();
    auto kept = mail::newest_contacts(cache, db, own, kNow, kRows);
    ASSERT_TRUE(kept.ok()) << kept.error();
    auto fresh = build_contacts(*rows, own, kNow);
    // Guards the indexing below. A failed ASSERT leaves only this lambda, so the remaining writes
    // are still tried.
    ASSERT_EQ(kept->size(), fresh.size());
    for (size_t i = 0; i < fresh.size(); ++i) {
      EXPECT_EQ((*kept)[i].email, fresh[i].email) << i;
      EXPECT_EQ((*kept)[i].name, fresh[i].name) << i;
      // Compared exactly on purpose: floating-point sums depend on the order of adding, so taking
      // a row out of a total and putting it back could leave a different last bit.
      EXPECT_EQ((*kept)[i].score, fresh[i].score) << i;
    }
  };
  // Reads a row back so that a write can change one field and leave the others as stored. If the
  // row is missing, the failure is recorded and a stub is returned.
  auto stored = [&](const std::string& id) {
    auto m = db->get(id);
    EXPECT_TRUE(m.ok() && *m) << id;
    return m.ok() && *m ? **m : mailtest::stored(id, "t0", 0);
  };
  int n = 0;
  // The order of the entries matters. Each new message takes the next number, so n1, n2 and n3
  // used further down are the ones made by the first three entries that add mail.
  const std::vector<std::pair<const char*, std::function<void()>>> writes = {
      {"nothing written", [] {}},
      {"a setting", [&] { ASSERT_TRUE(store().set_setting("kita", "1").ok()); }},
      {"a flag", [&] { ASSERT_TRUE(store().modify_message_labels("m5", {"STARRED"}, {}).ok()); }},
      {"new mail, newest of all", [&] { put(message(util::fmt("n{}", ++n), kNow, "INBOX")); }},
      {"new mail, newest from a new name", [&] {
         // One millisecond past kNow puts this row ahead of the others, and its address is one the
         // random senders also use, so a known contact meets a new name.
         auto m = message(util::fmt("n{}", ++n), kNow + 1, "INBOX");
         m.from_addr = "Visai Naujas <a3@pvz.lt>";
         put(m);
       }},
      {"a sent message among the rows", [&] { put(message(util::fmt("n{}", ++n), kNow - 2 * kDay, "SENT")); }},
      {"a message older than the rows", [&] { put(message(util::fmt("n{}", ++n), kNow - 400 * kDay, "INBOX")); }},
      {"most rows put into the address table", [&] {
         for (int i = 0; i < 6; ++i) ASSERT_TRUE(store().index_substrings(5).ok());
       }},
      // n1 and n2 are the newest rows, so inside those asked for.
      {"marked SPAM", [&] { ASSERT_TRUE(store().set_labels("n2", {"SPAM"}).ok()); }},
      {"out of SPAM", [&] { ASSERT_TRUE(store().set_labels("n2", {"INBOX"}).ok()); }},
      {"marked SENT", [&] { ASSERT_TRUE(store().modify_message_labels("n1", {"SENT"}, {}).ok()); }},
      {"its Cc changed", [&] {
         for (const char* id : {"m11", "m12", "n1"}) {
           auto m = stored(id);
           m.cc = "Nauja Kopija <kopija@pvz.lt>";
           put(m);
         }
       }},
      {"its date changed", [&] {
         for (const char* id : {"m13", "m14", "n2"}) {
           auto m = stored(id);
           m.internal_date = kNow - 40 * kDay;
           put(m);
         }
       }},
      {"deleted", [&] {
         for (const char* id : {"m15", "n1", "n3"}) ASSERT_TRUE(store().delete_message(id).ok());
       }},
      {"many new at once", [&] {
         // 150 messages arrive in one batch, more than the 120 rows asked for, so a large part of
         // the window can change between two calls.
         ASSERT_TRUE(store().write_batch([&](db::Batch& b) -> Status {
           for (int i = 0; i < 150; ++i)
             TB_TRY(b.upsert(message(util::fmt("n{}", ++n), kNow - pick(60) * kDay, labels[pick(6)])));
           return ok();
         }).ok());
       }},
      {"every row indexed", [&] {
         for (;;) {
           auto left = store().index_substrings(300);
           ASSERT_TRUE(left.ok()) << left.error();
           if (!*left) break;
         }
       }},
      {"an own address added", [&] { own.push_back("a3@pvz.lt"); }},
      {"a write after it", [&] { put(message(util::fmt("n{}", ++n), kNow, "INBOX")); }},
      {"every message gone", [&] { ASSERT_TRUE(store().clear_messages().ok()); }},
      {"the first again", [&] { put(message("m0", kNow, "INBOX")); }},
  };
  // Fills the empty cache; the calls after it start from what this one left.
  same_as_fresh("the first call");
  for (const auto& [what, write] : writes) {
    write();
    same_as_fresh(what);
    // Asking twice covers the path on which nothing was written since the last call.
    same_as_fresh(std::string(what) + ", asked again");
  }
}

}  // namespace

