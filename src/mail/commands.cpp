// The mail commands: lists, counts, labels, threads and their actions,
// server search, drafts, sending, attachments, contacts, signature images.
#include "mail/commands.h"

#include "app/app_state.h"
#include "app/commands.h"
#include "gmail/signature_images.h"
#include "mail/attachments.h"
#include "mail/contacts.h"
#include "mail/drafts.h"
#include "mail/folders.h"
#include "mail/search.h"
#include "mail/send.h"
#include "mail/send_record.h"
#include "mail/threads.h"
#include "platform/events.h"

namespace mail {

namespace {

using app::Call;
using app::Reply;

// Here and in the groups below, arguments are read first, and one that cannot be read ends the
// command with its error before the mail routine runs.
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
    // Works on the given html alone, without the state or a mailbox.
    return app::Json(gmail::inline_remote_images(html));
  });
}

void register_threads(app::CommandTable& t) {
  t.add("open_thread", [](Call& c) -> Reply {
    TB_ASSIGN(auto thread_id, c.args.text("threadId"));
    TB_ASSIGN(auto mark_read, c.args.opt_boolean("markRead"));
    // Opening a thread marks it read unless the page sends markRead as false; leaving it out means
    // true.
    return app::reply(open_thread(c.state(), thread_id, mark_read.value_or(true)));
  });
  t.add("thread_action", [](Call& c) -> Reply {
    TB_ASSIGN(auto thread_id, c.args.text("threadId"));
    TB_ASSIGN(auto word, c.args.text("action"));
    // The word is parsed before the thread is touched, so one that does not parse changes nothing.
    TB_ASSIGN(auto action, db::parse_thread_action(word));
    return app::reply(thread_action(c.state(), thread_id, action));
  });
  t.add("search_remote", [](Call& c) -> Reply {
    TB_ASSIGN(auto query, c.args.text("query"));
    return app::reply(search_remote(c.state(), query));
  });
}

void register_drafts(app::CommandTable& t) {
  // Leads from a message id to the draft id that delete_draft and save_draft work with. A message
  // without one answers null, which the page can tell from an error.
  t.add("draft_id", [](Call& c) -> Reply {
    TB_ASSIGN(auto message_id, c.args.text("messageId"));
    TB_ASSIGN(auto id, draft_id(c.state(), message_id));
    return id ? app::Json(*id) : app::Json(nullptr);
  });
  t.add("delete_draft", [](Call& c) -> Reply {
    TB_ASSIGN(auto id, c.args.text("draftId"));
    TB_TRY(delete_draft(c.state(), id));
    // Reached only after the deletion succeeded; a failed one returns its error above and
    // announces nothing.
    platform::emit_event("mail-changed");
    return app::Json(nullptr);
  });
  // Takes the message id, unlike delete_draft, and sends no event of its own here.
  t.add("discard_draft", [](Call& c) -> Reply {
    TB_ASSIGN(auto message_id, c.args.text("messageId"));
    return app::reply(discard_draft(c.state(), message_id));
  });
  t.add("discard_thread_drafts", [](Call& c) -> Reply {
    TB_ASSIGN(auto thread_id, c.args.text("threadId"));
    return app::reply(discard_thread_drafts(c.state(), thread_id));
  });
}

// Both commands read the same input form through send_input_from_json, so a field added there
// reaches sending and drafts alike.
void register_sending(app::CommandTable& t) {
  t.add("send_email", [](Call& c) -> Reply {
    TB_ASSIGN(auto input, c.args.req<SendInput>("input", send_input_from_json));
    // null, or the notice of a message sent whose Sent copy was not filed
    TB_ASSIGN(auto notice, send_recorded(c.state(), input));
    // The notice is an answer, not an error: the message has gone out, and reporting a failure
    // here could lead the user to send it twice.
    return notice.empty() ? app::Json(nullptr) : app::Json(notice);
  });
  t.add("save_draft", [](Call& c) -> Reply {
    TB_ASSIGN(auto input, c.args.req<SendInput>("input", send_input_from_json));
    // Decided by the input as it came. The first save has no draft id and counts as new; when the
    // page sends the returned id with the next save, `first` is false and no event follows.
    const bool first = !input.draft_id;
    TB_ASSIGN(auto id, save_draft(c.state(), input));
    // A new draft on the server: the window's counts take it in, as the
    // server counts it, while its editor is still open.
    if (first) platform::emit_event("mail-changed");
    // The page needs this id for later saves, which would otherwise each count as a first one.
    return app::Json(id);
  });
}

// All three commands name an attachment by message id and attachment id together, the pair
// fetch_attachment takes. They differ in where the bytes go.
void register_attachments(app::CommandTable& t) {
  t.add("open_attachment", [](Call& c) -> Reply {
    TB_ASSIGN(auto message_id, c.args.text("messageId"));
    TB_ASSIGN(auto attachment_id, c.args.text("attachmentId"));
    TB_ASSIGN(auto filename, c.args.text("filename"));
    // The file name comes from the page and is made safe only in write_opened, before it reaches
    // the disk.
    return app::reply(open_attachment(c.state(), message_id, attachment_id, filename));
  });
  t.add("save_attachment", [](Call& c) -> Reply {
    TB_ASSIGN(auto message_id, c.args.text("messageId"));
    TB_ASSIGN(auto attachment_id, c.args.text("attachmentId"));
    TB_ASSIGN(auto path, c.args.text("path"));
    // The path has to be one chosen in the save dialog; save_attachment refuses others before it
    // fetches.
    return app::reply(save_attachment(c.state(), message_id, attachment_id, path));
  });
  t.add("attachment_data", [](Call& c) -> Reply {
    TB_ASSIGN(auto message_id, c.args.text("messageId"));
    TB_ASSIGN(auto attachment_id, c.args.text("attachmentId"));
    // Answers base64 text, since raw bytes need not be valid text for JSON, and writes no file.
    return app::reply(attachment_data(c.state(), message_id, attachment_id));
  });
}

}  // namespace

// The handlers capture nothing and get the state from each call, so registering needs no mailbox
// or account. The page calls commands and passes arguments by these exact names, so a rename has
// to be made on both sides.
void register_commands(app::CommandTable& t) {
  register_reading(t);
  register_threads(t);
  register_drafts(t);
  register_sending(t);
  register_attachments(t);
}

}  // namespace mail
