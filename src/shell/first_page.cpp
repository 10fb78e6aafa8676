/*
 * Collects the answers to the page's opening commands on a runtime task and, from that same JSON
 * text, builds the start document. The task fulfils a promise whose shared future goes to the
 * caller, who waits on it for a bounded time. Failures travel as empty strings, not as errors.
 */
#include "shell/first_page.h"

#include <memory>
#include <optional>

#include "app/commands.h"
#include "app/dispatch.h"
#include "util/runtime.h"
#include "web/assets.h"
#include "web/context.h"

namespace shell {
namespace {

// One command's answer through the dispatcher, exactly as the page gets it.
std::optional<app::Json> answer_of(const std::string& name, const app::Json& args) {
  // Shared because the callback may outlive this call, and a promise can't be copied into a
  // copyable callback.
  auto answer = std::make_shared<std::promise<std::optional<app::Json>>>();
  auto got = answer->get_future();
  bool found = app::command_dispatcher(name, args, [answer](Result<app::Json> r) {
    answer->set_value(r.ok() ? std::optional<app::Json>(std::move(r).value()) : std::nullopt);
  });
  if (!found) return std::nullopt;
  // Blocks the calling thread until the callback has run, so commands asked for one after another
  // run in sequence.
  return got.get();
}

std::string first_page_json() {
  // The arguments the page's first reload passes.
  auto counts = answer_of("counts", app::Json::object());
  auto items = answer_of("list_messages", {{"folder", "inbox"}, {"search", ""}, {"before", nullptr}});
  if (!counts || !items) return {};
  app::Json page = app::Json::object();
  page["counts"] = std::move(*counts);
  page["items"] = std::move(*items);
  // What the window's first render draws besides the list: the page reads
  // each again as it starts, so one that failed here is only left out.
  const std::pair<const char*, const char*> parts[] = {{"settings", "get_settings"},
                                                       {"accounts", "list_accounts"},
                                                       {"prefs", "get_prefs"},
                                                       {"projects", "list_projects"}};
  for (const auto& [key, command] : parts)
    if (auto part = answer_of(command, app::Json::object())) page[key] = std::move(*part);
  // By default dump throws on invalid UTF-8; with replace, bad bytes become U+FFFD and the rest
  // survives.
  return page.dump(-1, ' ', false, app::Json::error_handler_t::replace);
}

std::string start_document(const std::filesystem::path& saved, const std::string& page_json,
                           const web::StartContext& now) {
  auto view = web::matching_start_view(saved, page_json, now);
  // Without a matching view the result is empty and the asset isn't read.
  if (!view) return {};
  auto index = web::serve_asset(web::kMainWindow.page);
  return index ? web::with_start_view(index->body, *view) : std::string();
}

}  // namespace

std::shared_future<FirstPage> read_first_page_ahead(std::filesystem::path saved, web::StartContext now) {
  auto done = std::make_shared<std::promise<FirstPage>>();
  auto read = done->get_future().share();
  rt::spawn([done, saved = std::move(saved), now = std::move(now)] {
    FirstPage page{first_page_json(), {}};
    // Needs page.json filled in first, since the kept view is matched against that exact text.
    page.document = start_document(saved, page.json, now);
    done->set_value(std::move(page));
  });
  return read;
}

FirstPage first_page_within(const std::shared_future<FirstPage>& read, std::chrono::milliseconds limit) {
  // wait_for on a future without shared state is undefined, hence valid() first. A timeout doesn't
  // cancel the read: a later call can still get it.
  if (!read.valid() || read.wait_for(limit) != std::future_status::ready) return {};
  return read.get();
}

}  // namespace shell
