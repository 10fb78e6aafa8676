#pragma once
// Statements of files that earlier builds wrote, for the tests that open
// such files.

namespace dbtest {

// The insert and update triggers that fed the full-text index before the
// store's writes did (files without a version).
inline constexpr const char* kFtsFeedTriggers = R"sql(
CREATE TRIGGER msg_fts_ai AFTER INSERT ON messages BEGIN
  INSERT INTO msg_fts(rowid, subject, from_addr, to_addr, body_text)
  VALUES (new.rowid, new.subject, new.from_addr, new.to_addr, new.body_text);
END;
CREATE TRIGGER msg_fts_au AFTER UPDATE OF subject, from_addr, to_addr, body_text ON messages BEGIN
  INSERT INTO msg_fts(msg_fts, rowid, subject, from_addr, to_addr, body_text)
  VALUES ('delete', old.rowid, old.subject, old.from_addr, old.to_addr, old.body_text);
  INSERT INTO msg_fts(rowid, subject, from_addr, to_addr, body_text)
  VALUES (new.rowid, new.subject, new.from_addr, new.to_addr, new.body_text);
END;
)sql";

}  // namespace dbtest
