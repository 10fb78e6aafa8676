/*
 * Gathers the headers, reply linkage, signature and files of an outgoing message and hands them to
 * mime::build_mime, whose text is the result. Files are read from disk first, then a forwarded
 * message's attachments are fetched through the function passed in. An error from the store, a
 * file or a fetch ends the build, so no message comes out with an attachment silently left out.
 */
#include "mail/build_message.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/app_state.h"
#include "db/db.h"
#include "mail/attachments.h"
#include "mime/addresses.h"
#include "mime/attachment_types.h"
#include "mime/outgoing.h"
#include "util/fmt.h"

namespace mail {
namespace {

bool blank(const std::string& s) {
  return s.find_first_not_of(" \t\r\n\f\v") == std::string::npos;
}

Result<mime::OutFile> read_file(const std::string& path) {
  std::error_code ec;
  // Opening a folder as a stream can succeed and fail only on reading, so it is ruled out first.
  if (std::filesystem::is_directory(path, ec)) return err(util::fmt("Nepavyko perskaityti {}: {}", path, std::strerror(EISDIR)));
  // Cleared so that the message below cannot show an error left by an earlier call.
  errno = 0;
  std::ifstream f(path, std::ios::binary);
  if (!f) return err(util::fmt("Nepavyko perskaityti {}: {}", path, std::strerror(errno)));
  std::ostringstream s;
  s << f.rdbuf();
  // An empty file sets the fail state of `s`, not the bad state of `f`, and so passes with empty
  // content.
  if (f.bad()) return err(util::fmt("Nepavyko perskaityti {}: {}", path, std::strerror(errno)));
  mime::OutFile out;
  out.filename = std::filesystem::path(path).filename().string();
  if (out.filename.empty()) out.filename = "priedas";
  out.mime_type = mime::guess_mime(out.filename);
  out.content = s.str();
  return out;
}

}  // namespace

Result<std::string> build_message(app::AppState& state, const SendInput& input,
                                  const std::vector<std::string>& extra_headers, bool full,
                                  const FetchAttachment& fetch_attachment) {
  std::vector<std::string> headers = extra_headers;
  if (input.message_id) {
    // The id given at scheduling time replaces a fresh one.
    std::erase_if(headers, [](const std::string& h) { return h.rfind("Message-ID:", 0) == 0; });
    headers.push_back("Message-ID: " + *input.message_id);
  }
  const std::string user_name = state.main_db()->get_setting("user_name").value_or("");
  const std::string account_email = state.setting("account_email");
  bool has_from = false;
  for (const auto& h : headers) has_from = has_from || h.rfind("From:", 0) == 0;
  // Added only when both name and address are set and the caller gave no From of its own.
  if (!blank(user_name) && !account_email.empty() && !has_from)
    headers.insert(headers.begin(), "From: " + mime::format_from(user_name, account_email));

  std::string signature;
  // A signature given as empty text still counts as given and suppresses the default one.
  if (full) signature = input.signature_html ? *input.signature_html : state.default_signature();

  std::string in_reply_to, references;
  auto store = state.db();
  if (input.reply_to_message_id) {
    TB_ASSIGN(auto replied, store->get(*input.reply_to_message_id));
    // A replied-to message no longer in the store is no error; the linkage just stays empty.
    if (replied) {
      in_reply_to = replied->message_id_header;
      references = replied->references;
    }
  }

  std::vector<mime::OutFile> files;
  if (full) {
    for (const auto& path : input.attachments) {
      TB_ASSIGN(auto file, read_file(path));
      files.push_back(std::move(file));
    }
    if (input.forward_from) {
      TB_ASSIGN(auto forwarded, store->get(*input.forward_from));
      if (forwarded) {
        for (const auto& a : forwarded->attachments) {
          // The name means the parameter here, which hides the free function of attachments.h.
          TB_ASSIGN(auto bytes, fetch_attachment(forwarded->id, a.attachment_id));
          files.push_back({a.filename, a.mime_type, std::move(bytes)});
        }
      }
    }
  }

  static const std::vector<mime::InlineImage> kNoImages;
  return mime::build_mime(input.to, input.cc, input.subject, input.body, in_reply_to, references, files, signature,
                           full ? input.inline_images : kNoImages, headers);
}

// The function keeps a reference to the state and must not outlive it.
FetchAttachment stored_attachment_fetcher(app::AppState& state) {
  return [&state](const std::string& message_id, const std::string& attachment_id) {
    return fetch_attachment(state, message_id, attachment_id);
  };
}

}  // namespace mail
