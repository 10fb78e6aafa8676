// The browser transport, for tests only (never installed, never part of the
// program): the embedded page and the real dispatcher over HTTP on
// 127.0.0.1, so a browser can drive the real interface over the real core.
//
//   tarnbell_browser --data-dir DIR [--endpoints FILE.json] [--port N]
//
// Prints one JSON line {"url", "port", "token"} once it listens. Every
// request but the page's own files needs the run's token:
//   POST /__tarnbell/message         a page message (header X-Tarnbell-Token)
//   GET  /__tarnbell/events?token=T  server-sent events
//   POST /__tarnbell/test/emit       {"event", "payload"}: emits an event
//   POST /__tarnbell/test/dialog     {"answer"}: answers the next dialog
//   POST /__tarnbell/test/links      {"wait_ms"}: the links the core opened
//                                    (the sign-in's consent page) since the
//                                    last call, waiting up to wait_ms for one
//
// The core's link opener only queues links for the test: a test browser
// opens them itself, and nothing reaches the desktop's browser.
#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <fstream>
#include <future>
#include <iostream>
#include <list>
#include <mutex>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "app/platform_services.h"
#include "mail/save_choices.h"
#include "platform/opener.h"
#include "platform/events.h"
#include "startup/commands.h"
#include "startup/setup.h"
#include "transport/http_shim_js.h"
#include "web/assets.h"
#include "web/bridge.h"
#include "web/context.h"

namespace {

using json = nlohmann::ordered_json;
namespace fs = std::filesystem;

constexpr const char* kShimPath = "/__tarnbell/shim.js";

struct Client {
  std::mutex mu;
  std::condition_variable cv;
  std::deque<std::string> queue;
  bool closed = false;
};

// The data folder is the one this run was given.
class FixedDataDir : public platform::DataDirs {
 public:
  explicit FixedDataDir(fs::path dir) : dir_(std::move(dir)) {}
  Result<fs::path> data_dir() override { return dir_; }

 private:
  fs::path dir_;
};

// The link opener of this run: links wait here until the test takes them.
class LinkQueue : public platform::LinkOpener {
 public:
  Status open_link(const std::string& url) override {
    if (!platform::link_allowed(url)) return err("Nepalaikoma nuoroda");
    std::lock_guard lock(mu_);
    links_.push_back(url);
    cv_.notify_all();
    return ok();
  }

  // The links opened since the last call, after waiting up to `wait` for one.
  std::vector<std::string> take(std::chrono::milliseconds wait) {
    std::unique_lock lock(mu_);
    cv_.wait_for(lock, wait, [&] { return !links_.empty(); });
    std::vector<std::string> out(links_.begin(), links_.end());
    links_.clear();
    return out;
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::string> links_;
};

class Transport : public platform::EventSink {
 public:
  std::string token = web::random_token();
  std::string host;  // "127.0.0.1:PORT": anything else is refused

  void emit(const std::string& event, const json& payload) override {
    std::string line = json{{"event", event}, {"payload", payload}}.dump(-1, ' ', false,
                                                                        json::error_handler_t::replace);
    std::lock_guard lock(mu_);
    for (auto& c : clients_) {
      std::lock_guard cl(c->mu);
      c->queue.push_back(line);
      c->cv.notify_all();
    }
  }

  std::shared_ptr<Client> add_client() {
    auto c = std::make_shared<Client>();
    std::lock_guard lock(mu_);
    clients_.push_back(c);
    return c;
  }

  void remove_client(const std::shared_ptr<Client>& c) {
    std::lock_guard lock(mu_);
    clients_.remove(c);
  }

  void close_all() {
    std::lock_guard lock(mu_);
    for (auto& c : clients_) {
      std::lock_guard cl(c->mu);
      c->closed = true;
      c->cv.notify_all();
    }
  }

  void push_dialog_answer(json answer) {
    std::lock_guard lock(mu_);
    dialog_answers_.push_back(std::move(answer));
  }

  json next_dialog_answer() {
    std::lock_guard lock(mu_);
    if (dialog_answers_.empty()) return nullptr;  // as if the user cancelled
    json a = std::move(dialog_answers_.front());
    dialog_answers_.pop_front();
    return a;
  }

 private:
  std::mutex mu_;
  std::list<std::shared_ptr<Client>> clients_;
  std::deque<json> dialog_answers_;
};

void refuse(httplib::Response& res) {
  res.status = 403;
  res.set_content(web::reply_err("Užklausa atmesta"), "application/json");
}

bool allowed(const Transport& t, const httplib::Request& req, const std::string& token) {
  return req.get_header_value("Host") == t.host && web::same_token(token, t.token);
}

void serve_page_file(const httplib::Request& req, httplib::Response& res) {
  auto asset = web::serve_asset(req.path);
  if (!asset) {
    res.status = 404;
    return;
  }
  std::string body = std::move(asset->body);
  if (req.path == "/index.html") {
    // The shim runs before any of the page's scripts.
    auto at = body.find("<script");
    if (at == std::string::npos) at = body.find("</head>");
    if (at != std::string::npos) body.insert(at, std::string("<script src=\"") + kShimPath + "\"></script>\n    ");
  }
  res.set_header("Content-Security-Policy", std::string(web::kContentSecurityPolicy));
  res.set_header("X-Content-Type-Options", "nosniff");
  res.set_header("Cache-Control", "no-store");
  res.set_content(body, std::string(asset->content_type));
}

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

bool read_endpoints(const fs::path& file, Endpoints& e) {
  json j = json::parse(read_file(file), nullptr, false);
  if (!j.is_object()) return false;
  auto set = [&](const char* key, std::string& field) {
    if (j.contains(key) && j[key].is_string()) field = j[key].get<std::string>();
  };
  set("google_auth", e.google_auth);
  set("google_token", e.google_token);
  set("gmail_api", e.gmail_api);
  set("calendar_api", e.calendar_api);
  set("anthropic_api", e.anthropic_api);
  set("openai_api", e.openai_api);
  set("gemini_api", e.gemini_api);
  set("update_manifest", e.update_manifest);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  fs::path data_dir, endpoints_file;
  int port = 0;
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string a = argv[i];
    if (a == "--data-dir") data_dir = argv[i + 1];
    else if (a == "--endpoints") endpoints_file = argv[i + 1];
    else if (a == "--port") port = std::atoi(argv[i + 1]);
  }
  if (data_dir.empty()) {
    std::cerr << "usage: tarnbell_browser --data-dir DIR [--endpoints FILE.json] [--port N]\n";
    return 2;
  }

  startup::install_commands();
  auto links = std::make_shared<LinkQueue>();
  app::PlatformServices services;
  services.data_dirs = std::make_shared<FixedDataDir>(data_dir);
  services.links = links;
  app::set_platform_services(services);

  startup::ShellPort shell_port;
  shell_port.data_dir = [data_dir]() -> Result<fs::path> { return data_dir; };
  shell_port.enable_autostart = [] { return ok(); };  // a test run never touches the login entries
  if (!endpoints_file.empty() && !read_endpoints(endpoints_file, shell_port.endpoints)) {
    std::cerr << "tarnbell_browser: unreadable endpoints file\n";
    return 2;
  }
  std::vector<std::string> args(argv, argv + argc);
  auto started = startup::setup({args.front()}, shell_port);
  if (!started) {
    std::cerr << startup::failure_line(started.error()) << "\n";
    return 1;
  }

  auto transport = std::make_shared<Transport>();
  if (transport->token.empty()) return 1;
  platform::set_event_sink(transport);

  httplib::Server server;
  server.new_task_queue = [] { return new httplib::ThreadPool(16); };

  server.Post("/__tarnbell/message", [&](const httplib::Request& req, httplib::Response& res) {
    if (!allowed(*transport, req, req.get_header_value("X-Tarnbell-Token"))) return refuse(res);
    auto message = web::parse_page_message(req.body);
    if (!message) {
      res.status = 400;
      res.set_content(web::reply_err(message.error()), "application/json");
      return;
    }
    std::string reply;
    if (message->kind == web::PageMessage::Kind::dialog) {
      // As the window's dialogs do: a path answered to a save dialog is the
      // one save_attachment may then write.
      json answer = transport->next_dialog_answer();
      mail::note_dialog_answer(message->name, answer);
      reply = web::reply_ok(answer);
    } else if (message->kind == web::PageMessage::Kind::start_view) {
      reply = web::reply_err("Netinkama užklausa");  // only the desktop window keeps a copy of its start
    } else {
      std::promise<std::string> done;
      auto answer = done.get_future();
      web::invoke_command(message->name, message->args, [&done](std::string text) { done.set_value(std::move(text)); });
      reply = answer.get();
    }
    res.set_content(reply, "application/json");
  });

  server.Get("/__tarnbell/events", [&](const httplib::Request& req, httplib::Response& res) {
    if (!allowed(*transport, req, req.get_param_value("token"))) return refuse(res);
    auto client = transport->add_client();
    res.set_header("Cache-Control", "no-store");
    res.set_chunked_content_provider(
        "text/event-stream",
        [client, first = true](size_t, httplib::DataSink& sink) mutable {
          if (first) {
            first = false;
            const std::string hello = ": connected\n\n";
            return sink.write(hello.data(), hello.size());
          }
          std::unique_lock lock(client->mu);
          client->cv.wait_for(lock, std::chrono::seconds(10),
                              [&] { return client->closed || !client->queue.empty(); });
          if (client->closed) return false;
          std::string out;
          while (!client->queue.empty()) {
            out += "data: " + client->queue.front() + "\n\n";
            client->queue.pop_front();
          }
          if (out.empty()) out = ": ping\n\n";
          lock.unlock();
          return sink.write(out.data(), out.size());
        },
        [transport, client](bool) { transport->remove_client(client); });
  });

  server.Post("/__tarnbell/test/emit", [&](const httplib::Request& req, httplib::Response& res) {
    if (!allowed(*transport, req, req.get_header_value("X-Tarnbell-Token"))) return refuse(res);
    json j = json::parse(req.body, nullptr, false);
    if (!j.is_object() || !j.contains("event") || !j["event"].is_string()) {
      res.status = 400;
      return;
    }
    platform::emit_event(j["event"].get<std::string>(), j.value("payload", json()));
    res.set_content(web::reply_ok(nullptr), "application/json");
  });

  server.Post("/__tarnbell/test/dialog", [&](const httplib::Request& req, httplib::Response& res) {
    if (!allowed(*transport, req, req.get_header_value("X-Tarnbell-Token"))) return refuse(res);
    json j = json::parse(req.body, nullptr, false);
    if (!j.is_object()) {
      res.status = 400;
      return;
    }
    transport->push_dialog_answer(j.value("answer", json()));
    res.set_content(web::reply_ok(nullptr), "application/json");
  });

  server.Post("/__tarnbell/test/links", [&](const httplib::Request& req, httplib::Response& res) {
    if (!allowed(*transport, req, req.get_header_value("X-Tarnbell-Token"))) return refuse(res);
    json j = json::parse(req.body.empty() ? "{}" : req.body, nullptr, false);
    if (!j.is_object() || (j.contains("wait_ms") && !j["wait_ms"].is_number_unsigned())) {
      res.status = 400;
      return;
    }
    const auto wait = std::chrono::milliseconds(std::min<uint64_t>(j.value("wait_ms", uint64_t{0}), 30'000));
    res.set_content(web::reply_ok(links->take(wait)), "application/json");
  });

  server.Get(kShimPath, [&](const httplib::Request& req, httplib::Response& res) {
    if (req.get_header_value("Host") != transport->host) return refuse(res);
    res.set_header("Cache-Control", "no-store");
    res.set_content(transport::kHttpShim, "text/javascript; charset=utf-8");
  });

  server.Get(R"(/.*)", [&](const httplib::Request& req, httplib::Response& res) {
    if (req.get_header_value("Host") != transport->host) return refuse(res);
    serve_page_file(req, res);
  });

  int bound = port > 0 ? (server.bind_to_port("127.0.0.1", port) ? port : -1) : server.bind_to_any_port("127.0.0.1");
  if (bound <= 0) {
    std::cerr << "tarnbell_browser: cannot listen on 127.0.0.1\n";
    return 1;
  }
  transport->host = "127.0.0.1:" + std::to_string(bound);
  std::cout << json{{"url", "http://" + transport->host + "/index.html?token=" + transport->token},
                    {"port", bound},
                    {"token", transport->token}}
                   .dump()
            << std::endl;

  // Ends on EOF of stdin (the test went away) or a signal.
  std::thread stdin_watch([&] {
    std::string line;
    while (std::getline(std::cin, line)) {
    }
    transport->close_all();
    server.stop();
  });
  stdin_watch.detach();
  server.listen_after_bind();
  transport->close_all();
  platform::set_event_sink(nullptr);
  return 0;
}
