#include "mail/mailbox.h"

#include <map>
#include <mutex>

#include "app/app_state.h"
#include "mail/gmail_mailbox.h"
#include "mail/imap_mailbox.h"

namespace mail {
namespace {

// The mailboxes by account id, for the state's life.
class Registry final : public app::AccountParts {
 public:
  std::shared_ptr<Mailbox> get(app::AppState& state, const accounts::Account& account) {
    std::shared_ptr<Mailbox> replaced;  // closed after the lock is released
    std::shared_ptr<Mailbox> out;
    {
      std::lock_guard lock(mu_);
      Entry& entry = boxes_[account.id];
      if (entry.box && entry.kind == account.kind) return entry.box;
      // An id that names a mailbox of another kind now (removed and added
      // again without this registry being told) gets a new mailbox.
      replaced = std::move(entry.box);
      entry.kind = account.kind;
      entry.box = account.kind == accounts::Kind::Imap ? imap_mailbox(state) : gmail_mailbox(state);
      out = entry.box;
    }
    if (replaced) replaced->close();
    return out;
  }

  void close(const std::string& account_id) override {
    std::shared_ptr<Mailbox> closing;
    {
      std::lock_guard lock(mu_);
      auto it = boxes_.find(account_id);
      if (it == boxes_.end()) return;
      closing = std::move(it->second.box);
      boxes_.erase(it);
    }
    if (closing) closing->close();
  }

 private:
  struct Entry {
    accounts::Kind kind{};
    std::shared_ptr<Mailbox> box;
  };
  std::mutex mu_;
  std::map<std::string, Entry> boxes_;
};

}  // namespace

std::shared_ptr<Mailbox> mailbox_of(app::AppState& state) {
  auto parts = state.account_parts([] { return std::make_shared<Registry>(); });
  // Only this file makes the state's account parts.
  return static_cast<Registry&>(*parts).get(state, state.account());
}

}  // namespace mail
