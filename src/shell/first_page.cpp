#include "shell/first_page.h"

#include <memory>
#include <optional>

#include "app/commands.h"
#include "app/dispatch.h"
#include "util/runtime.h"

namespace shell {
namespace {

// One command's answer through the dispatcher, exactly as the page gets it.
std::optional<app::Json> answer_of(const std::string& name, const app::Json& args) {
  auto answer = std::make_shared<std::promise<std::optional<app::Json>>>();
  auto got = answer->get_future();
  bool found = app::command_dispatcher(name, args, [answer](Result<app::Json> r) {
    answer->set_value(r.ok() ? std::optional<app::Json>(std::move(r).value()) : std::nullopt);
  });
  if (!found) return std::nullopt;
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
  return page.dump(-1, ' ', false, app::Json::error_handler_t::replace);
}

}  // namespace

std::shared_future<std::string> read_first_page_ahead() {
  auto done = std::make_shared<std::promise<std::string>>();
  auto text = done->get_future().share();
  rt::spawn([done] { done->set_value(first_page_json()); });
  return text;
}

std::string first_page_within(const std::shared_future<std::string>& read, std::chrono::milliseconds limit) {
  if (!read.valid() || read.wait_for(limit) != std::future_status::ready) return {};
  return read.get();
}

}  // namespace shell
