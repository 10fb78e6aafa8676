// The desktop's keyring through the Secret Service (GNOME Keyring, KWallet),
// reached with libsecret. Items are named by two attributes, "service" and
// "account". Every call is bounded in time: a keyring that does not answer
// is a failed call, never a hang of whoever asked.
#include <libsecret/secret.h>

#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

#include "secrets/vault.h"

namespace secrets {
namespace {

const SecretSchema* schema() {
  static const SecretSchema s = [] {
    // Zeroing the whole struct matters: libsecret takes the first attribute without a name as the
    // end of the list.
    SecretSchema x{};
    x.name = "lt.brindle.tarnbell.Secret";
    // Items are found by their attributes alone, whoever wrote them.
    x.flags = SECRET_SCHEMA_DONT_MATCH_NAME;
    x.attributes[0] = {"service", SECRET_SCHEMA_ATTRIBUTE_STRING};
    x.attributes[1] = {"account", SECRET_SCHEMA_ATTRIBUTE_STRING};
    return x;
  }();
  return &s;
}

constexpr const char* kLabel = "Tarnbell: prisijungimo raktai";

// A cancellable that cancels itself when the limit passes first.
class Bound {
 public:
  explicit Bound(std::chrono::milliseconds limit) : cancellable_(g_cancellable_new()) {
    // The thread starts in the constructor's body, when the mutex, the condition and both flags
    // already exist for it to use.
    timer_ = std::thread([this, limit] {
      std::unique_lock lk(mu_);
      // wait_for gives false only if the limit passed with done_ still unset. timed_out_ is set
      // before the cancel, so a caller whose call was cancelled by this timer finds it true.
      if (!cv_.wait_for(lk, limit, [this] { return done_; })) {
        timed_out_ = true;
        g_cancellable_cancel(cancellable_);
      }
    });
  }
  ~Bound() {
    {
      // done_ changes under the mutex, so the timer cannot miss it between testing the condition
      // and going to sleep.
      std::lock_guard g(mu_);
      done_ = true;
    }
    cv_.notify_all();
    // The join comes before the unref because the thread may still be cancelling the object.
    timer_.join();
    g_object_unref(cancellable_);
  }
  Bound(const Bound&) = delete;
  Bound& operator=(const Bound&) = delete;

  // Borrowed: it is valid while this Bound lives.
  GCancellable* get() const { return cancellable_; }
  bool timed_out() {
    std::lock_guard g(mu_);
    return timed_out_;
  }

 private:
  GCancellable* cancellable_;
  std::mutex mu_;
  std::condition_variable cv_;
  bool done_ = false;
  bool timed_out_ = false;
  std::thread timer_;
};

// Frees the error and tells whether there was one.
bool failed(GError*& e) {
  if (!e) return false;
  g_error_free(e);
  // Nulling the caller's pointer lets the same variable go to the next GLib call, which expects it
  // to be null.
  e = nullptr;
  return true;
}

constexpr const char* kRefusedNote =
    "Sistemos raktų saugykla liko užrakinta, todėl šį kartą slaptažodžiai ir raktai saugomi faile "
    "„secrets.json“. Kitą kartą paleista programa vėl pasiūlys saugyklą atrakinti.";
constexpr const char* kSilentAtStartNote =
    "Sistemos raktų saugykla neatsakė, todėl šį kartą slaptažodžiai ir raktai saugomi faile „secrets.json“.";
constexpr const char* kSilentNote =
    "Sistemos raktų saugykla nustojo atsakyti, todėl pakeitimai šį kartą įrašyti į failą „secrets.json“. "
    "Kitą kartą paleista programa juos perkels į saugyklą.";

class SecretServiceVault final : public Vault {
 public:
  // Connects, finds the default collection and unlocks it if need be, then publishes the outcome
  // in usable_, which begin() tests before each later call. Whatever fails before a collection is
  // found gives Missing.
  VaultAccess open() override {
    VaultLimits limits = this->limits();
    GError* e = nullptr;
    VaultAccess access = VaultAccess::Missing;
    std::string note;
    {
      // One limit covers both connecting and finding the collection: 5 seconds together by
      // default, not each.
      Bound bound(limits.call);
      SecretService* service = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, bound.get(), &e);
      SecretCollection* collection = nullptr;
      if (service && !failed(e))
        collection = secret_collection_for_alias_sync(service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE,
                                                      bound.get(), &e);
      // When `service` is null the condition above stops before failed(), so the first call's
      // error is freed here, as is one from the second call.
      failed(e);
      // Asked before unlocking: the person may take longer over the password than this timer
      // allows, and that must not count as silence.
      if (bound.timed_out()) note = kSilentAtStartNote;
      if (collection) {
        access = VaultAccess::Usable;
        // Unlocking runs under a Bound of its own, 60 seconds by default.
        if (secret_collection_get_locked(collection)) access = unlock(service, collection, limits.unlock);
        if (access == VaultAccess::Refused) note = kRefusedNote;
        g_object_unref(collection);
      }
      if (service) g_object_unref(service);
    }
    // Locked only now, so note() does not wait while the keyring or the person is slow.
    std::lock_guard g(mu_);
    usable_ = access == VaultAccess::Usable;
    note_ = note;
    return access;
  }

  VaultRead read(const std::string& service, const std::string& account) override {
    std::optional<Bound> bound;
    if (!begin(bound)) return {VaultStatus::Failed, {}};
    GError* e = nullptr;
    gchar* text = secret_password_lookup_sync(schema(), bound->get(), &e, "service", service.c_str(), "account",
                                              account.c_str(), nullptr);
    bool bad = failed(e);
    // Called before the result is judged, so that a lookup which ran out of time also closes the
    // vault for later calls.
    end(*bound);
    if (bad) return {VaultStatus::Failed, {}};
    // Null without an error means no such item, which callers must be able to tell from a failed
    // lookup.
    if (!text) return {VaultStatus::Absent, {}};
    std::string data(text);
    secret_password_free(text);
    // Keeps VaultRead's promise that found data is valid UTF-8; anything else is a failure, not an
    // absent item.
    if (!g_utf8_validate(data.data(), static_cast<gssize>(data.size()), nullptr)) return {VaultStatus::Failed, {}};
    return {VaultStatus::Found, std::move(data)};
  }

  bool write(const std::string& service, const std::string& account, const std::string& data) override {
    std::optional<Bound> bound;
    if (!begin(bound)) return false;
    GError* e = nullptr;
    gboolean stored = secret_password_store_sync(schema(), SECRET_COLLECTION_DEFAULT, kLabel, data.c_str(),
                                                 bound->get(), &e, "service", service.c_str(), "account",
                                                 account.c_str(), nullptr);
    bool bad = failed(e);
    end(*bound);
    return stored && !bad;
  }

  bool remove(const std::string& service, const std::string& account) override {
    std::optional<Bound> bound;
    if (!begin(bound)) return false;
    GError* e = nullptr;
    // FALSE without an error: there was nothing to delete.
    (void)secret_password_clear_sync(schema(), bound->get(), &e, "service", service.c_str(), "account",
                                     account.c_str(), nullptr);
    bool bad = failed(e);
    end(*bound);
    // Removing an item that does not exist therefore succeeds.
    return !bad;
  }

  std::string note() override {
    std::lock_guard g(mu_);
    return note_;
  }

  void forget() override {
    std::lock_guard g(mu_);
    // The limits stay as they were set; only what open() and end() recorded is dropped.
    usable_ = false;
    note_.clear();
  }

  void set_limits(VaultLimits l) {
    std::lock_guard g(mu_);
    limits_ = l;
  }

 private:
  VaultLimits limits() {
    std::lock_guard g(mu_);
    return limits_;
  }

  static VaultAccess unlock(SecretService* service, SecretCollection* collection, std::chrono::milliseconds limit) {
    Bound bound(limit);
    GError* e = nullptr;
    GList* objects = g_list_append(nullptr, collection);
    GList* unlocked = nullptr;
    gint n = secret_service_unlock_sync(service, objects, bound.get(), &unlocked, &e);
    failed(e);
    // The list holds a borrowed collection, which open() releases, so only its nodes are freed.
    // The objects in `unlocked` come with references of their own.
    g_list_free(objects);
    g_list_free_full(unlocked, g_object_unref);
    // `n` counts the unlocked objects, here at most one. A dismissed prompt, an error and a passed
    // limit all end as Refused.
    return n > 0 ? VaultAccess::Usable : VaultAccess::Refused;
  }

  // Only a vault that opened is asked; one that went silent is not asked again.
  bool begin(std::optional<Bound>& bound) {
    std::lock_guard g(mu_);
    if (!usable_) return false;
    // Built in place because a Bound can be neither copied nor moved. Its clock starts here, while
    // mu_ is released on return, so one slow call does not hold up other threads.
    bound.emplace(limits_.call);
    return true;
  }

  void end(Bound& bound) {
    // The timer decides, not the call's result: a call that succeeds just as the limit passes
    // keeps its answer, yet the vault is closed after it.
    if (!bound.timed_out()) return;
    std::lock_guard g(mu_);
    usable_ = false;
    note_ = kSilentNote;
  }

  // Guards the three fields below. It is not recursive, so methods calling limits(), begin() or
  // end() must not hold it.
  std::mutex mu_;
  VaultLimits limits_;
  bool usable_ = false;
  std::string note_;
};

SecretServiceVault& the_vault() {
  // system_vault() and set_vault_limits() must reach the same object, or the limits would not
  // apply to the vault in use.
  static SecretServiceVault v;
  return v;
}

}  // namespace

Vault& system_vault() { return the_vault(); }

// Calls already under way keep the limit they started with.
void set_vault_limits(VaultLimits limits) { the_vault().set_limits(limits); }

}  // namespace secrets
