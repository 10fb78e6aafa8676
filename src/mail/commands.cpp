// The mail commands: lists, counts, labels, threads and their actions,
// server search, drafts, sending, attachments, contacts, signature images.
#include "app/app_state.h"
#include "app/commands.h"
#include "mail/contacts.h"
#include "mail/folders.h"
#include "mail/signature_images.h"

namespace mail {

namespace {

using app::Call;
using app::Reply;

void register_reading(app::CommandTable& t) {
  t.add("list_messages", [](Call& c) -> Reply {
    TB_ASSIGN(auto folder, c.args.text("folder"));
    TB_ASSIGN(auto search, c.args.text("search"));
    TB_ASSIGN(auto before, c.args.opt_integer("before"));
    return app::reply(list_messages(c.state(), folder, search, before));
  });
  t.add("counts", [](Call& c) -> Reply { return app::to_json_value(counts(c.state())); });
  t.add("labels", [](Call& c) -> Reply { return app::reply(labels(c.state())); });
  t.add("list_contacts", [](Call& c) -> Reply { return app::reply(list_contacts(c.state())); });
  t.add("inline_signature_images", [](Call& c) -> Reply {
    TB_ASSIGN(auto html, c.args.text("html"));
    return app::Json(inline_remote_images(html));
  });
}

}  // namespace

void register_commands(app::CommandTable& t) {
  register_reading(t);
}

}  // namespace mail
