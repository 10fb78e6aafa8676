/*
 * Checks the saved synchronisation state: its JSON text, the reading of damaged text, and the
 * merging of two operations that saved at the same time. The state holds folder names by role and
 * a position for each synchronised folder. It works on values in memory, without a store.
 */
#include "imap_acc/state.h"

#include <gtest/gtest.h>

using namespace imap_acc;

// Folder marks that are zero are left out of the text, and last_uid must survive at the 32-bit
// maximum.
TEST(ImapState, JsonRoundTripAndKeyOrder) {
  State s;
  s.names = {{"inbox", "INBOX"}, {"sent", "Išsiųsti"}};
  s.folders["inbox"] = Folder{"INBOX", 1700000000u, 4294967295u};
  auto text = s.to_text();
  EXPECT_EQ(text,
            R"({"names":{"inbox":"INBOX","sent":"Išsiųsti"},"folders":{"inbox":{"name":"INBOX","validity":1700000000,"last_uid":4294967295}}})");
  EXPECT_EQ(State::from_text(text), s);
  EXPECT_EQ(State::from_text(R"({"folders":{},"names":{"inbox":"INBOX"},"extra":1})").names.size(), 1u);

  // The reconciling marks go along when set.
  s.folders["sent"] = Folder{"Sent", 7, 9, 18446744073709551615ull, 4};
  // The mod-sequence is the largest 64-bit value; a detour through a double would round it.
  text = s.to_text();
  EXPECT_NE(text.find(R"("sent":{"name":"Sent","validity":7,"last_uid":9,"modseq":18446744073709551615,"sweep":4})"),
            std::string::npos) << text;
  EXPECT_EQ(State::from_text(text), s);
}

TEST(ImapState, UnreadableTextGivesEmptyState) {
  const char* bad[] = {
      "", "{}", "nonsense", "[]", R"({"names":{}})", R"({"names":{"inbox":1},"folders":{}})",
      R"({"names":{},"folders":{"inbox":{"name":"INBOX","validity":1}}})",
      R"({"names":{},"folders":{"inbox":{"name":"INBOX","validity":-1,"last_uid":1}}})",
      R"({"names":{},"folders":{"inbox":{"name":"INBOX","validity":4294967296,"last_uid":1}}})",
      R"({"names":{},"folders":{"inbox":{"name":"INBOX","validity":1,"last_uid":1,"modseq":"5"}}})",
      R"({"names":{},"folders":{"inbox":{"name":"INBOX","validity":1,"last_uid":1,"sweep":4294967296}}})",
  };
  // One bad field discards everything. 4294967296 is one above the 32-bit range, and an optional
  // mark of the wrong type counts as bad too.
  for (const char* t : bad) EXPECT_EQ(State::from_text(t), State{}) << t;
}

TEST(ImapState, MergeKeepsWhatOthersSavedMeanwhile) {
  State before;  // what a thread action loaded: nothing yet
  State after = before;
  after.names = {{"inbox", "INBOX"}, {"archive", "Archive"}};  // discovered, then created Archive

  State stored;  // a synchronisation saved in the meantime
  stored.names = {{"inbox", "INBOX"}, {"sent", "Sent"}};
  stored.folders["inbox"] = Folder{"INBOX", 7, 120};

  // Only what differs between before and after is laid over the stored state: Archive is added,
  // while Sent and the Inbox position, which the action never loaded, stay.
  auto merged = merge(stored, before, after);
  EXPECT_EQ(merged.names.at("archive"), "Archive");
  EXPECT_EQ(merged.names.at("sent"), "Sent");
  EXPECT_EQ(merged.folders.at("inbox"), (Folder{"INBOX", 7, 120}));

  // A sync that advanced the Inbox position replaces it; an untouched
  // record of the operation does not overwrite a newer stored one.
  State sync_before = stored;
  State sync_after = stored;
  sync_after.folders["inbox"].last_uid = 130;
  State newer = stored;
  newer.folders["sent"] = Folder{"Sent", 3, 9};
  // The Inbox moved from 120 to 130 and is taken over. Sent is absent both before and after, which
  // does not count as a removal.
  auto m2 = merge(newer, sync_before, sync_after);
  EXPECT_EQ(m2.folders.at("inbox").last_uid, 130u);
  EXPECT_EQ(m2.folders.at("sent"), (Folder{"Sent", 3, 9}));
}
