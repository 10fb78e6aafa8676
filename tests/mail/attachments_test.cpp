#include "mail/attachments.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "mime/base64.h"
#include "mail/save_choices.h"
#include "mail_fixture.h"

namespace {

using app::Json;
namespace fs = std::filesystem;

// Binary mode keeps NUL and line-end bytes as stored. A file that can't be opened reads as an
// empty string, so comparing with non-empty content also shows that the file exists.
std::string read(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(SafeFilename, Table) {
  // Each separator or control character becomes one underscore, counted by character and not by
  // byte: the two bytes of U+0085 give a single "_". Names that are empty, blank, "." or ".." fall
  // back to "priedas", while "..." and outer spaces stay. Literals such as "a\x7f" "b" are split
  // because the hex escape would otherwise take in the b.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"a/b:c\\d.pdf", "a_b_c_d.pdf"},
      {"../x", ".._x"},
      {"", "priedas"},
      {"   ", "priedas"},
      {" x ", " x "},
      {".", "priedas"},
      {"..", "priedas"},
      {"...", "..."},
      {"a\tb", "a_b"},
      {"a\x7f" "b", "a_b"},
      {"a\xC2\x85" "b", "a_b"},            // U+0085
      {"a\xC2\xA0" "b", "a\xC2\xA0" "b"},  // U+00A0 is not a control character
      {"sąskaita.pdf", "sąskaita.pdf"},
      {"i:inbox:42:7", "i_inbox_42_7"},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(mail::safe_filename(in), want) << in;
}

class Attachments : public mailtest::GmailBox {
 protected:
  void SetUp() override {
    // The base goes first because the runtime path is built from app.dir().
    GmailBox::SetUp();
    runtime = app.dir() / "run";
    fs::create_directories(runtime);
    // The 1 replaces a value inherited from the user's session, so the real runtime folder is left
    // alone.
    setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
  }
  void TearDown() override {
    unsetenv("XDG_RUNTIME_DIR");
    GmailBox::TearDown();
  }
  // A Gmail message with one PDF attachment, stored as a sync would store it.
  std::pair<std::string, std::string> gmail_pdf() {
    const std::string raw =
        "From: jonas@pastas.lt\r\nTo: ona@pastas.lt\r\nSubject: Sąskaita\r\nMIME-Version: 1.0\r\n"
        "Content-Type: multipart/mixed; boundary=XX\r\n\r\n--XX\r\nContent-Type: text/plain\r\n\r\nŽr. priedą\r\n"
        "--XX\r\nContent-Type: application/pdf; name=\"s.pdf\"\r\nContent-Disposition: attachment; filename=\"s.pdf\"\r\n"
        "Content-Transfer-Encoding: base64\r\n\r\n" + mime::b64_encode(pdf) + "\r\n--XX--\r\n";
    // The attachment id is read back from the stored message, because later calls must present the
    // id the store knows. The check is EXPECT and not ASSERT, since ASSERT can't be used in a
    // function that returns a value.
    std::string id = google.add_message(mailtest::kMe, raw, {"INBOX"});
    put_from_google(id);
    auto m = store().get(id);
    EXPECT_TRUE(m.ok() && m.value() && m.value()->attachments.size() == 1);
    return {id, m.value()->attachments.at(0).attachment_id};
  }
  // Only computes the path; a test that needs the folder beforehand creates it.
  fs::path folder() { return runtime / "tarnbell-priedai"; }

  fs::path runtime;
  // The length is given because the text holds a NUL, where a plain literal would end: 9 bytes up
  // to the newline, then NUL, 0xFF and 7 for " binary" make 18.
  const std::string pdf = std::string("%PDF-1.4\n\x00\xff binary", 18);
};

TEST_F(Attachments, InlineIdsNeedNoServer) {
  offline();
  // Nothing after "data:" is a valid attachment of zero bytes, not an error.
  auto empty = call("attachment_data", {{"messageId", "m"}, {"attachmentId", "data:"}});
  ASSERT_TRUE(empty.ok) << empty.error;
  EXPECT_EQ(empty.value, "");
  auto bytes = call("attachment_data", {{"messageId", "m"}, {"attachmentId", "data:" + mime::b64_encode("labas")}});
  ASSERT_TRUE(bytes.ok) << bytes.error;
  EXPECT_EQ(bytes.value, mime::b64_encode("labas"));
  EXPECT_TRUE(google.requests_to("/attachments/").empty());
}

TEST_F(Attachments, GmailAttachmentsAndTheirFailures) {
  auto [id, att] = gmail_pdf();
  auto a = call("attachment_data", {{"messageId", id}, {"attachmentId", att}});
  ASSERT_TRUE(a.ok) << a.error;
  EXPECT_EQ(mime::b64_decode_padded(a.value.get<std::string>()), pdf);

  // "data:" followed by something that is not base64 is asked for under the whole id.
  google.clear_requests();
  auto odd = call("attachment_data", {{"messageId", id}, {"attachmentId", "data:not base64"}});
  EXPECT_FALSE(odd.ok);
  // Exactly one, because the successful download's request was cleared above.
  EXPECT_EQ(google.requests_to("/attachments/").size(), 1u);

  // A reply without "data" is an error, while "data":"" below is a real empty attachment, although
  // both give size 0.
  google.fail({"GET", "/attachments/", 200, R"({"size":0})", 1});
  EXPECT_EQ(call("attachment_data", {{"messageId", id}, {"attachmentId", att}}).error, "Priedas tuščias");
  google.fail({"GET", "/attachments/", 200, R"({"size":0,"data":""})", 1});
  auto zero = call("attachment_data", {{"messageId", id}, {"attachmentId", att}});
  ASSERT_TRUE(zero.ok) << zero.error;
  EXPECT_EQ(zero.value, "");
  // Status 200 isn't enough: the asterisks are outside the base64 alphabet, so decoding fails.
  google.fail({"GET", "/attachments/", 200, R"({"data":"***"})", 1});
  EXPECT_FALSE(call("attachment_data", {{"messageId", id}, {"attachmentId", att}}).ok);
  offline();
  auto down = call("attachment_data", {{"messageId", id}, {"attachmentId", att}});
  EXPECT_NE(down.error.find("Gmail klaida (503"), std::string::npos) << down.error;
}

TEST_F(Attachments, OpeningWritesIntoThePrivateFolderAndHandsItOver) {
  auto [id, att] = gmail_pdf();
  auto a = call("open_attachment", {{"messageId", id}, {"attachmentId", att}, {"filename", "s.pdf"}});
  ASSERT_TRUE(a.ok) << a.error;
  EXPECT_EQ(a.value, nullptr);
  const fs::path file = folder() / id / "s.pdf";
  ASSERT_EQ(app.files->opened, std::vector<fs::path>{file});
  EXPECT_EQ(read(file), pdf);
  struct stat st {};
  ASSERT_EQ(stat(folder().c_str(), &st), 0);
  // The mask drops the file type bits and leaves the permissions: owner only.
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  // Opening again overwrites the one file.
  google.fail({"GET", "/attachments/", 200, R"({"data":"YWJj"})", 1});
  // "YWJj" decodes to "abc", shorter than the 18 bytes already there, so leftovers of the old
  // content would show.
  ASSERT_TRUE(call("open_attachment", {{"messageId", id}, {"attachmentId", att}, {"filename", "s.pdf"}}).ok);
  EXPECT_EQ(read(file), "abc");
  // One entry means neither a numbered copy nor a temporary file stayed behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(folder() / id), fs::directory_iterator()), 1);

  app.files->fail = "nėra programos";
  auto refused = call("open_attachment", {{"messageId", id}, {"attachmentId", att}, {"filename", "s.pdf"}});
  EXPECT_EQ(refused.error, "Nepavyko atidaryti: nėra programos");
}

TEST_F(Attachments, NamesFromTheSenderStayInsideTheFolder) {
  const std::string bytes = "data:" + mime::b64_encode("x");
  struct Case {
    std::string message_id, filename;
    fs::path want;  // under the folder
  };
  // Message id and file name are each reduced to one path component: "../../etc" loses its slashes
  // and becomes ".._.._etc", which no longer climbs. A bare ".." has nothing to replace, so it
  // becomes "priedas".
  const std::vector<Case> cases = {
      {"../../etc", "passwd", ".._.._etc/passwd"},
      {"..", "..", "priedas/priedas"},
      {"i:inbox:7:3", "../../x.sh", "i_inbox_7_3/.._.._x.sh"},
  };
  for (const auto& c : cases) {
    auto a = call("open_attachment", {{"messageId", c.message_id}, {"attachmentId", bytes}, {"filename", c.filename}});
    ASSERT_TRUE(a.ok) << a.error;
    EXPECT_EQ(app.files->opened.back(), folder() / c.want);
    EXPECT_EQ(read(folder() / c.want), "x");
  }
}

TEST_F(Attachments, SymbolicLinksAndForeignFoldersAreNotFollowed) {
  const std::string bytes = "data:" + mime::b64_encode("x");
  const fs::path elsewhere = app.dir() / "elsewhere";
  fs::create_directories(elsewhere);
  fs::create_directories(folder() / "m1");
  // The link dangles on purpose: if the target exists afterwards, the write went through the link.
  fs::create_symlink(elsewhere / "target", folder() / "m1" / "a.txt");
  auto a = call("open_attachment", {{"messageId", "m1"}, {"attachmentId", bytes}, {"filename", "a.txt"}});
  EXPECT_FALSE(a.ok);
  EXPECT_FALSE(fs::exists(elsewhere / "target"));

  // Same trap one level up, with the message's folder as the link; further down the top folder
  // itself is one.
  fs::create_directory_symlink(elsewhere, folder() / "m2");
  EXPECT_FALSE(call("open_attachment", {{"messageId", "m2"}, {"attachmentId", bytes}, {"filename", "b"}}).ok);
  EXPECT_FALSE(fs::exists(elsewhere / "b"));

  // remove_all deletes links without following them, so "elsewhere" survives for the next step.
  fs::remove_all(folder());
  fs::create_directory_symlink(elsewhere, folder());
  EXPECT_FALSE(call("open_attachment", {{"messageId", "m3"}, {"attachmentId", bytes}, {"filename", "c"}}).ok);
  EXPECT_TRUE(fs::is_empty(elsewhere));
  // Has to come before the successful open below, which hands a file over.
  EXPECT_TRUE(app.files->opened.empty());

  // A folder with wider permissions is narrowed to the owner's.
  fs::remove(folder());
  // The link was removed first, since create_directories would accept a link to a directory as
  // already there.
  fs::create_directories(folder());
  fs::permissions(folder(), fs::perms::all);
  ASSERT_TRUE(call("open_attachment", {{"messageId", "m4"}, {"attachmentId", bytes}, {"filename", "d"}}).ok);
  EXPECT_EQ(fs::status(folder()).permissions() & fs::perms::all, fs::perms::owner_all);
}

TEST_F(Attachments, SavingWritesOnlyWhereTheDialogAnswered) {
  const std::string bytes = "data:" + mime::b64_encode("turinys");
  const fs::path chosen = app.dir() / "Atsisiuntimai" / "s.pdf";
  fs::create_directories(chosen.parent_path());
  // No choice has been noted yet, so the path in the request alone gives no right to write.
  auto refused = call("save_attachment", {{"messageId", "m"}, {"attachmentId", bytes}, {"path", chosen.string()}});
  EXPECT_FALSE(refused.ok);
  EXPECT_FALSE(fs::exists(chosen));

  mail::note_save_choice(chosen);
  auto saved = call("save_attachment", {{"messageId", "m"}, {"attachmentId", bytes}, {"path", chosen.string()}});
  ASSERT_TRUE(saved.ok) << saved.error;
  EXPECT_EQ(read(chosen), "turinys");
  // One choice, one save.
  EXPECT_FALSE(call("save_attachment", {{"messageId", "m"}, {"attachmentId", bytes}, {"path", chosen.string()}}).ok);

  const fs::path missing = app.dir() / "nera" / "x";
  // The choice is noted so that the refusal comes from the missing parent folder and not from the
  // permission check.
  mail::note_save_choice(missing);
  auto failed = call("save_attachment", {{"messageId", "m"}, {"attachmentId", bytes}, {"path", missing.string()}});
  // rfind with position 0 tests for a prefix; the reason after it is left open.
  EXPECT_EQ(failed.error.rfind("Nepavyko išsaugoti: ", 0), 0u) << failed.error;
}

TEST_F(Attachments, OnlyASaveDialogsPathMayBeWritten) {
  const std::string bytes = "data:" + mime::b64_encode("turinys");
  const fs::path target = app.dir() / "s.pdf";
  auto save = [&] { return call("save_attachment", {{"messageId", "m"}, {"attachmentId", bytes}, {"path", target.string()}}); };
  struct Case {
    const char* kind;
    nlohmann::ordered_json answer;
    bool writes;
  };
  // Only kind "save" with a plain string permits the write; the same path from "open", or wrapped
  // in an array, doesn't. The permitted row is last, so no earlier row can profit from its choice.
  const Case cases[] = {
      {"open", nlohmann::ordered_json::array({target.string()}), false},
      {"open", target.string(), false},
      {"save", nullptr, false},
      {"save", nlohmann::ordered_json::array({target.string()}), false},
      {"save", target.string(), true},
  };
  for (const auto& c : cases) {
    mail::note_dialog_answer(c.kind, c.answer);
    auto r = save();
    EXPECT_EQ(r.ok, c.writes) << c.kind << " " << c.answer.dump() << " " << r.error;
    EXPECT_EQ(fs::exists(target), c.writes) << c.kind << " " << c.answer.dump();
    // Clears the file so that the existence check speaks for one row only; removing a file that
    // isn't there is no error.
    fs::remove(target);
  }
}

}  // namespace
