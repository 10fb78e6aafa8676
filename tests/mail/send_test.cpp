#include "mail/send.h"

#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "mail/send_input.h"
#include "mime/base64.h"
#include "mail_fixture.h"
#include "outgoing_case.h"

namespace {

using app::Json;
using mailtest::kMe;

class Send : public mailtest::GmailBox {
 protected:
  Json input(Json extra = Json::object()) {
    Json in = {{"to", "Jonas <jonas@pastas.lt>"}, {"cc", ""}, {"subject", "Labas"}, {"body", "Sveikas [img1]"}};
    for (auto& [k, v] : extra.items()) in[k] = v;
    return {{"input", in}};
  }
  // The raw text of the fake's messages carrying a label, newest last.
  std::vector<std::string> raws_with(const std::string& label) {
    std::vector<std::string> out;
    for (const auto& id : google.message_ids(kMe)) {
      auto m = google.message(kMe, id, "minimal");
      for (const auto& l : m["labelIds"])
        if (l == label) out.push_back(google.raw_of(kMe, id));
    }
    return out;
  }
};

TEST_F(Send, BlankRecipientIsRefusedBeforeAnything) {
  google.clear_requests();
  auto a = call("send_email", input({{"to", "   "}, {"cc", "petras@pastas.lt"}}));
  EXPECT_EQ(a.error, "Nenurodytas gavėjas");
  EXPECT_TRUE(google.requests_to("/gmail/").empty());
  EXPECT_FALSE(call("send_email", {{"input", {{"to", "a@b.lt"}}}}).ok) << "an input missing its keys";
}

// A line break in To or Cc could end the header line and start another
// (a Bcc, or a group that adds a recipient): refused in every form, by every
// road that takes recipients, before anything is sent or stored.
TEST_F(Send, ALineBreakInARecipientFieldIsRefusedInEveryForm) {
  google.clear_requests();
  for (const char* brk : {"\n", "\r", "\r\n", "\v", "\f", "\xC2\x85", "\xE2\x80\xA8", "\xE2\x80\xA9"}) {
    for (const char* field : {"to", "cc"}) {
      SCOPED_TRACE(testing::Message() << field << " " << testing::PrintToString(std::string(brk)));
      const std::string value = std::string("jonas@pastas.lt") + brk + "Bcc: svetimas@kitur.lt";
      for (const char* command : {"send_email", "schedule_send", "save_draft"}) {
        Json args = input({{field, value}});
        if (std::string(command) == "schedule_send") args["runAt"] = 1;
        EXPECT_EQ(call(command, args).error, "Gavėjų laukelyje negali būti eilutės lūžio") << command;
      }
    }
  }
  EXPECT_TRUE(google.requests_to("/gmail/").empty());
  EXPECT_TRUE(store().list_scheduled()->empty());
  EXPECT_TRUE(call("send_email", input({{"to", "Jonas <jonas@pastas.lt>,\tPetras <petras@pastas.lt>"}})).ok);
}

TEST_F(Send, GmailSendDeletesTheNamedDraftOnly) {
  auto plain = call("send_email", input());
  ASSERT_TRUE(plain.ok) << plain.error;
  EXPECT_EQ(plain.value, nullptr);
  EXPECT_EQ(raws_with("SENT").size(), 1u);
  for (const auto& r : google.requests()) EXPECT_NE(r.method, "DELETE");

  auto saved = call("save_draft", input());
  ASSERT_TRUE(saved.ok) << saved.error;
  ASSERT_EQ(google.draft_ids(kMe).size(), 1u);
  ASSERT_TRUE(call("send_email", input({{"draft_id", saved.value}})).ok);
  EXPECT_TRUE(google.draft_ids(kMe).empty());
  // A draft already gone does not turn the send into a failure.
  auto again = call("send_email", input({{"draft_id", saved.value}}));
  EXPECT_TRUE(again.ok) << again.error;

  google.fail({"POST", "/messages/send", 500, "", 1});
  auto refused = call("save_draft", input());
  ASSERT_TRUE(refused.ok);
  auto failed = call("send_email", input({{"draft_id", refused.value}}));
  EXPECT_NE(failed.error.find("Gmail klaida (500"), std::string::npos) << failed.error;
  EXPECT_EQ(google.draft_ids(kMe).size(), 1u) << "a failed send keeps the draft";
}

// A send from the compose view is written down before it goes out, with the
// Message-ID it carries and the draft it replaces, and removed once it has
// ended either way: a program killed mid-send leaves the record, which the
// next start treats as a send that may have gone out.
TEST_F(Send, AnImmediateSendIsRecordedWhileOnItsWay) {
  google.set_latency(std::chrono::milliseconds(200));
  std::vector<db::Scheduled> seen;
  std::thread watch([&] {
    for (int i = 0; i < 400 && seen.empty(); ++i) {
      auto rows = store().list_scheduled();
      if (rows.ok() && !rows->empty()) seen = *rows;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  });
  auto sent = call("send_email", input({{"draft_id", "r-juodrastis"}}));
  watch.join();
  ASSERT_TRUE(sent.ok) << sent.error;
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].kind, "sending");
  EXPECT_EQ(seen[0].label, "Labas → Jonas <jonas@pastas.lt>");
  auto recorded = mail::send_input_from_text(seen[0].payload);
  ASSERT_TRUE(recorded.ok() && recorded->message_id) << seen[0].payload;
  EXPECT_EQ(recorded->draft_id, "r-juodrastis");
  auto raws = raws_with("SENT");
  ASSERT_EQ(raws.size(), 1u);
  EXPECT_NE(raws[0].find("Message-ID: " + *recorded->message_id), std::string::npos);
  EXPECT_TRUE(store().list_scheduled()->empty());

  google.set_latency(std::chrono::milliseconds(0));
  google.fail({"POST", "/messages/send", 500, "", 1});
  EXPECT_FALSE(call("send_email", input()).ok);
  EXPECT_TRUE(store().list_scheduled()->empty()) << "a refused send is told, not kept";
}

TEST_F(Send, StaleDraftIdCreatesANewDraft) {
  auto a = call("save_draft", input({{"draft_id", "r-nebera"}}));
  ASSERT_TRUE(a.ok) << a.error;
  ASSERT_TRUE(a.value.is_string());
  EXPECT_NE(a.value, "r-nebera");
  EXPECT_EQ(google.draft_ids(kMe), std::vector<std::string>{a.value.get<std::string>()});
  // Saving again into the same draft keeps one draft.
  auto b = call("save_draft", input({{"draft_id", a.value}, {"subject", "Pataisyta"}}));
  ASSERT_TRUE(b.ok) << b.error;
  EXPECT_EQ(b.value, a.value);
  EXPECT_EQ(google.draft_ids(kMe).size(), 1u);
}

// A new draft counts at once, as Gmail counts it, and a deleted one stops.
TEST_F(Send, ANewDraftIsCountedAtOnceAndADeletedOneNoMore) {
  auto drafts = [&] { return app.state().db()->folder_counts()["drafts"]; };
  ASSERT_EQ(drafts(), 0);
  auto saved = call("save_draft", input());
  ASSERT_TRUE(saved.ok) << saved.error;
  EXPECT_EQ(drafts(), 1);
  auto again = call("save_draft", input({{"draft_id", saved.value}, {"subject", "Pataisyta"}}));
  ASSERT_TRUE(again.ok) << again.error;
  EXPECT_EQ(drafts(), 1);
  ASSERT_TRUE(call("delete_draft", {{"draftId", again.value}}).ok);
  EXPECT_EQ(drafts(), 0);
  EXPECT_TRUE(google.draft_ids(kMe).empty());
}

TEST_F(Send, DraftsLeaveOutFilesImagesAndSignatureThatSendingCarries) {
  const auto file = app.dir() / "sutartis.txt";
  std::ofstream(file) << "SUTARTIES-TEKSTAS";
  const std::string png = std::string("\x89PNG\r\n\x1a\n", 8) + "pixels";
  Json extra = {{"attachments", {file.string()}},
                {"signature_html", "<b>PARASAS</b>"},
                {"inline_images", {{{"token", "[img1]"}, {"name", "a.png"},
                                    {"data_url", "data:image/png;base64," + mime::b64_encode(png)}}}}};
  ASSERT_TRUE(call("save_draft", input(extra)).ok);
  ASSERT_TRUE(call("send_email", input(extra)).ok);
  auto drafts = raws_with("DRAFT");
  auto sent = raws_with("SENT");
  ASSERT_EQ(drafts.size(), 1u);
  ASSERT_EQ(sent.size(), 1u);
  for (const std::string& what : {mime::b64_encode("SUTARTIES-TEKSTAS"), std::string("sutartis.txt"), mime::b64_encode(png)}) {
    EXPECT_EQ(drafts[0].find(what), std::string::npos) << what;
    EXPECT_NE(sent[0].find(what), std::string::npos) << what;
  }
}

TEST_F(Send, AGmailSendArrivesWhole) {
  auto sent = call("send_email", {{"input", mailtest::outgoing_input(app.dir(), "Jonas <jonas@pastas.lt>")}});
  ASSERT_TRUE(sent.ok) << sent.error;
  std::string id;
  for (const auto& m : google.message_ids(kMe)) id = m;
  ASSERT_FALSE(id.empty());
  ASSERT_NO_FATAL_FAILURE(mailtest::expect_wire_lines(google.raw_of(kMe, id)));
  ASSERT_NO_FATAL_FAILURE(put_from_google(id));
  auto m = store().get(id);
  ASSERT_TRUE(m.ok() && m.value()) << "stored";
  mailtest::expect_stored_whole(*m.value());
}

}  // namespace
