// The child process of the kill-and-converge test: synchronises an IMAP
// mailbox into a store and then either fills the inbox to its start or
// carries out one thread action on every thread of a folder, one after
// another, until the test kills it (or it is done).
//
//   kill_converge_child STORE HOST PORT USER PASSWORD fill
//   kill_converge_child STORE HOST PORT USER PASSWORD act WORD FOLDER
#include <cstdio>
#include <cstdlib>
#include <string>

#include "db/db.h"
#include "imap_acc/actions.h"
#include "imap_acc/kept_session.h"
#include "imap_acc/sync.h"

int main(int argc, char** argv) {
  const bool fill = argc == 7 && std::string(argv[6]) == "fill";
  const bool act = argc == 9 && std::string(argv[6]) == "act";
  if (!fill && !act) {
    std::fprintf(stderr, "usage: %s STORE HOST PORT USER PASSWORD fill|act WORD FOLDER\n", argv[0]);
    return 2;
  }
  auto store = db::Db::open(argv[1]);
  if (!store.ok()) {
    std::fprintf(stderr, "open: %s\n", store.error().c_str());
    return 3;
  }
  accounts::Conn conn;
  conn.imap_host = argv[2];
  conn.imap_port = static_cast<std::uint16_t>(std::atoi(argv[3]));
  conn.username = argv[4];
  conn.password = argv[5];
  imap_acc::KeptSession kept;  // the mailbox's, as the program keeps one
  if (auto s = imap_acc::sync(kept, conn, *store); !s.ok()) {
    std::fprintf(stderr, "sync: %s\n", s.error().c_str());
    return 4;
  }
  if (fill) {
    for (;;) {
      auto n = imap_acc::fill_folder(kept, conn, *store, "inbox", 50);
      if (!n.ok()) {
        std::fprintf(stderr, "fill: %s\n", n.error().c_str());
        return 5;
      }
      if (*n == 0) return 0;
    }
  }
  auto rows = (*store)->list(argv[8], "", -1, std::nullopt);
  if (!rows.ok()) return 6;
  for (const auto& row : *rows) {
    if (auto s = imap_acc::action(kept, conn, *store, row.thread_id, argv[7], false); !s.ok()) {
      std::fprintf(stderr, "%s: %s\n", argv[7], s.error().c_str());
      return 7;
    }
  }
  return 0;
}
