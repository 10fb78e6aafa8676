// The commands of the IMAP mailbox module.
#include "imap_acc/commands.h"

#include "app/app_state.h"
#include "app/commands.h"
#include "imap_acc/add_account.h"
#include "imap_acc/guess.h"

namespace imap_acc {

void register_commands(app::CommandTable& t) {
  t.add("guess_imap", [](app::Call& c) -> app::Reply {
    TB_ASSIGN(auto email, c.args.text("email"));
    return app::Json(to_json(guess(email)));
  });
  t.add("add_imap_account", [](app::Call& c) -> app::Reply {
    // The input is checked in full here, so a port of 70000 ends the command with the reader's
    // error before add_imap_account contacts a server or changes the account list.
    TB_ASSIGN(auto input, c.args.req<ImapInput>("input", imap_input_from_json));
    TB_ASSIGN(auto email, add_imap_account(c.state(), input));
    return app::Json(email);
  });
}

}  // namespace imap_acc
