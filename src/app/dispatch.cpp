#include "app/dispatch.h"

#include <exception>
#include <memory>

#include "app/commands.h"
#include "app/newest_read.h"
#include "util/runtime.h"
#include "app/state_registry.h"
#include "util/fmt.h"

namespace app {
namespace {

// Runs one handler, keeping library exceptions from crossing into the shell.
Reply run_guarded(const Handler& handler, Call& call) {
  try {
    return handler(call);
  } catch (const std::exception& e) {
    return err(util::fmt("Vidinė klaida: {}", e.what()));
  } catch (...) {
    return err("Vidinė klaida");
  }
}

void run_call(const CommandInfo& entry, const Handler& handler, const std::string& name, const Json& args,
              const Respond& respond) {
  Call call{Args(name, args), nullptr};
  if (entry.needs_state) {
    call.state_ptr = state();
    if (!call.state_ptr) {
      respond(err("Programa dar nepasiruošusi"));
      return;
    }
  }
  respond(run_guarded(handler, call));
}

}  // namespace

bool command_dispatcher(const std::string& name, const Json& args, Respond respond) {
  return dispatch(commands(), name, args, std::move(respond));
}

bool dispatch(const CommandTable& table, const std::string& name, const Json& args, Respond respond) {
  const CommandInfo* entry = find_command(name);
  if (!entry) return false;
  const Handler* handler = table.find(name);
  if (!handler) return false;
  // The caller is the window's thread: no command runs on it, as any of
  // them may wait on a store, a file or the keyring. The commands that run
  // one after the other keep that order on the one ordered worker; tasks
  // run beside them.
  if (entry->runs == Runs::sync) {
    rt::spawn_ordered([entry, handler, name, args, ticket = ask_read(name, args), respond = std::move(respond)] {
      if (ticket && superseded(*ticket)) {
        respond(Json::array());
        return;
      }
      run_call(*entry, *handler, name, args, respond);
    });
    return true;
  }
  rt::spawn([entry, handler, name, args, respond = std::move(respond)] {
    run_call(*entry, *handler, name, args, respond);
  });
  return true;
}

}  // namespace app
